#include "toolkit/shell/ShellNamespace.h"
#include "toolkit/shell/TestSupport.h"

#include "security/acl2.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ScratchFolder;

// Whether some character of text has no place in the system's 8-bit code page.
bool OutsideCodePage(const std::wstring& text)
{
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr,
                        &usedDefault);
    return usedDefault != FALSE;
}

const ShellItem* FindSame(const std::vector<ShellItem>& items, const ShellItem& wanted)
{
    for (const ShellItem& item : items)
        if (SameItem(item, wanted))
            return &item;
    return nullptr;
}

constexpr const wchar_t* MyComputer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

class ShellNamespaceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(com_.Result()); }

    ComApartment com_;
};

TEST_F(ShellNamespaceTest, DesktopListsItsChildrenWithSystemIcons)
{
    const ShellItem desktop = DesktopItem();
    ASSERT_TRUE(desktop.Pidl);
    EXPECT_TRUE(ILIsEmpty(desktop.Pidl.get()));
    EXPECT_TRUE(desktop.IsFolder);
    EXPECT_FALSE(desktop.DisplayName.empty());

    const std::vector<ShellItem> children = ChildrenOf(desktop);
    ASSERT_FALSE(children.empty());

    const HIMAGELIST images = SystemSmallImageList();
    ASSERT_NE(images, nullptr);
    int width = 0, height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(images, &width, &height));
    EXPECT_EQ(width, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(height, GetSystemMetrics(SM_CYSMICON));

    const int imageCount = ImageList_GetImageCount(images);
    std::vector<const ShellItem*> items = {&desktop};
    for (const ShellItem& child : children)
        items.push_back(&child);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i << " (0 is the desktop)");
        EXPECT_TRUE(items[i]->Pidl);
        EXPECT_FALSE(items[i]->DisplayName.empty());
        EXPECT_FALSE(items[i]->ParsingName.empty());
        EXPECT_GE(items[i]->IconIndex, 0);
        EXPECT_LT(items[i]->IconIndex, imageCount);
        EXPECT_GE(items[i]->OpenIconIndex, 0);
        EXPECT_LT(items[i]->OpenIconIndex, imageCount);
    }
}

// A folder with a subfolder, a hidden system subfolder (as a browser's "Low" cache folder
// sits below one), a file and a hidden file.
class ScratchChildrenTest : public ShellNamespaceTest {
  protected:
    void SetUp() override
    {
        ShellNamespaceTest::SetUp();
        ASSERT_TRUE(scratch_.Created());
        ASSERT_TRUE(scratch_.AddFolder(L"zeta"));
        ASSERT_TRUE(scratch_.AddFolder(L"Low"));
        const DWORD hiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        ASSERT_TRUE(SetFileAttributesW(scratch_.PathOf(L"Low").c_str(), hiddenSystem));
        ASSERT_EQ(GetFileAttributesW(scratch_.PathOf(L"Low").c_str()) & hiddenSystem, hiddenSystem)
            << "the file system keeps no hidden or system flag";
        ASSERT_TRUE(scratch_.AddFile(L"alpha.txt"));
        ASSERT_TRUE(scratch_.AddFile(L"Beta.txt", FILE_ATTRIBUTE_HIDDEN));
        const DWORD attributes = GetFileAttributesW(scratch_.PathOf(L"Beta.txt").c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        ASSERT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "the file system keeps no hidden flag";
    }

    ScratchFolder scratch_{L"ShellNamespaceTest"};
};

TEST_F(ScratchChildrenTest, ListsFoldersFilesHiddenAndSystemItemsInTheShellsOrder)
{
    const ShellItem folder = ItemFromPath(scratch_.Path());
    EXPECT_TRUE(folder.IsFolder);
    EXPECT_TRUE(folder.HasSubFolders);

    // Folders first, then files by name regardless of case, as the shell shows them.
    struct Expected {
        const wchar_t* name;
        bool isFolder;
    };
    const Expected expected[] = {
        {L"Low", true}, {L"zeta", true}, {L"alpha.txt", false}, {L"Beta.txt", false}};

    const std::vector<ShellItem> children = ChildrenOf(folder);
    ASSERT_EQ(children.size(), std::size(expected));
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "child " << i);
        EXPECT_EQ(PathOf(&children[i]), scratch_.PathOf(expected[i].name));
        EXPECT_EQ(children[i].IsFolder, expected[i].isFolder);
        EXPECT_TRUE(ChildrenOf(children[i]).empty());
    }
}

