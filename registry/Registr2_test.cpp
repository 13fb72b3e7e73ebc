#include "registry/Registr2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ScopeExit.h"
#include "security/acl2.h"
#include "testsupport/ClassesRegistry.h"
#include "testsupport/RefusingRegistry.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/ScratchKey.h"
#include "testsupport/SecurityPrivilege.h"
#include "testsupport/Sddl.h"

namespace {

using namespace std::string_literals;

// The last name of a key's path, as its parent lists it ("\\a\\b\\" gives "b").
std::wstring LastName(std::wstring path)
{
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path.substr(path.rfind(L'\\') + 1);
}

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

using testsupport::SecurityPrivilegeState;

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
    EXPECT_EQ(registry.Access(TKeyUse::Descriptor), static_cast<REGSAM>(KEY_READ));
    ASSERT_TRUE(registry.OpenKey(path_, false, TKeyUse::Descriptor));
    EXPECT_EQ(registry.CurrentAccess(), static_cast<REGSAM>(KEY_READ));
    EXPECT_TRUE(CanReadPart(registry.CurrentKey(), DACL_SECURITY_INFORMATION));
    TStringList list;
    registry.GetKeyNames(list);
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(RegistryTest, WithTheSecurityPrivilegeOnlyTheDescriptorsOpenAsksForTheSacl)
{
    SecurityPrivilegeState state(true);
    if (!state.Applied())
        GTEST_SKIP() << "the process token does not hold the security privilege";
    TRegistryExt registry;
    // A listing or a label read asks for no SACL right, which would be audited per key.
    EXPECT_EQ(registry.Access(), static_cast<REGSAM>(KEY_READ));
    ASSERT_TRUE(registry.OpenKey(path_, false));
    EXPECT_EQ(registry.CurrentAccess(), static_cast<REGSAM>(KEY_READ));
    EXPECT_TRUE(registry.CurrentListable());

    EXPECT_EQ(registry.Access(TKeyUse::Descriptor),
              static_cast<REGSAM>(KEY_READ | ACCESS_SYSTEM_SECURITY));
    ASSERT_TRUE(registry.OpenKey(path_, false, TKeyUse::Descriptor));
    EXPECT_EQ(registry.CurrentAccess(), static_cast<REGSAM>(KEY_READ | ACCESS_SYSTEM_SECURITY));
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
    EXPECT_EQ(registry->Access(TKeyUse::Descriptor), static_cast<REGSAM>(KEY_READ));
    EXPECT_TRUE(registry->OpenKey(path_, false, TKeyUse::Descriptor));
    EXPECT_EQ(registry->CurrentAccess(), static_cast<REGSAM>(KEY_READ));
}

// The DACL of a key as the system gives it, in its text form.
std::wstring DaclText(HKEY key)
{
    DWORD size = 0;
    ::RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> descriptor(size);
    if (size == 0 || ::RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(),
                                         &size) != ERROR_SUCCESS)
        return L"(unreadable)";
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"(unconvertible)";
    const unique_hlocal owner(text);
    return text;
}

TEST_F(RegistryTest, AHiveRootsDescriptorIsReadThroughAKeyOfItsOwn)
{
    SecurityPrivilegeState state(true); // where the token holds it, the SACL right too
    unique_hkey classes;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_READ, classes.put()),
              ERROR_SUCCESS);
    const struct {
        const char* Name;
        HKEY Hive;
        HKEY SameKey; // a handle of the key whose descriptor the root must show
    } cases[] = {
        {"HKLM", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE},
        {"HKCU", HKEY_CURRENT_USER, HKEY_CURRENT_USER},
        {"HKCR", HKEY_CLASSES_ROOT, classes.get()},
        {"HKU", HKEY_USERS, HKEY_USERS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRegistryExt registry;
        registry.SetRootKey(c.Hive);
        ASSERT_TRUE(registry.OpenKey(L"\\", false, TKeyUse::Descriptor));
        // The predefined handle carries no right to the SACL, whatever was asked for.
        EXPECT_NE(registry.CurrentKey(), c.Hive);
        EXPECT_EQ(registry.CurrentAccess(), registry.Access(TKeyUse::Descriptor));
        EXPECT_EQ(DaclText(registry.CurrentKey()), DaclText(c.SameKey));
        if (state.Applied()) {
            EXPECT_TRUE(CanReadPart(registry.CurrentKey(), SACL_SECURITY_INFORMATION));
        }
        // Listing stays the hive's own view (HKEY_CLASSES_ROOT merges the user's classes).
        ASSERT_TRUE(registry.OpenKey(L"\\", false));
        EXPECT_EQ(registry.CurrentKey(), c.Hive);
    }
}

