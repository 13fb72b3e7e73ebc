#include "registry/Registr2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "security/acl2.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/ScratchKey.h"

namespace {

std::vector<std::wstring> Names(const TStringList& list)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list[i]);
    return names;
}

using testsupport::SubkeyNames;

// A scratch key below HKEY_CURRENT_USER\Software holding the subkeys beta, Alpha and gamma,
// created in that order; removed with everything below it after each test.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.Created());
        for (const wchar_t* child : {L"beta", L"Alpha", L"gamma"})
            ASSERT_TRUE(scratch_.AddKey(child));
    }

    testsupport::ScratchKey scratch_{L"Registr2Test"};
    const std::wstring& name_ = scratch_.Name();
    const std::wstring path_ = L"\\" + scratch_.Path(); // absolute: "\Software\<name>"
};

TEST_F(RegistryTest, StartsAtCurrentUserWithNoKeyOpen)
{
    TRegistryExt registry;
    EXPECT_EQ(registry.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(registry.CurrentKey(), nullptr);
}

TEST_F(RegistryTest, BackslashAloneOpensTheHiveItselfAndListsItsSubkeys)
{
    TRegistryExt registry;
    registry.SetRootKey(HKEY_USERS);
    ASSERT_TRUE(registry.OpenKey(L"\\", false));
    ASSERT_NE(registry.CurrentKey(), nullptr);

    TStringList list;
    registry.GetKeyNames(list);
    const std::vector<std::wstring> expected = SubkeyNames(HKEY_USERS);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Names(list), expected);
}

TEST_F(RegistryTest, WritingTheRootInForceKeepsTheKeyAnotherRootClosesIt)
{
    TRegistryExt registry;
    ASSERT_TRUE(registry.OpenKey(path_, false));
    const HKEY opened = registry.CurrentKey();

    registry.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_EQ(registry.CurrentKey(), opened);
    TStringList list;
    registry.GetKeyNames(list);
    EXPECT_EQ(list.Count(), 3);

    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.CurrentKey(), nullptr);
    registry.GetKeyNames(list);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(RegistryTest, FailedOpenKeepsThePreviousKey)
{
    TRegistryExt registry;
    ASSERT_TRUE(registry.OpenKey(path_, false));
    const HKEY opened = registry.CurrentKey();

    bool result = true;
    EXPECT_NO_THROW(result = registry.OpenKey(path_ + L"\\missing", false));
    EXPECT_FALSE(result);
    EXPECT_EQ(registry.CurrentKey(), opened);
    TStringList list(true);
    registry.GetKeyNames(list);
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}));
}

