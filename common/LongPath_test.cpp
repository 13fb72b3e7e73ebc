// The form in which paths reach the system: absolute, normal and in the "\\?\" form, every
// name kept as it is written.
#include "common/LongPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The current folder, which relative paths start from, without a closing "\" (but a root's).
std::wstring Here()
{
    wchar_t current[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, current);
    return length > 0 && length <= MAX_PATH ? std::wstring(current, length) : std::wstring();
}

// here joined with a relative path, as the expected texts write it.
std::wstring Below(const std::wstring& here, const std::wstring& relative)
{
    return here.back() == L'\\' ? here + relative : here + L"\\" + relative;
}

struct Case {
    const char* name;
    std::wstring path;
    std::wstring tail;
    std::wstring expected;
};

class LongPathTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        here = Here();
        // The expectations below join the current folder as a drive's path.
        ASSERT_GE(here.size(), 3u);
        ASSERT_EQ(here.substr(1, 2), L":\\");
        drive = here.substr(0, 2);
    }

    std::wstring here;
    std::wstring drive;
};

TEST_F(LongPathTest, SystemPathIsThePrefixedFormOfTheNormalAbsolutePath)
{
    const std::wstring prefixedHere = L"\\\\?\\" + here;
    const std::wstring n(300, L'n');
    const Case cases[] = {
        {"drive root, backslash doubled as the walker writes it", L"C:\\\\", L"*.*",
         L"\\\\?\\C:\\*.*"},
        {"below a drive root, backslash doubled", L"C:\\\\Windows\\", L"*.*",
         L"\\\\?\\C:\\Windows\\*.*"},
        {"repeated separators fold", L"C:\\a\\\\\\b\\\\", L"", L"\\\\?\\C:\\a\\b\\"},
        {"..", L"C:\\a\\b\\..\\c", L"", L"\\\\?\\C:\\a\\c"},
        {".. never above the root", L"C:\\..\\..\\x", L"", L"\\\\?\\C:\\x"},
        {"closing ..", L"C:\\a\\b\\..", L"", L"\\\\?\\C:\\a"},
        {".", L"C:\\a\\.\\b\\.", L"", L"\\\\?\\C:\\a\\b"},
        {"the current folder", L".", L"", prefixedHere},
        {"empty with a mask: the current folder", L"", L"*.*", Below(prefixedHere, L"*.*")},
        {"\"...\" is a name", L"C:\\a\\...", L"", L"\\\\?\\C:\\a\\..."},
        {"relative, closing dot", L"foo.", L"", Below(prefixedHere, L"foo.")},
        {"relative, closing space", L"bar ", L"", Below(prefixedHere, L"bar ")},
        {"relative, device name", L"CON", L"", Below(prefixedHere, L"CON")},
        {"relative, device name with an extension", L"aux.txt", L"",
         Below(prefixedHere, L"aux.txt")},
        {"relative with ..", L"x\\..\\foo.\\y", L"", Below(prefixedHere, L"foo.\\y")},
        {"absolute, every such name kept", L"C:\\foo.\\bar \\CON\\aux.txt\\nul", L"",
         L"\\\\?\\C:\\foo.\\bar \\CON\\aux.txt\\nul"},
        {"drive-relative: that drive's current folder", drive + L"foo.", L"",
         Below(prefixedHere, L"foo.")},
        {"drive alone", drive, L"", prefixedHere},
        {"from the current drive's root", L"\\foo.", L"", L"\\\\?\\" + drive + L"\\foo."},
        {"\"/\" separators", L"C:/a//foo./", L"*.*", L"\\\\?\\C:\\a\\foo.\\*.*"},
        {"UNC", L"\\\\server\\share\\a\\foo.", L"", L"\\\\?\\UNC\\server\\share\\a\\foo."},
        {"UNC, .. never above the share", L"\\\\server\\share\\..\\..\\a", L"",
         L"\\\\?\\UNC\\server\\share\\a"},
        {"UNC share's root with a mask", L"\\\\server\\share\\", L"*.*",
         L"\\\\?\\UNC\\server\\share\\*.*"},
        {"UNC with \"/\"", L"//server/share/a", L"", L"\\\\?\\UNC\\server\\share\\a"},
        {"already prefixed: as it is", L"\\\\?\\C:\\a\\..\\foo.", L"", L"\\\\?\\C:\\a\\..\\foo."},
        {"already prefixed UNC", L"\\\\?\\UNC\\server\\share\\x\\", L"*.*",
         L"\\\\?\\UNC\\server\\share\\x\\*.*"},
        {"device form: as it is", L"\\\\.\\C:\\x", L"", L"\\\\.\\C:\\x"},
        {"past 260 characters", L"C:\\" + n + L"\\..\\" + n + L"\\foo.", L"",
         L"\\\\?\\C:\\" + n + L"\\foo."},
        {"the mask is not normalised", L"C:\\x\\", L"*.", L"\\\\?\\C:\\x\\*."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemPath(c.path, c.tail), c.expected);
    }
}

// What the user reads keeps the ordinary form.
TEST_F(LongPathTest, AbsolutePathIsOrdinaryAndKeepsEveryName)
{
    const Case cases[] = {
        {"relative, closing dot", L"foo.", L"", Below(here, L"foo.")},
        {"relative, device name", L".\\CON", L"", Below(here, L"CON")},
        {"separators", L"C:/x//foo./", L"", L"C:\\x\\foo.\\"},
        {"drive root", L"C:\\\\", L"", L"C:\\"},
        {"UNC", L"\\\\server\\\\share\\x\\..\\bar ", L"", L"\\\\server\\share\\bar "},
        {"already prefixed", L"\\\\?\\C:\\x.", L"", L"\\\\?\\C:\\x."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AbsolutePath(c.path), c.expected);
    }
}

} // namespace
