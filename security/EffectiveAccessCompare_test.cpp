// The evaluator against the system's own access check, on random DACLs over the current
// token's SIDs: a fixed seed and a slice of cases here, a longer run in the benchmark.
#include "testsupport/AccessCompare.h"

#include <gtest/gtest.h>

namespace {

TEST(EffectiveAccessCompare, AgreesWithTheSystemsCheckOnEachRightOfRandomDacls)
{
    const testsupport::CurrentToken token = testsupport::OpenCurrentToken();
    constexpr unsigned long long Cases = 3000;
    const testsupport::AccessTally tally =
        testsupport::CompareWithAccessCheck(token, 20261219, Cases);
    EXPECT_EQ(tally.Cases, Cases);
    // Both answers occur often: a run where everything is refused would prove little.
    EXPECT_GT(tally.Granted, tally.Rights / 10);
    EXPECT_LT(tally.Granted, tally.Rights * 9 / 10);
    for (const testsupport::AccessMismatch& mismatch : tally.Mismatches)
        ADD_FAILURE() << "case " << mismatch.Case << ", kind " << int(mismatch.Kind) << ", right 0x"
                      << std::hex << mismatch.Right << ": system "
                      << (mismatch.SystemGrants ? "grants" : "refuses") << ", ours "
                      << int(mismatch.Ours) << ", " << testing::PrintToString(mismatch.Sddl);
    EXPECT_TRUE(tally.Mismatches.empty()) << tally.Mismatches.size() << " of " << tally.Rights;
}

} // namespace
