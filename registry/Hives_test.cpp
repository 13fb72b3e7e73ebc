// The table of hives: their abbreviations, their names as typed, and a key's full name.
#include "registry/Hives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

namespace {

TEST(HiveAbbreviations, EveryPredefinedKeyAndAnyOther)
{
    const struct {
        HKEY Hive;
        const wchar_t* Text;
    } cases[] = {
        {HKEY_CLASSES_ROOT, L"HKCR"},
        {HKEY_CURRENT_USER, L"HKCU"},
        {HKEY_LOCAL_MACHINE, L"HKLM"},
        {HKEY_USERS, L"HKU"},
        {HKEY_PERFORMANCE_DATA, L"HKPD"},
        {HKEY_CURRENT_CONFIG, L"HKCC"},
        {HKEY_DYN_DATA, L"HKDD"},
        {nullptr, L"HK??"},
        {reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000007)), L"HK??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HiveAbbreviation(c.Hive), c.Text);
}

TEST(HiveNames, FullNameOrAbbreviationOfEveryHiveInAnyCase)
{
    for (const THive& hive : Hives())
        for (const std::wstring name : {hive.Name, hive.Abbreviation}) {
            std::wstring lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
            SCOPED_TRACE(testing::PrintToString(name));
            EXPECT_EQ(HiveOfName(name), hive.Key);
            EXPECT_EQ(HiveOfName(lower), hive.Key);
        }
    for (const wchar_t* other :
         {L"", L"HK", L"HKCU\\", L"HKCUX", L"HKEY_CURRENT", L"HKEY_CURRENT_USERS"})
        EXPECT_EQ(HiveOfName(other), nullptr) << testing::PrintToString(other);
}

TEST(KeyFullName, AddsTheClosingBackslashOnce)
{
    EXPECT_EQ(KeyFullName(HKEY_CURRENT_USER, L"\\"), L"HKCU\\");
    EXPECT_EQ(KeyFullName(HKEY_LOCAL_MACHINE, L"\\Software\\X"), L"HKLM\\Software\\X\\");
    EXPECT_EQ(KeyFullName(HKEY_USERS, L"\\A\\"), L"HKU\\A\\");
}

} // namespace
