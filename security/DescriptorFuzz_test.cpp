// Hostile descriptors: a fixed slice of the descriptor fuzzing, each input ending a page whose
// next page cannot be read, so that any read past an input faults and ends this program.
#include "testsupport/DescriptorFuzz.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using testsupport::FuzzCorpus;
using testsupport::FuzzSeed;
using testsupport::GuardedBlock;

TEST(DescriptorFuzz, InputsEndWhereTheReadablePagesEnd)
{
    GuardedBlock block(5000);
    for (size_t size : {size_t{0}, size_t{1}, size_t{20}, block.Capacity()}) {
        SCOPED_TRACE(size);
        const testsupport::Bytes bytes(size, 0x5A);
        const BYTE* placed = block.Place(bytes);
        EXPECT_EQ(placed + size, block.End());
        MEMORY_BASIC_INFORMATION after{};
        ASSERT_NE(::VirtualQuery(block.End(), &after, sizeof after), 0u);
        EXPECT_EQ(after.Protect, static_cast<DWORD>(PAGE_NOACCESS));
        MEMORY_BASIC_INFORMATION last{};
        ASSERT_NE(::VirtualQuery(block.End() - 1, &last, sizeof last), 0u);
        EXPECT_EQ(last.Protect, static_cast<DWORD>(PAGE_READWRITE));
    }
    EXPECT_THROW(block.Place(testsupport::Bytes(block.Capacity() + 1)), std::length_error);
}

TEST(DescriptorFuzz, TheCorpusHoldsEveryEntryTypeAndEachDecodesWhole)
{
    const std::vector<FuzzSeed> corpus = FuzzCorpus();
    GuardedBlock block(1 << 16);
    TFileACLSpec reader;
    std::set<int> types;
    for (const FuzzSeed& seed : corpus) {
        SCOPED_TRACE(seed.name);
        const BYTE* placed = block.Place(seed.bytes);
        for (BYTE part : {BYTE{DACL_SECURITY_INFORMATION}, BYTE{SACL_SECURITY_INFORMATION}}) {
            SetSecurityInfo(reader, part);
            ASSERT_NO_THROW(reader.Decode(placed, seed.bytes.size()));
            for (int i = 0; i < reader.Count(); ++i)
                types.insert(reader.GetEntry(i).AceType);
        }
        EXPECT_NO_THROW(BlockSddl(placed, seed.bytes.size()));
    }
    for (int type = 0; type <= AccessFilterAceType; ++type)
        EXPECT_TRUE(types.count(type)) << "no entry of type " << type;
}

TEST(DescriptorFuzz, AFixedSliceOfChangedInputsReadsNothingPastThem)
{
    constexpr unsigned long long Inputs = 1500;
    const testsupport::FuzzTally tally = testsupport::FuzzInputs(
        FuzzCorpus(), 20261218, Inputs, [](const testsupport::FuzzTally&) { return false; });
    EXPECT_EQ(tally.Inputs, Inputs);
    // The changes reach both ends: entries decoded and texts made, and inputs refused.
    EXPECT_GT(tally.Entries, Inputs);
    EXPECT_GT(tally.Texts, Inputs);
    EXPECT_GT(tally.Raised, 0u);
}

} // namespace