using testsupport::RefusingRegistry;

TEST_F(RegistryTest, AKeyThatRefusesTheReadOpenStillOpensForItsDescriptorButIsNotListed)
{
    const std::wstring beta = path_ + L"\\beta";
    for (const TKeyUse use : {TKeyUse::List, TKeyUse::Descriptor}) {
        SCOPED_TRACE(use == TKeyUse::List ? "list" : "descriptor");
        RefusingRegistry registry(beta);
        const REGSAM asked = registry.Access(use);
        const REGSAM fallback = READ_CONTROL | (asked & ACCESS_SYSTEM_SECURITY);
        ASSERT_TRUE(registry.OpenKey(beta, false, use));
        EXPECT_EQ(registry.Asked, (std::vector<REGSAM>{asked, fallback}));
        EXPECT_EQ(registry.CurrentAccess(), fallback);
        EXPECT_FALSE(registry.CurrentListable());
        EXPECT_TRUE(CanReadPart(registry.CurrentKey(), DACL_SECURITY_INFORMATION));
        TStringList list;
        list.Add(L"left over");
        registry.GetKeyNames(list);
        EXPECT_EQ(list.Count(), 0);

        // The refusal is that one key's: any other key opens.
        registry.Asked.clear();
        ASSERT_TRUE(registry.OpenKey(path_, false, use));
        EXPECT_EQ(registry.Asked, std::vector<REGSAM>{asked});
        EXPECT_TRUE(registry.CurrentListable());
    }
}

TEST_F(RegistryTest, AKeyWhoseDaclGrantsOnlyReadControlStillOpensForItsDescriptor)
{
    unique_hkey gamma = scratch_.Open(WRITE_DAC, L"gamma");
    ASSERT_TRUE(gamma);
    ASSERT_TRUE(testsupport::SetKeyDacl(gamma.get(), L"D:P(A;;RC;;;WD)"));
    // Its DACL is given back however the test ends, so that the scratch key can go.
    const TScopeExit reopen(
        [&]() noexcept { testsupport::SetKeyDacl(gamma.get(), L"D:P(A;CI;KA;;;WD)"); });
    unique_hkey probe;
    if (::RegOpenKeyExW(scratch_.Key(), L"gamma", 0, KEY_READ, probe.put()) == ERROR_SUCCESS)
        GTEST_SKIP() << "this system does not enforce the DACLs of keys";
    TRegistryExt registry;
    ASSERT_TRUE(registry.OpenKey(path_ + L"\\gamma", false));
    EXPECT_EQ(registry.CurrentAccess(), static_cast<REGSAM>(READ_CONTROL));
    EXPECT_FALSE(registry.CurrentListable());
    EXPECT_EQ(DaclText(registry.CurrentKey()), L"D:P(A;;RC;;;WD)");
}

// A registry object that deletes subkeys of its scratch key right after a given enumeration
// call, as another program may while a listing runs.
class DeletingRegistry : public TRegistryExt {
  public:
    DeletingRegistry(HKEY parent, int afterCall, std::vector<std::wstring> deleted)
        : parent_(parent), afterCall_(afterCall), deleted_(std::move(deleted))
    {
    }
    int Calls = 0;

  protected:
    LSTATUS EnumKey(HKEY key, DWORD index, wchar_t* name, DWORD* length) override
    {
        const LSTATUS status = TRegistryExt::EnumKey(key, index, name, length);
        if (++Calls == afterCall_) {
            for (const std::wstring& gone : deleted_) {
                EXPECT_EQ(::RegDeleteKeyW(parent_, gone.c_str()), ERROR_SUCCESS)
                    << testing::PrintToString(gone);
            }
        }
        return status;
    }

