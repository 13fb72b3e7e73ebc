// An item's descriptor read through one open: every part in one call where the system gives
// them together, part by part where it refuses, so that a refused part hides none of the
// others; on scratch folders, files and keys, and through the test kit's fake reader for what
// the system will not store.
#include "security/DescriptorRead.h"

#include "common/LongPath.h"
#include "testsupport/AceBytes.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::AclOf;
using testsupport::Answer;
using testsupport::Answers;
using testsupport::Bytes;
using testsupport::DescriptorFromSddl;
using testsupport::DescriptorOf;
using testsupport::FakeDescriptorReader;
using testsupport::RawAce;
using testsupport::ScratchFolder;
using testsupport::ScratchKey;
using testsupport::SidBytes;

constexpr SECURITY_INFORMATION Dacl = DACL_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION Sacl = SACL_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION Label = LABEL_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION Holders = HolderParts;

const wchar_t* const HoldersSddl = L"O:BAG:SY";
const wchar_t* const DaclSddl = L"D:P(A;;FA;;;WD)(D;;WD;;;BU)";
const wchar_t* const LowLabel = L"S:(ML;;NW;;;LW)";
const wchar_t* const AuditSacl = L"S:(AU;SA;FA;;;WD)";

Bytes SidAt(PSID sid)
{
    const auto* first = static_cast<const BYTE*>(sid);
    return sid ? Bytes(first, first + ::GetLengthSid(sid)) : Bytes();
}

// The types of an ACL's entries, in order, and the count it announces.
struct AclShape {
    bool present = false;
    bool hasAcl = false;
    std::vector<BYTE> types;
    DWORD announced = 0;
    bool operator==(const AclShape&) const = default;
};

AclShape ShapeOf(const TDescriptorView::Acl& acl)
{
    AclShape shape{acl.Present, acl.Header != nullptr, {}, 0};
    if (!acl.Header)
        return shape;
    const TAclEntries entries = AclEntries(acl.Header, acl.Available);
    for (const TAceBytes& ace : entries.Found)
        shape.types.push_back(ace.Ace[0]);
    shape.announced = entries.Announced;
    return shape;
}

// The system's own read of a part by path, for comparison; none when it refuses.
std::optional<Bytes> SystemPart(const std::wstring& path, SECURITY_INFORMATION part)
{
    DWORD needed = 0;
    ::GetFileSecurityW(SystemPath(path).c_str(), part, nullptr, 0, &needed);
    Bytes block(needed);
    if (needed == 0 ||
        !::GetFileSecurityW(SystemPath(path).c_str(), part, block.data(), needed, &needed))
        return std::nullopt;
    return block;
}

class DescriptorRead : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.Created());
        ASSERT_TRUE(scratch_.AddFolder(L"folder"));
        ASSERT_TRUE(scratch_.AddFile(L"folder\\file.txt"));
    }

    ScratchFolder scratch_{L"descread"};
};