TEST_F(ScratchChildrenTest, PathOfGivesParsingNameOrDisplayNameOfVirtualItems)
{
    wchar_t desktopFolder[MAX_PATH];
    ASSERT_HRESULT_SUCCEEDED(
        SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktopFolder));
    const ShellItem computer = ItemFromPath(MyComputer);
    ASSERT_TRUE(computer.ParsingName.starts_with(L"::{"));
    ASSERT_FALSE(computer.DisplayName.empty());
    ASSERT_FALSE(computer.DisplayName.starts_with(L"::{"));

    const ShellItem desktop = DesktopItem();
    const ShellItem folder = ItemFromPath(scratch_.Path());
    const ShellItem file = ItemFromPath(scratch_.PathOf(L"alpha.txt"));
    struct Case {
        const char* what;
        const ShellItem* item;
        std::wstring path;
    };
    const Case cases[] = {
        {"folder", &folder, scratch_.Path()},
        {"file", &file, scratch_.PathOf(L"alpha.txt")},
        {"desktop", &desktop, desktopFolder},
        {"virtual item", &computer, computer.DisplayName},
        {"nothing", nullptr, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PathOf(c.item), c.path);
    }
}

TEST_F(ScratchChildrenTest, AncestorsLeadFromTheDesktopToTheItem)
{
    const ShellItem file = ItemFromPath(scratch_.PathOf(L"alpha.txt"));
    const std::vector<ShellItem> chain = AncestorsOf(file);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_TRUE(ILIsEmpty(chain.front().Pidl.get()));
    EXPECT_EQ(PathOf(&chain.back()), scratch_.Path());

    // Each item is found among the children of the one before it, as a tree expands them.
    for (size_t i = 0; i < chain.size(); ++i) {
        const ShellItem& next = i + 1 < chain.size() ? chain[i + 1] : file;
        SCOPED_TRACE(testing::Message() << "level " << i);
        const std::vector<ShellItem> children = ChildrenOf(chain[i]);
        const ShellItem* found = FindSame(children, next);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(PathOf(found), PathOf(&next));
    }

    EXPECT_FALSE(SameItem(file, chain.back()));
    EXPECT_TRUE(AncestorsOf(chain.front()).empty());
}

TEST_F(ScratchChildrenTest, UnknownPathRaises)
{
    EXPECT_THROW(ItemFromPath(scratch_.PathOf(L"missing\\nowhere.txt")), Exception);
}

TEST_F(ShellNamespaceTest, NamesOutsideTheCodePageSurvive)
{
    const std::wstring folderName = L"Scratch-\u0416\u4E2D\u0101";
    const std::wstring fileName = L"\u03A9\u0416\u4E2D.txt";
    ASSERT_TRUE(OutsideCodePage(folderName));
    ASSERT_TRUE(OutsideCodePage(fileName));
    const ScratchFolder scratch(folderName);
    ASSERT_TRUE(scratch.Created());
    ASSERT_TRUE(scratch.AddFile(fileName));

    const ShellItem folder = ItemFromPath(scratch.Path());
    EXPECT_EQ(PathOf(&folder), scratch.Path());
    const std::vector<ShellItem> children = ChildrenOf(folder);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(PathOf(&children[0]), scratch.PathOf(fileName));
    EXPECT_NE(children[0].DisplayName.find(L"\u03A9\u0416\u4E2D"), std::wstring::npos);
}

} // namespace
