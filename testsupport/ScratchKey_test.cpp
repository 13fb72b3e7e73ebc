// The scratch key: fresh for each object, removed with everything below it.
#include "testsupport/ScratchKey.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScratchKey;

bool KeyExists(const std::wstring& path)
{
    unique_hkey key;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) ==
           ERROR_SUCCESS;
}

TEST(ScratchKey, EachObjectHasAFreshKeyRemovedWithAllBelowIt)
{
    std::wstring path;
    {
        const ScratchKey first(L"testsupport_test");
        const ScratchKey second(L"testsupport_test");
        ASSERT_TRUE(first.Created());
        ASSERT_TRUE(second.Created());
        EXPECT_NE(first.Name(), second.Name());
        const std::wstring process = std::to_wstring(::GetCurrentProcessId());
        EXPECT_TRUE(
            first.Name().starts_with(std::wstring(testsupport::ScratchPrefix) + process + L"-"));
        EXPECT_TRUE(first.Name().ends_with(L"-testsupport_test"));
        EXPECT_EQ(first.Path(), L"Software\\" + first.Name());
        EXPECT_TRUE(KeyExists(first.Path()));

        ASSERT_TRUE(first.AddKey(L"a\\b"));
        // Keys named with a NUL, and keys below them, go too.
        const std::wstring hidden(L"\0hidden", 7);
        ASSERT_TRUE(first.AddKeyNamed(L"", hidden));
        ASSERT_TRUE(first.AddKeyNamed(hidden, L"below"));
        ASSERT_TRUE(first.AddKeyNamed(L"a", std::wstring(L"a\0b", 3)));
        EXPECT_TRUE(first.Open(KEY_READ, hidden + L"\\below"));
        EXPECT_TRUE(first.Open(KEY_READ, L"a\\b"));
        EXPECT_FALSE(first.Open(KEY_READ, L"c"));
        unique_hkey value;
        ASSERT_EQ(::RegCreateKeyExW(first.Key(), L"a", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                    value.put(), nullptr),
                  ERROR_SUCCESS);
        path = first.Path();
    }
    EXPECT_FALSE(KeyExists(path));
    EXPECT_FALSE(KeyExists(path + L"\\a\\b"));
}

} // namespace
