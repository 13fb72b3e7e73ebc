#include "scan/ResultLine.h"

#include "common/SysError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string Narrow(const std::wstring& text)
{
    return testing::PrintToString(text);
}

TResultItem Folder(std::wstring root, std::vector<std::wstring> names, std::wstring text)
{
    return {TItemKind::Folder, std::move(root), {}, std::move(names), std::move(text)};
}

TResultItem Key(HKEY hive, std::vector<std::wstring> names, std::wstring text)
{
    return {TItemKind::Key, L"", {hive, {}}, std::move(names), std::move(text)};
}

TEST(ResultItemOf, ReadsTheFoldersAndKeysThatTheScanWrites)
{
    const std::wstring foreign = L"\u039a\u03bb\u03b5\u03b9\u03b4\u03af-\u4e2d\u6587";
    const struct {
        std::wstring Line;
        TResultItem Item;
    } cases[] = {
        {L"C:\\Windows\\System32;Mandatory Label\\Low Mandatory Level",
         Folder(L"C:\\", {L"Windows", L"System32"}, L"C:\\Windows\\System32")},
        {L"C:\\\\Windows;Low", Folder(L"C:\\", {L"Windows"}, L"C:\\Windows")},
        {L"C:\\\\Windows\\Temp;Low", Folder(L"C:\\", {L"Windows", L"Temp"}, L"C:\\Windows\\Temp")},
        {L"C:\\;Low", Folder(L"C:\\", {}, L"C:\\")},
        {L"d:\\a\\;Low", Folder(L"d:\\", {L"a"}, L"d:\\a")},
        {L"d:\\a;b\\c;Low", Folder(L"d:\\", {L"a;b", L"c"}, L"d:\\a;b\\c")},
        {L"E:\\" + foreign + L"\\x;S-1-16-4096",
         Folder(L"E:\\", {foreign, L"x"}, L"E:\\" + foreign + L"\\x")},
        {L"\\\\server\\share\\dir;Low",
         Folder(L"\\\\server\\share", {L"dir"}, L"\\\\server\\share\\dir")},
        {L"\\\\server\\share;Low", Folder(L"\\\\server\\share", {}, L"\\\\server\\share")},
        {L"\\\\?\\C:\\long\\path;Low", Folder(L"C:\\", {L"long", L"path"}, L"C:\\long\\path")},
        {L"\\\\?\\UNC\\server\\share\\a;Low",
         Folder(L"\\\\server\\share", {L"a"}, L"\\\\server\\share\\a")},
        {L"HKCU\\Software\\X\\;Mandatory Label\\Low Mandatory Level",
         Key(HKEY_CURRENT_USER, {L"Software", L"X"}, L"HKCU\\Software\\X\\")},
        {L"HKLM\\;Low", Key(HKEY_LOCAL_MACHINE, {}, L"HKLM\\")},
        {L"hkcr\\.txt\\;Low", Key(HKEY_CLASSES_ROOT, {L".txt"}, L"HKCR\\.txt\\")},
        {L"HKU\\S-1-5-18\\;Low", Key(HKEY_USERS, {L"S-1-5-18"}, L"HKU\\S-1-5-18\\")},
        {L"HKPD\\;Low", Key(HKEY_PERFORMANCE_DATA, {}, L"HKPD\\")},
        {L"HKCC\\System\\;Low", Key(HKEY_CURRENT_CONFIG, {L"System"}, L"HKCC\\System\\")},
        {L"HKDD\\a\\;Low", Key(HKEY_DYN_DATA, {L"a"}, L"HKDD\\a\\")},
        {L"HKCU\\a;b\\;Low", Key(HKEY_CURRENT_USER, {L"a;b"}, L"HKCU\\a;b\\")},
        {L"HKCU\\Software\\X;Low",
         Key(HKEY_CURRENT_USER, {L"Software", L"X"}, L"HKCU\\Software\\X\\")},
        {L"HKCU\\" + foreign + L"\\;Low",
         Key(HKEY_CURRENT_USER, {foreign}, L"HKCU\\" + foreign + L"\\")},
        // A NUL in a key's name is written "`0", a backtick "``".
        {L"HKCU\\`0hidden\\a`0b\\;Low",
         Key(HKEY_CURRENT_USER, {L"\0hidden"s, L"a\0b"s}, L"HKCU\\`0hidden\\a`0b\\")},
        {L"HKCU\\a``0b\\;Low", Key(HKEY_CURRENT_USER, {L"a`0b"}, L"HKCU\\a``0b\\")},
        {L"HKCU\\````\\;Low", Key(HKEY_CURRENT_USER, {L"``"}, L"HKCU\\````\\")},
        // A tab or a line break in a key's name is written "`u0009", "`u000A": the line stays
        // one line.
        {L"HKCU\\a`u0009b\\c`u000Ad\\;Low",
         Key(HKEY_CURRENT_USER, {L"a\tb", L"c\nd"}, L"HKCU\\a`u0009b\\c`u000Ad\\")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.Line));
        const auto item = ResultItemOf(c.Line);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->Kind, c.Item.Kind);
        EXPECT_EQ(item->Root, c.Item.Root);
        EXPECT_EQ(item->Key.Hive, c.Item.Key.Hive);
        EXPECT_EQ(item->Names, c.Item.Names);
        EXPECT_EQ(item->Text, c.Item.Text);
    }
}