  private:
    HKEY parent_;
    int afterCall_;
    std::vector<std::wstring> deleted_;
};

// Subkeys deleted while the listing runs, before or after the index it is at, cost none of
// the others: every subkey there at the listing's end is listed, once, and the listing is
// whole.
TEST_F(RegistryTest, SubkeysDeletedDuringTheListingLoseNoneOfTheOthers)
{
    for (const wchar_t* child : {L"delta", L"epsilon"})
        ASSERT_TRUE(scratch_.AddKey(child));
    const std::vector<std::wstring> order = SubkeyNames(scratch_.Key()); // the registry's order
    ASSERT_EQ(order.size(), 5u);
    const struct {
        const char* Case;
        int AfterCall;               // deleted right after this enumeration call
        std::vector<size_t> Deleted; // by their place in the registry's order
    } cases[] = {
        {"the key just listed", 1, {0}},       {"a key listed before", 3, {1}},
        {"two keys listed before", 3, {0, 2}}, {"the next key", 2, {2}},
        {"a key further on", 1, {3}},          {"the last key while it is next", 4, {4}},
        {"after the last key", 5, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        std::vector<std::wstring> deleted;
        for (const size_t at : c.Deleted)
            deleted.push_back(order[at]);
        DeletingRegistry registry(scratch_.Key(), c.AfterCall, deleted);
        ASSERT_TRUE(registry.OpenKey(path_, false));
        TStringList list; // in the registry's order, which keeps any name twice
        list.Add(L"left over");
        EXPECT_EQ(registry.ListKeyNames(list), ERROR_SUCCESS);
        const std::vector<std::wstring> listed = Names(list);
        const std::set<std::wstring> once(listed.begin(), listed.end());
        EXPECT_EQ(once.size(), listed.size()) << "no name twice";
        for (const std::wstring& name : order) {
            const bool gone = std::find(deleted.begin(), deleted.end(), name) != deleted.end();
            if (!gone) {
                EXPECT_EQ(once.count(name), 1u) << testing::PrintToString(name);
            }
        }
        for (const std::wstring& name : listed)
            EXPECT_NE(std::find(order.begin(), order.end(), name), order.end())
                << testing::PrintToString(name);
        for (const std::wstring& name : deleted)
            ASSERT_TRUE(scratch_.AddKey(name));
    }
}

// A key that does not open keeps the system's reason, for the failure that callers raise.
TEST_F(RegistryTest, AKeyThatDoesNotOpenKeepsTheSystemsReason)
{
    TRegistryExt registry;
    ASSERT_TRUE(registry.OpenKey(path_, false));
    EXPECT_EQ(registry.OpenError(), ERROR_SUCCESS);
    EXPECT_FALSE(registry.OpenKey(path_ + L"\\missing", false));
    EXPECT_EQ(registry.OpenError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(registry.CurrentKey() != nullptr, true) << "the current key stays";
    EXPECT_FALSE(registry.OpenSubkey(registry.CurrentKey(), L"", L"\\"));
    EXPECT_EQ(registry.OpenError(), ERROR_SUCCESS) << "no subkey's name: the system was not asked";
    try {
        OpenKeyBelow(registry, HKEY_CURRENT_USER, path_ + L"\\missing");
        ADD_FAILURE() << "a missing key opened";
    }
    catch (const EFileAccess& e) {
        EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(e.Message(),
                  L"Impossible d'ouvrir la cl\u00e9 : " + SystemErrorText(ERROR_FILE_NOT_FOUND));
    }
    const EFileAccess unasked = KeyOpenFailure(ERROR_SUCCESS);
    EXPECT_EQ(unasked.Code(), 0u);
    EXPECT_EQ(unasked.Message(), L"Impossible d'ouvrir la cl\u00e9");
}

// A key's name may hold a NUL, which the registry's path functions cannot name: each such key
// is reached by its own name, never by the part before the NUL.
class HiddenKeys : public RegistryTest {
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        Make(L"", L"a", L"decoy a");
        Make(L"", L"a\0b"s, L"a NUL b");
        Make(L"", L"\0hidden"s, L"NUL hidden");
        Make(L"", L"a`0b", L"a backtick 0 b");
        // Below a hidden key, by a name the path functions could read.
        hidden_ = scratch_.AddKeyNamed(L"", L"\0hidden"s);
        ASSERT_TRUE(hidden_);
        unique_hkey inner = testsupport::CreateKeyNamed(hidden_.get(), L"inner");
        ASSERT_TRUE(inner);
        SetWho(inner.get(), L"inner");
        unique_hkey deeper = testsupport::CreateKeyNamed(inner.get(), L"x\0y"s);
        ASSERT_TRUE(deeper);
        SetWho(deeper.get(), L"x NUL y");
    }

    void Make(const std::wstring& parent, const std::wstring& name, const std::wstring& who)
    {
        const unique_hkey key = scratch_.AddKeyNamed(parent, name);
        ASSERT_TRUE(key) << ::GetLastError();
        SetWho(key.get(), who);
    }

    static void SetWho(HKEY key, const std::wstring& who)
    {
        ASSERT_TRUE(testsupport::SetKeyValue(key, L"Who", who)) << ::GetLastError();
    }

    unique_hkey hidden_;
};

TEST_F(HiddenKeys, EachOpensByItsOwnNameAndIsListedWhole)
{
    const struct {
        const char* Case;
        std::wstring Path;
        const wchar_t* Who;
    } cases[] = {
        {"decoy", path_ + L"\\a", L"decoy a"},
        {"NUL inside", path_ + L"\\a\0b"s, L"a NUL b"},
        {"NUL first", path_ + L"\\\0hidden"s, L"NUL hidden"},
        {"closing backslash", path_ + L"\\\0hidden\\"s, L"NUL hidden"},
        {"below a hidden key", path_ + L"\\\0hidden\\inner"s, L"inner"},
        {"two levels", path_ + L"\\\0hidden\\inner\\x\0y"s, L"x NUL y"},
        {"a real backtick", path_ + L"\\a`0b", L"a backtick 0 b"},
        {"another case", path_ + L"\\A\0B"s, L"a NUL b"},
    };
    for (const TKeyUse use : {TKeyUse::List, TKeyUse::Descriptor})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Case);
            TRegistryExt registry;
            ASSERT_TRUE(registry.OpenKey(c.Path, false, use));
            EXPECT_EQ(testsupport::KeyValue(registry.CurrentKey(), L"Who"), c.Who);
            EXPECT_EQ(registry.CurrentAccess(), registry.Access(use));
        }

    TRegistryExt registry;
    ASSERT_TRUE(registry.OpenKey(path_, false));
    TStringList list;
    registry.GetKeyNames(list);
    const std::vector<std::wstring> names = Names(list);
    EXPECT_EQ(std::set<std::wstring>(names.begin(), names.end()),
              (std::set<std::wstring>{L"\0hidden"s, L"a", L"a\0b"s, L"a`0b", L"Alpha", L"beta",
                                      L"gamma"}));
    // Relative to the current key too.
    ASSERT_TRUE(registry.OpenKey(L"a\0b"s, false));
    EXPECT_EQ(testsupport::KeyValue(registry.CurrentKey(), L"Who"), L"a NUL b");

    for (const std::wstring& missing :
         {path_ + L"\\a\0c"s, path_ + L"\\\0hidden\\missing"s, path_ + L"\\\0"s}) {
        SCOPED_TRACE(testing::PrintToString(missing));
        EXPECT_FALSE(registry.OpenKey(missing, false));
        unique_hkey key;
        EXPECT_EQ(OpenKeyPath(HKEY_CURRENT_USER, missing, KEY_READ, key), ERROR_FILE_NOT_FOUND);
    }
}

