// The scratch folder: fresh for each object, named by ScratchName, removed with everything
// below it, read-only entries and paths past the classic limit included.
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScratchFolder;

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(ScratchFolder, EachObjectHasAFreshFolderRemovedWithAllBelowIt)
{
    std::wstring path;
    std::wstring deep;
    {
        const ScratchFolder first(L"testsupport_test");
        const ScratchFolder second(L"testsupport_test");
        ASSERT_TRUE(first.Created());
        ASSERT_TRUE(second.Created());
        EXPECT_NE(first.Path(), second.Path());
        const std::wstring process = std::to_wstring(::GetCurrentProcessId());
        EXPECT_EQ(first.Path().find(testsupport::TempFolder() + L"\\" +
                                    std::wstring(testsupport::ScratchPrefix) + process + L"-"),
                  0u);
        EXPECT_TRUE(first.Path().ends_with(L"-testsupport_test"));

        ASSERT_TRUE(first.AddFolder(L"a\\b"));
        ASSERT_TRUE(first.AddFile(L"a\\b\\read-only.txt", FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(first.AddFolder(L"locked"));
        ASSERT_TRUE(first.AddFile(L"locked\\hidden.txt", FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(::SetFileAttributesW(first.PathOf(L"locked").c_str(), FILE_ATTRIBUTE_READONLY));
        // Past the classic limit, which only the "\\?\" form reaches on Windows.
        deep = first.Path();
        for (wchar_t letter : {L'x', L'y', L'z'}) {
            deep += L"\\" + std::wstring(100, letter);
            ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr))
                << ::GetLastError();
        }
        ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
        path = first.Path();
        EXPECT_TRUE(Exists(first.PathOf(L"a\\b\\read-only.txt")));
    }
    EXPECT_FALSE(Exists(deep));
    EXPECT_FALSE(Exists(path + L"\\locked"));
    EXPECT_FALSE(Exists(path));
}

} // namespace