// A folder and a file: one open for READ_CONTROL, one call for owner, group, DACL and label,
// and what it gives is what the system's own reads by path give. The label part reads through
// the handle, where a read by path may be refused (Wine refuses it).
TEST_F(DescriptorRead, OneOpenAndOneCallReadEveryPartOfAFileOrFolder)
{
    for (const std::wstring relative : {L"folder", L"folder\\file.txt"}) {
        SCOPED_TRACE(testing::PrintToString(relative));
        const std::wstring path = scratch_.PathOf(relative);
        FakeDescriptorReader reader;
        reader.Unlisted = Answer::System();
        TDescriptorParts parts;
        reader.ReadPath(path, AccessParts, parts);
        ASSERT_EQ(reader.Opens.size(), 1u);
        EXPECT_EQ(reader.Opens[0].first, SystemPath(path));
        EXPECT_EQ(reader.Opens[0].second, DWORD{READ_CONTROL});
        EXPECT_EQ(reader.Queries, std::vector<SECURITY_INFORMATION>{AccessParts});
        EXPECT_EQ(parts.Asked, AccessParts);
        EXPECT_EQ(parts.Read, AccessParts);
        EXPECT_TRUE(parts.Failures.empty());
        EXPECT_EQ(parts.Calls, 1);
        EXPECT_TRUE(parts.Part(LABEL_SECURITY_INFORMATION).Read);

        const TDescriptorView view(parts.Descriptor.data(), parts.Descriptor.size());
        const std::optional<Bytes> holders = SystemPart(path, Holders);
        ASSERT_TRUE(holders);
        const TDescriptorView byPath(holders->data(), holders->size());
        EXPECT_EQ(SidAt(view.Owner()), SidAt(byPath.Owner()));
        EXPECT_EQ(SidAt(view.Group()), SidAt(byPath.Group()));
        const std::optional<Bytes> dacl = SystemPart(path, Dacl);
        ASSERT_TRUE(dacl);
        EXPECT_EQ(ShapeOf(view.Dacl()),
                  ShapeOf(TDescriptorView(dacl->data(), dacl->size()).Dacl()));
    }
}

TEST_F(DescriptorRead, TheSystemsReaderReadsEveryPartInOneCall)
{
    TDescriptorReader reader;
    TDescriptorParts parts;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        reader.ReadPath(scratch_.PathOf(L"folder"), AccessParts, parts);
        EXPECT_EQ(parts.Read, AccessParts);
        EXPECT_EQ(parts.Calls, 1);
        const TDescriptorView view(parts.Descriptor.data(), parts.Descriptor.size());
        EXPECT_NE(view.Owner(), nullptr);
        EXPECT_TRUE(view.Dacl().Present);
    }
}

// Names that the system would rewrite in their ordinary form are opened as themselves.
TEST_F(DescriptorRead, ANameIsOpenedAsItself)
{
    for (const std::wstring name : {L"dot.", L"blank ", L"CON", L"aux.txt"}) {
        SCOPED_TRACE(testing::PrintToString(name));
        const std::wstring path = scratch_.PathOf(name);
        ASSERT_TRUE(::CreateDirectoryW(SystemPath(path).c_str(), nullptr));
        FakeDescriptorReader reader;
        reader.Unlisted = Answer::System();
        TDescriptorParts parts;
        reader.ReadPath(path, AccessParts, parts);
        ASSERT_EQ(reader.Opens.size(), 1u);
        EXPECT_EQ(reader.Opens[0].first, L"\\\\?\\" + path);
        EXPECT_EQ(parts.Read, AccessParts);
    }
}

TEST_F(DescriptorRead, AnItemThatCannotBeOpenedIsRefusedWhole)
{
    TDescriptorReader reader;
    TDescriptorParts parts;
    parts.Descriptor = DescriptorFromSddl(HoldersSddl); // a former read's
    const std::wstring missing = scratch_.PathOf(L"missing");
    try {
        reader.ReadPath(missing, AccessParts, parts);
        ADD_FAILURE() << "no failure";
    }
    catch (const EFileAccess& e) {
        EXPECT_EQ(e.Code(), DWORD{ERROR_FILE_NOT_FOUND});
    }
    EXPECT_EQ(parts.Read, 0u);
    EXPECT_TRUE(parts.Descriptor.empty());
    const TAccessQuery query = parts.Query(TItemKind::File);
    EXPECT_EQ(query.Descriptor, nullptr);
    for (const TPartRead& part : {query.Owner, query.Dacl, query.Label}) {
        EXPECT_FALSE(part.Read);
        EXPECT_EQ(part.Reason, SystemErrorText(ERROR_FILE_NOT_FOUND));
    }
}