// The path that a user typed in any case comes back as the registry keeps each name, NULs
// included, up to the first name that no key holds; the rest stays as typed.
TEST_F(HiddenKeys, StoredKeyPathSpellsEachNameAsTheRegistryKeepsIt)
{
    // The scratch key's own spelling, "Software" as the user's hive keeps it.
    std::wstring software;
    for (const std::wstring& name : SubkeyNames(HKEY_CURRENT_USER))
        if (::CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), L"Software", -1,
                                   TRUE) == CSTR_EQUAL)
            software = name;
    ASSERT_FALSE(software.empty());
    const std::wstring stored = L"\\" + software + L"\\" + name_;
    std::wstring upper = path_;
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));

    const struct {
        const char* Case;
        std::wstring Typed;
        std::wstring Stored;
    } cases[] = {
        {"the hive", L"\\", L"\\"},
        {"the scratch key, typed in upper case", upper, stored},
        {"another case", path_ + L"\\ALPHA", stored + L"\\Alpha"},
        {"a closing backslash stays", upper + L"\\beta\\", stored + L"\\beta\\"},
        {"NUL inside", path_ + L"\\A\0B"s, stored + L"\\a\0b"s},
        {"below hidden keys", path_ + L"\\\0HIDDEN\\Inner\\X\0Y"s,
         stored + L"\\\0hidden\\inner\\x\0y"s},
        {"a real backtick", path_ + L"\\A`0B", stored + L"\\a`0b"},
        {"a name without its NUL is another name", path_ + L"\\HIDDEN\\inner",
         stored + L"\\HIDDEN\\inner"},
        {"missing names stay as typed", path_ + L"\\ALPHA\\Missing\\BETA\\",
         stored + L"\\Alpha\\Missing\\BETA\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TRegistryExt registry;
        EXPECT_EQ(StoredKeyPath(registry, HKEY_CURRENT_USER, c.Typed), c.Stored);
    }
}