TEST_F(RegistryTest, KeysThatDoNotOpenGiveFalseWithoutException)
{
    struct Case {
        HKEY root;
        std::wstring path;
    };
    const Case cases[] = {
        {HKEY_CURRENT_USER, path_ + L"\\missing"},
        {HKEY_CURRENT_USER, L"\\NoSuchTopLevelKey-" + name_},
        {HKEY_CURRENT_USER, path_ + L"\\beta\\missing\\deeper"},
        {nullptr, path_}, // a node with no known root
        {nullptr, L"\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << testing::PrintToString(c.path));
        TRegistryExt registry;
        registry.SetRootKey(c.root);
        bool result = true;
        EXPECT_NO_THROW(result = registry.OpenKey(c.path, false));
        EXPECT_FALSE(result);
        EXPECT_EQ(registry.CurrentKey(), nullptr);
    }
}

TEST_F(RegistryTest, OpenKeyNeverCreates)
{
    TRegistryExt registry;
    EXPECT_FALSE(registry.OpenKey(path_ + L"\\created", true));
    unique_hkey probe;
    EXPECT_EQ(::RegOpenKeyExW(scratch_.Key(), L"created", 0, KEY_READ, probe.put()),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, RelativePathOpensBelowTheCurrentKey)
{
    TRegistryExt registry;
    ASSERT_TRUE(registry.OpenKey(path_, false));
    ASSERT_TRUE(registry.OpenKey(L"beta", false));
    unique_hkey child;
    ASSERT_EQ(::RegCreateKeyExW(scratch_.Key(), L"beta\\inner", 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, child.put(), nullptr),
              ERROR_SUCCESS);
    TStringList list;
    registry.GetKeyNames(list);
    EXPECT_EQ(Names(list), std::vector<std::wstring>{L"inner"});
}

TEST_F(RegistryTest, KeyNamesFollowTheListsOwnOrdering)
{
    TRegistryExt registry;
    ASSERT_TRUE(registry.OpenKey(path_, false));

    TStringList sorted(true);
    sorted.Add(L"left over");
    registry.GetKeyNames(sorted);
    EXPECT_EQ(Names(sorted), (std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}));

    TStringList unsorted(false);
    unsorted.Add(L"left over");
    registry.GetKeyNames(unsorted);
    EXPECT_EQ(Names(unsorted), SubkeyNames(scratch_.Key()));
    const std::vector<std::wstring> names = Names(unsorted);
    EXPECT_EQ(std::set<std::wstring>(names.begin(), names.end()),
              (std::set<std::wstring>{L"Alpha", L"beta", L"gamma"}));
}

TEST(StringListTest, SortedListsOrderIgnoringCaseAndKeepEveryDistinctName)
{
    struct Case {
        bool sorted;
        std::vector<std::wstring> added;
        std::vector<std::wstring> held;
    };
    const Case cases[] = {
        {true, {L"beta", L"Alpha", L"gamma"}, {L"Alpha", L"beta", L"gamma"}},
        // Names equal but for case are distinct: the ordinal order decides between them.
        {true, {L"b", L"B", L"a", L"b"}, {L"a", L"B", L"b"}},
        {true, {L"Key10", L"key1", L"KEY2"}, {L"key1", L"Key10", L"KEY2"}},
        {false, {L"b", L"B", L"a", L"b"}, {L"b", L"B", L"a", L"b"}},
        {false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "sorted " << c.sorted << ", added " << testing::PrintToString(c.added));
        TStringList list(c.sorted);
        EXPECT_EQ(list.Sorted(), c.sorted);
        for (const std::wstring& s : c.added)
            list.Add(s);
        EXPECT_EQ(Names(list), c.held);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
    }
}

// Names that the locale comparison may call equal although they name distinct keys: a
// sorted list keeps each of them, whatever order they come in, in the locale's order with
// the ordinal order between equals.
TEST(StringListTest, NamesTheLocaleCallsEqualAreAllKept)
{
    const std::vector<std::vector<std::wstring>> groups = {
        {L"Strasse", L"Stra\u00dfe"},
        {L"ab", L"a\u00adb"},
        {L"ae", L"\u00e6"},
        {L"xy", L"x\u200by"},
        {L"Strasse", L"Stra\u00dfe", L"ab", L"a\u00adb", L"ae", L"\u00e6", L"xy", L"x\u200by"},
    };
    for (const auto& names : groups) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << testing::PrintToString(names) << ", reversed " << reversed);
            TStringList list(true);
            if (reversed)
                for (auto name = names.rbegin(); name != names.rend(); ++name)
                    list.Add(*name);
            else
                for (const std::wstring& name : names)
                    list.Add(name);
            std::vector<std::wstring> held = Names(list);
            std::vector<std::wstring> all = names;
            std::sort(all.begin(), all.end());
            std::vector<std::wstring> heldSet = held;
            std::sort(heldSet.begin(), heldSet.end());
            EXPECT_EQ(heldSet, all) << "every name, once";
            for (size_t i = 1; i < held.size(); ++i) {
                const std::wstring& a = held[i - 1];
                const std::wstring& b = held[i];
                EXPECT_FALSE(testsupport::SortsBefore(b, a));
                if (!testsupport::SortsBefore(a, b)) {
                    EXPECT_LT(a, b) << "equals in ordinal order";
                }
            }
        }
    }
}

TEST(StringListTest, IndexOutsideTheListThrows)
{
    TStringList list;
    list.Add(L"only");
    EXPECT_THROW(list[1], std::out_of_range);
    EXPECT_THROW(list[-1], std::out_of_range);
}