// With the SACL asked, the item is opened with the right to it; where that open is refused,
// it is opened without, and only the SACL is missing.
TEST_F(DescriptorRead, TheSaclIsReadThroughAnOpenWithItsRightOrNamedRefused)
{
    const Answers answers{{Holders, Answer::Sddl(HoldersSddl)},
                          {Dacl, Answer::Sddl(DaclSddl)},
                          {Sacl, Answer::Sddl(AuditSacl)},
                          {Label, Answer::Sddl(LowLabel)}};
    const std::wstring path = scratch_.PathOf(L"folder");
    for (const DWORD refusal :
         {DWORD{0}, DWORD{ERROR_PRIVILEGE_NOT_HELD}, DWORD{ERROR_ACCESS_DENIED}}) {
        SCOPED_TRACE(refusal);
        FakeDescriptorReader reader(answers);
        reader.SaclOpenError = refusal;
        TDescriptorParts parts;
        reader.ReadPath(path, AccessParts | Sacl, parts);
        EXPECT_EQ(parts.Asked, AccessParts | Sacl);
        ASSERT_FALSE(reader.Opens.empty());
        EXPECT_EQ(reader.Opens[0].second, DWORD{READ_CONTROL | ACCESS_SYSTEM_SECURITY});
        const TDescriptorView view(parts.Descriptor.data(), parts.Descriptor.size());
        if (refusal == 0) {
            EXPECT_EQ(reader.Opens.size(), 1u);
            EXPECT_EQ(reader.Queries, std::vector<SECURITY_INFORMATION>{AccessParts | Sacl});
            EXPECT_EQ(parts.Read, AccessParts | Sacl);
            EXPECT_EQ(ShapeOf(view.Sacl()).types,
                      (std::vector<BYTE>{SYSTEM_AUDIT_ACE_TYPE, SYSTEM_MANDATORY_LABEL_ACE_TYPE}));
            continue;
        }
        ASSERT_EQ(reader.Opens.size(), 2u);
        EXPECT_EQ(reader.Opens[1].second, DWORD{READ_CONTROL});
        EXPECT_EQ(reader.Queries, std::vector<SECURITY_INFORMATION>{AccessParts});
        EXPECT_EQ(parts.Read, AccessParts);
        EXPECT_FALSE(parts.Part(Sacl).Read);
        EXPECT_EQ(parts.Part(Sacl).Reason, SystemErrorText(refusal));
        EXPECT_EQ(ShapeOf(view.Sacl()).types, std::vector<BYTE>{SYSTEM_MANDATORY_LABEL_ACE_TYPE});
    }
}