// HKEY_CLASSES_ROOT shows the user's classes over the machine's. Two scratch keys stand for
// the halves (the fake registry answers each half's path from one of them): a name with a NUL
// below the classes is looked for by its path in the user's half, then in the machine's.
class ClassesHalves : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(user_.Created());
        ASSERT_TRUE(machine_.Created());
        Make(user_, L"", L"u\0only"s, L"user u");
        Make(user_, L"", L"both\0"s, L"user both");
        ASSERT_TRUE(user_.AddKey(L"plain"));
        Make(user_, L"plain", L"p\0u"s, L"user p");
        Make(machine_, L"", L"m\0only"s, L"machine m");
        Make(machine_, L"m\0only"s, L"inner", L"machine inner");
        Make(machine_, L"", L"both\0"s, L"machine both");
        ASSERT_TRUE(machine_.AddKey(L"plain"));
        Make(machine_, L"plain", L"p\0m"s, L"machine p");
    }

    static void Make(const testsupport::ScratchKey& half, const std::wstring& parent,
                     const std::wstring& name, const std::wstring& who)
    {
        const unique_hkey key = half.AddKeyNamed(parent, name);
        ASSERT_TRUE(key) << ::GetLastError();
        ASSERT_TRUE(testsupport::SetKeyValue(key.get(), L"Who", who)) << ::GetLastError();
    }

    // The opens asked of each hive, in order, for path below the classes.
    static std::vector<testsupport::ClassesRegistry::TAsked>
    AskedOf(const std::vector<HKEY>& hives, std::wstring path, REGSAM access = KEY_READ)
    {
        while (path.ends_with(L'\\'))
            path.pop_back();
        std::vector<testsupport::ClassesRegistry::TAsked> asked;
        for (const HKEY hive : hives)
            asked.push_back({hive, L"\\Software\\Classes" + path, access});
        return asked;
    }

    testsupport::ScratchKey user_{L"ClassesUser"};
    testsupport::ScratchKey machine_{L"ClassesMachine"};
};