TEST_F(RegistryTest, CurrentKeyServesTheRegistryReaderForTheDacl)
{
    TRegistryExt registry;
    ASSERT_TRUE(registry.OpenKey(path_, false));

    TRegACLSpec reader;
    SetSecurityInfo(reader, DACL_SECURITY_INFORMATION);
    reader.LoadFromKey(registry.CurrentKey());
    EXPECT_EQ(reader.KeyHandle(), registry.CurrentKey());
    EXPECT_GT(reader.Count(), 0);
    // The reader only borrows the handle.
    TStringList list;
    registry.GetKeyNames(list);
    EXPECT_EQ(list.Count(), 3);
}

// Sets the security privilege of the process token for one test and puts the previous
// state back afterwards.
class SecurityPrivilegeState {
  public:
    explicit SecurityPrivilegeState(bool enable) : before_(PrivilegeState(SecurityPrivilegeIndex))
    {
        // A token without the privilege has it off already; only enabling then fails.
        privilege_.AdjustPrivilege(!enable, SecurityPrivilegeIndex, false);
        applied_ = PrivilegeEnabled(SecurityPrivilegeIndex) == enable;
    }
    ~SecurityPrivilegeState()
    {
        try {
            if (before_ != TPrivilegeState::NotHeld)
                privilege_.AdjustPrivilege(before_ == TPrivilegeState::Disabled,
                                           SecurityPrivilegeIndex, false);
        }
        catch (const Exception& e) {
            ADD_FAILURE() << "privilege not put back: " << e.what();
        }
    }
    SecurityPrivilegeState(const SecurityPrivilegeState&) = delete;
    SecurityPrivilegeState& operator=(const SecurityPrivilegeState&) = delete;

    bool Applied() const noexcept { return applied_; }

  private:
    TPrivilegeState before_;
    TPrivilege privilege_;
    bool applied_ = false;
};

// Size probe of one part of the key's descriptor: true when the handle may read it.
bool CanReadPart(HKEY key, SECURITY_INFORMATION part)
{
    DWORD size = 0;
    const LSTATUS status = ::RegGetKeySecurity(key, part, nullptr, &size);
    return status == ERROR_SUCCESS || status == ERROR_INSUFFICIENT_BUFFER;
}

TEST_F(RegistryTest, WithoutTheSecurityPrivilegeKeysStillOpenForReading)
{
    SecurityPrivilegeState state(false);
    ASSERT_TRUE(state.Applied());
    TRegistryExt registry;
    EXPECT_EQ(registry.Access(), static_cast<REGSAM>(KEY_READ));
    ASSERT_TRUE(registry.OpenKey(path_, false));
    EXPECT_TRUE(CanReadPart(registry.CurrentKey(), DACL_SECURITY_INFORMATION));
    TStringList list;
    registry.GetKeyNames(list);
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(RegistryTest, WithTheSecurityPrivilegeEnabledTheSaclIsReadable)
{
    SecurityPrivilegeState state(true);
    if (!state.Applied())
        GTEST_SKIP() << "the process token does not hold the security privilege";
    TRegistryExt registry;
    EXPECT_EQ(registry.Access(), static_cast<REGSAM>(KEY_READ | ACCESS_SYSTEM_SECURITY));
    ASSERT_TRUE(registry.OpenKey(path_, false));
    EXPECT_TRUE(CanReadPart(registry.CurrentKey(), SACL_SECURITY_INFORMATION));
    EXPECT_TRUE(CanReadPart(registry.CurrentKey(), DACL_SECURITY_INFORMATION));
}

TEST_F(RegistryTest, PrivilegeStateIsDecidedAtConstruction)
{
    std::unique_ptr<TRegistryExt> registry;
    {
        SecurityPrivilegeState state(false);
        ASSERT_TRUE(state.Applied());
        registry = std::make_unique<TRegistryExt>();
    }
    SecurityPrivilegeState state(true);
    if (!state.Applied())
        GTEST_SKIP() << "the process token does not hold the security privilege";
    EXPECT_EQ(registry->Access(), static_cast<REGSAM>(KEY_READ));
    EXPECT_TRUE(registry->OpenKey(path_, false));
}

} // namespace