// A key's hive and path below it, as the console names a key; a folder names none.
TEST(ResultItemOf, AKeysPathBelowItsHiveHoldsItsOwnNames)
{
    const struct {
        std::wstring Line;
        TKeyItem Key;
    } cases[] = {
        {L"HKCU\\Software\\X\\;Low", {HKEY_CURRENT_USER, L"\\Software\\X"}},
        {L"HKLM\\;Low", {HKEY_LOCAL_MACHINE, L"\\"}},
        {L"hkcr\\.txt\\;Low", {HKEY_CLASSES_ROOT, L"\\.txt"}},
        {L"HKCU\\a;b\\c;Low", {HKEY_CURRENT_USER, L"\\a;b\\c"}},
        {L"HKCU\\`0hidden\\a`0b\\;Low", {HKEY_CURRENT_USER, L"\\\0hidden\\a\0b"s}},
        {L"HKCU\\a``0b\\;Low", {HKEY_CURRENT_USER, L"\\a`0b"}},
        {L"C:\\Windows;Low", {}},
        {L"\\\\server\\share\\a;Low", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.Line));
        const auto item = ResultItemOf(c.Line);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->Key.Hive, c.Key.Hive);
        EXPECT_EQ(item->Key.Path, c.Key.Path);
    }
}

TEST(ResultItemOf, NamesNothingForAnyOtherLine)
{
    const wchar_t* const lines[] = {
        L"",
        L"Termin\u00e9",
        L"C:\\Windows",        // no account
        L";Low",               // no item
        L"relative\\path;Low", // not absolute
        L"C:Windows;Low",      // relative to the drive's current folder
        L"C:;Low",
        L"1:\\a;Low",
        L"C:\\a\\\\b;Low", // an empty name inside
        L"C:\\a\\\\;Low",
        L"\\\\server;Low", // a server is no share
        L"\\\\server\\;Low",
        L"\\\\\\share;Low",
        L"\\\\.\\PhysicalDrive0;Low",
        L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\;Low",
        L"HKCU;Low", // a hive needs its "\"
        L"HKCX\\a\\;Low",
        L"HKCUx\\a\\;Low",
        L"HKEY_CURRENT_USER\\Software\\;Low",
        L"HKCU\\a\\\\b\\;Low",
        L"Software\\X\\;Low",
    };
    for (const wchar_t* line : lines)
        EXPECT_FALSE(ResultItemOf(line).has_value()) << Narrow(line);
}

TEST(ResultItemOf, AKeyNameWithAMalformedEscapeIsRefusedNotGuessed)
{
    for (const wchar_t* line : {L"HKCU\\a`\\;Low", L"HKCU\\a`b\\;Low", L"HKCU\\```\\;Low"}) {
        SCOPED_TRACE(Narrow(line));
        EXPECT_THROW(ResultItemOf(line), Exception);
    }
    // A folder's name may hold a backtick of its own.
    EXPECT_TRUE(ResultItemOf(L"C:\\a`b;Low").has_value());
}

} // namespace