// A read of the parts together that the system refuses is made again part by part: each part
// refused is named with its reason, and the others are read and put together.
TEST_F(DescriptorRead, ARefusedPartHidesNoneOfTheOthers)
{
    const Answer holders = Answer::Sddl(HoldersSddl);
    const Answer dacl = Answer::Sddl(DaclSddl);
    const Answer label = Answer::Sddl(LowLabel);
    const Answer audit = Answer::Sddl(AuditSacl);
    const Answer denied = Answer::Error(ERROR_ACCESS_DENIED);
    const Answer unsupported = Answer::Error(ERROR_NOT_SUPPORTED);
    const struct {
        const char* name;
        Answers answers;
        SECURITY_INFORMATION asked;
        SECURITY_INFORMATION read;
        std::vector<TDescriptorParts::TFailure> failures;
        std::vector<SECURITY_INFORMATION> queries;
        std::vector<BYTE> saclTypes;
    } cases[] = {
        {"all given",
         {{Holders, holders}, {Dacl, dacl}, {Label, label}},
         AccessParts,
         AccessParts,
         {},
         {AccessParts},
         {SYSTEM_MANDATORY_LABEL_ACE_TYPE}},
        {"label refused",
         {{Holders, holders}, {Dacl, dacl}, {Label, unsupported}},
         AccessParts,
         Holders | Dacl,
         {{Label, ERROR_NOT_SUPPORTED}},
         {AccessParts, Holders, Dacl, Label},
         {}},
        {"DACL refused",
         {{Holders, holders}, {Dacl, denied}, {Label, label}},
         AccessParts,
         Holders | Label,
         {{Dacl, ERROR_ACCESS_DENIED}},
         {AccessParts, Holders, Dacl, Label},
         {SYSTEM_MANDATORY_LABEL_ACE_TYPE}},
        {"owner and group refused",
         {{Holders, denied}, {Dacl, dacl}, {Label, label}},
         AccessParts,
         Dacl | Label,
         {{Holders, ERROR_ACCESS_DENIED}},
         {AccessParts, Holders, Dacl, Label},
         {SYSTEM_MANDATORY_LABEL_ACE_TYPE}},
        {"everything refused",
         {{Holders, denied}, {Dacl, denied}, {Label, unsupported}},
         AccessParts,
         0,
         {{Holders, ERROR_ACCESS_DENIED},
          {Dacl, ERROR_ACCESS_DENIED},
          {Label, ERROR_NOT_SUPPORTED}},
         {AccessParts, Holders, Dacl, Label},
         {}},
        {"SACL refused, label given",
         {{Holders, holders}, {Dacl, dacl}, {Sacl, denied}, {Label, label}},
         AccessParts | Sacl,
         AccessParts,
         {{Sacl, ERROR_ACCESS_DENIED}},
         {AccessParts | Sacl, Holders, Dacl, Sacl, Label},
         {SYSTEM_MANDATORY_LABEL_ACE_TYPE}},
        // Refused together, given apart: the SACL's entries, then the label's.
        {"SACL and label given apart",
         {{AccessParts | Sacl, denied},
          {Holders, holders},
          {Dacl, dacl},
          {Sacl, audit},
          {Label, label}},
         AccessParts | Sacl,
         AccessParts | Sacl,
         {},
         {AccessParts | Sacl, Holders, Dacl, Sacl, Label},
         {SYSTEM_AUDIT_ACE_TYPE, SYSTEM_MANDATORY_LABEL_ACE_TYPE}},
        // A SACL read that carries the label entries already does not get them twice.
        {"SACL read with its label",
         {{AccessParts | Sacl, denied},
          {Holders, holders},
          {Dacl, dacl},
          {Sacl, Answer::Sddl(L"S:(AU;SA;FA;;;WD)(ML;;NW;;;LW)")},
          {Label, label}},
         AccessParts | Sacl,
         AccessParts | Sacl,
         {},
         {AccessParts | Sacl, Holders, Dacl, Sacl, Label},
         {SYSTEM_AUDIT_ACE_TYPE, SYSTEM_MANDATORY_LABEL_ACE_TYPE}},
    };
    const std::wstring path = scratch_.PathOf(L"folder");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDescriptorReader reader(c.answers);
        TDescriptorParts parts;
        reader.ReadPath(path, c.asked, parts);
        EXPECT_EQ(parts.Asked, c.asked);
        EXPECT_EQ(parts.Read, c.read);
        EXPECT_EQ(reader.Queries, c.queries);
        EXPECT_EQ(parts.Calls, static_cast<int>(c.queries.size()));
        ASSERT_EQ(parts.Failures.size(), c.failures.size());
        for (size_t i = 0; i < c.failures.size(); ++i) {
            EXPECT_EQ(parts.Failures[i].Parts, c.failures[i].Parts);
            EXPECT_EQ(parts.Failures[i].Code, c.failures[i].Code);
        }
        for (const SECURITY_INFORMATION part : {Holders, Dacl, Sacl, Label}) {
            const TPartRead read = parts.Part(part);
            EXPECT_EQ(read.Read, (c.read & part) != 0) << part;
            if (!read.Read && (c.asked & part)) {
                EXPECT_FALSE(read.Reason.empty()) << part;
            }
        }
        if (c.read == 0) {
            EXPECT_TRUE(parts.Descriptor.empty());
            continue;
        }
        const TDescriptorView view(parts.Descriptor.data(), parts.Descriptor.size());
        EXPECT_EQ(SidAt(view.Owner()), (c.read & Holders) ? SidBytes(L"S-1-5-32-544") : Bytes());
        EXPECT_EQ(SidAt(view.Group()), (c.read & Holders) ? SidBytes(L"S-1-5-18") : Bytes());
        const std::vector<BYTE> daclTypes{ACCESS_ALLOWED_ACE_TYPE, ACCESS_DENIED_ACE_TYPE};
        EXPECT_EQ(ShapeOf(view.Dacl()).types, (c.read & Dacl) ? daclTypes : std::vector<BYTE>());
        EXPECT_EQ((view.Control() & SE_DACL_PROTECTED) != 0, (c.read & Dacl) != 0);
        EXPECT_EQ(ShapeOf(view.Sacl()).types, c.saclTypes);
    }
}

