// Linked into every test program: before its first test, the scratch that crashed runs left
// behind goes, so that no test finds it in a key or folder it lists.
#include "testsupport/Leftovers.h"

#include <gtest/gtest.h>

namespace {

class RemoveLeftoversFirst : public ::testing::Environment {
  public:
    void SetUp() override { testsupport::RemoveLeftovers(); }
};

[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new RemoveLeftoversFirst);

} // namespace