TEST_F(ClassesHalves, ANameWithANulIsOpenedInTheUsersHalfFirstThenInTheMachines)
{
    const HKEY user = HKEY_CURRENT_USER;
    const HKEY machine = HKEY_LOCAL_MACHINE;
    const unique_hkey machinePlain = machine_.Open(KEY_READ, L"plain");
    ASSERT_TRUE(machinePlain);
    const struct {
        const char* Case;
        HKEY Parent; // OpenSubkey's; null: OpenKey by the path
        std::wstring Path;
        const wchar_t* Who; // null: not found
        std::vector<HKEY> Asked;
    } cases[] = {
        {"the user's only", nullptr, L"\\u\0only"s, L"user u", {user}},
        {"the machine's only", nullptr, L"\\m\0only"s, L"machine m", {user, machine}},
        {"both: the user's", nullptr, L"\\both\0"s, L"user both", {user}},
        {"neither", nullptr, L"\\none\0"s, nullptr, {user, machine}},
        {"a closing backslash", nullptr, L"\\u\0only\\"s, L"user u", {user}},
        {"deeper, the user's", nullptr, L"\\plain\\p\0u"s, L"user p", {user}},
        {"deeper, the machine's", nullptr, L"\\plain\\p\0m"s, L"machine p", {user, machine}},
        {"below a NUL", nullptr, L"\\m\0only\\inner"s, L"machine inner", {user, machine}},
        {"from the root's handle", HKEY_CLASSES_ROOT, L"\\u\0only\\"s, L"user u", {user}},
        // The machine's "plain" stands for a merged handle that came from the machine's half.
        {"a machine's parent, the user's",
         machinePlain.get(),
         L"\\plain\\p\0u\\"s,
         L"user p",
         {user}},
        {"a machine's parent, the machine's",
         machinePlain.get(),
         L"\\plain\\p\0m\\"s,
         L"machine p",
         {user, machine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        testsupport::ClassesRegistry registry(user_.Key(), machine_.Key());
        registry.SetRootKey(HKEY_CLASSES_ROOT);
        const bool opened = c.Parent ? registry.OpenSubkey(c.Parent, LastName(c.Path), c.Path)
                                     : registry.OpenKey(c.Path, false);
        EXPECT_EQ(registry.Asked, AskedOf(c.Asked, c.Path));
        ASSERT_EQ(opened, c.Who != nullptr);
        if (c.Who) {
            EXPECT_EQ(testsupport::KeyValue(registry.CurrentKey(), L"Who"), c.Who);
        }
    }
}

TEST_F(ClassesHalves, PathsWithoutANulAndKeysOfOtherHivesAreLeftToTheRegistry)
{
    // A plain path below the classes: the system merges the halves itself.
    testsupport::ClassesRegistry registry(user_.Key(), machine_.Key());
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(registry.OpenKey(L"\\plain", false));
    EXPECT_EQ(registry.Asked, (std::vector<testsupport::ClassesRegistry::TAsked>{
                                  {HKEY_CLASSES_ROOT, L"\\plain", KEY_READ}}));

    // A name with a NUL below another hive is that hive's.
    registry.Asked.clear();
    registry.SetRootKey(HKEY_CURRENT_USER);
    const std::wstring hidden = L"\\" + user_.Path() + L"\\u\0only"s;
    ASSERT_TRUE(registry.OpenKey(hidden, false));
    EXPECT_EQ(registry.Asked, (std::vector<testsupport::ClassesRegistry::TAsked>{
                                  {HKEY_CURRENT_USER, hidden, KEY_READ}}));
    EXPECT_EQ(testsupport::KeyValue(registry.CurrentKey(), L"Who"), L"user u");
}

TEST_F(ClassesHalves, AUsersKeyThatRefusesTheReadOpenIsStillTheOneOpened)
{
    // The user's key hides the machine's even when it may only be read for its descriptor.
    testsupport::ClassesRegistry registry(user_.Key(), machine_.Key());
    registry.Refused = L"\\Software\\Classes\\both\0"s;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(registry.OpenKey(L"\\both\0"s, false));
    std::vector<testsupport::ClassesRegistry::TAsked> expected =
        AskedOf({HKEY_CURRENT_USER}, L"\\both\0"s);
    expected.push_back({HKEY_CURRENT_USER, registry.Refused, READ_CONTROL});
    EXPECT_EQ(registry.Asked, expected);
    EXPECT_EQ(registry.CurrentAccess(), static_cast<REGSAM>(READ_CONTROL));
}

} // namespace