// The parts put together keep what they cannot hold whole: entries announced but missing stay
// announced, and no entry follows one cut by the end of its ACL.
TEST(CombineParts, WhatAPartCannotHoldStaysMissingNeverHidden)
{
    const Bytes holders = DescriptorFromSddl(HoldersSddl);
    const Bytes allow = RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-1-0");
    const Bytes audit =
        RawAce(SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG, FILE_ALL_ACCESS, L"S-1-1-0");
    const Bytes low = RawAce(SYSTEM_MANDATORY_LABEL_ACE_TYPE, 0, 1, L"S-1-16-4096");
    // An entry whose header says 40 bytes where its ACL holds 12 of them.
    Bytes cut = RawAce(ACCESS_DENIED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-1-0");
    cut[2] = 40;
    cut.resize(12);
    const auto saclOf = [](const Bytes& acl) { return DescriptorOf(std::nullopt, acl); };
    const struct {
        const char* name;
        Bytes dacl;
        Bytes sacl;
        Bytes label;
        AclShape daclShape;
        AclShape saclShape;
    } cases[] = {
        {"nothing but the holders", {}, {}, {}, {}, {}},
        {"null DACL", DescriptorOf(Bytes{}), {}, {}, {true, false, {}, 0}, {}},
        {"empty DACL", DescriptorOf(AclOf({})), {}, {}, {true, true, {}, 0}, {}},
        {"DACL announcing more than it holds",
         DescriptorOf(AclOf({allow}, ACL_REVISION, WORD{3})),
         {},
         {},
         {true, true, {ACCESS_ALLOWED_ACE_TYPE}, 3},
         {}},
        {"DACL ending inside its last entry",
         DescriptorOf(AclOf({allow, cut})),
         {},
         {},
         {true, true, {ACCESS_ALLOWED_ACE_TYPE, ACCESS_DENIED_ACE_TYPE}, 2},
         {}},
        {"SACL and label",
         {},
         saclOf(AclOf({audit})),
         saclOf(AclOf({low})),
         {},
         {true, true, {SYSTEM_AUDIT_ACE_TYPE, SYSTEM_MANDATORY_LABEL_ACE_TYPE}, 2}},
        {"SACL cut short, then the label: its entry stays announced",
         {},
         saclOf(AclOf({audit, cut})),
         saclOf(AclOf({low})),
         {},
         {true, true, {SYSTEM_AUDIT_ACE_TYPE, ACCESS_DENIED_ACE_TYPE}, 3}},
        {"SACL announcing more, then the label",
         {},
         saclOf(AclOf({audit}, ACL_REVISION, WORD{2})),
         saclOf(AclOf({low})),
         {},
         {true, true, {SYSTEM_AUDIT_ACE_TYPE, SYSTEM_MANDATORY_LABEL_ACE_TYPE}, 3}},
        {"label alone",
         {},
         {},
         saclOf(AclOf({low})),
         {},
         {true, true, {SYSTEM_MANDATORY_LABEL_ACE_TYPE}, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes combined;
        CombineParts(holders, c.dacl, c.sacl, c.label, combined);
        const TDescriptorView view(combined.data(), combined.size());
        EXPECT_EQ(SidAt(view.Owner()), SidBytes(L"S-1-5-32-544"));
        EXPECT_EQ(SidAt(view.Group()), SidBytes(L"S-1-5-18"));
        EXPECT_EQ(ShapeOf(view.Dacl()), c.daclShape);
        EXPECT_EQ(ShapeOf(view.Sacl()), c.saclShape);
    }

    // A part whose bytes are no descriptor is no part.
    Bytes broken = holders;
    broken[0] = 9; // revision
    Bytes combined;
    EXPECT_THROW(CombineParts(broken, {}, {}, {}, combined), EFileAccess);
    Bytes badOwner = holders;
    badOwner[4] = 0xFF; // the owner's offset, past the block
    EXPECT_THROW(CombineParts(badOwner, {}, {}, {}, combined), EFileAccess);
}

// A key through the handle its caller opened: every part in one call; the SACL through a
// handle without the right to it is refused alone.
TEST(DescriptorReadKey, AKeysPartsReadThroughItsHandle)
{
    ScratchKey scratch(L"descread");
    ASSERT_TRUE(scratch.Created());
    const unique_hkey key = scratch.Open(READ_CONTROL);
    ASSERT_TRUE(key);
    FakeDescriptorReader reader;
    reader.Unlisted = Answer::System();
    TDescriptorParts parts;
    reader.ReadKey(key.get(), AccessParts, parts);
    EXPECT_EQ(parts.Read, AccessParts);
    EXPECT_EQ(parts.Calls, 1);
    EXPECT_EQ(reader.Keys, std::vector<HKEY>{key.get()});

    reader.Queries.clear();
    reader.ReadKey(key.get(), AccessParts | Sacl, parts);
    EXPECT_EQ(parts.Read, AccessParts);
    EXPECT_FALSE(parts.Part(Sacl).Read);
    EXPECT_FALSE(parts.Part(Sacl).Reason.empty());
    EXPECT_EQ(reader.Queries,
              (std::vector<SECURITY_INFORMATION>{AccessParts | Sacl, Holders, Dacl, Sacl, Label}));
    const TDescriptorView view(parts.Descriptor.data(), parts.Descriptor.size());
    EXPECT_NE(view.Owner(), nullptr);
    EXPECT_TRUE(view.Dacl().Present);
}

// What the evaluator gets from a read: a label the reader gave limits a requester below it.
TEST_F(DescriptorRead, TheReadGivesTheEvaluatorTheItemsLabel)
{
    FakeDescriptorReader reader({{Holders, Answer::Sddl(HoldersSddl)},
                                 {Dacl, Answer::Sddl(L"D:(A;;FA;;;WD)")},
                                 {Label, Answer::Sddl(L"S:(ML;;NW;;;HI)")}});
    TDescriptorParts parts;
    reader.ReadPath(scratch_.PathOf(L"folder"), AccessParts, parts);
    TAccessQuery query = parts.Query(TItemKind::Folder);
    query.ParentDeleteChild = 0;
    TRequester requester;
    requester.User = {SidBytes(L"S-1-5-21-1-2-3-1001"), 0};
    requester.Groups = {{SidBytes(L"S-1-1-0"), SE_GROUP_ENABLED}};
    const TEffectiveAccess access = EvaluateAccess(query, requester);
    EXPECT_TRUE(access.LabelKnown);
    EXPECT_EQ(access.Label.Level, DWORD{SECURITY_MANDATORY_HIGH_RID});
    EXPECT_EQ(access.Granted, DWORD{FILE_GENERIC_READ | FILE_GENERIC_EXECUTE});
}

} // namespace
