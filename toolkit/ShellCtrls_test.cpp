// The shell tree: the desktop root, its icons from the icon thread, and paths.
#include "toolkit/ShellCtrls.h"

#include "toolkit/shell/ShellNamespace.h"
#include "testsupport/ScratchFolder.h"
#include "toolkit/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class ShellTree : public Toolkit {
  protected:
    void SetUp() override
    {
        Toolkit::SetUp();
        tree = form->MakeComponent<TShellTreeView>(*form);
        tree->SetAlign(alClient);
        tree->OnChange = [this](TObject&, TTreeNode) {
            events.push_back(L"change " + tree->Path());
        };
        form->OnCreate = [this](TObject&) { events.push_back(L"create"); };
        form->FinishCreate();

        ASSERT_TRUE(scratch.Created());
        folder = scratch.Path();
        ASSERT_TRUE(scratch.AddFolder(L"inner"));
        ASSERT_TRUE(scratch.AddFile(L"file.txt", FILE_ATTRIBUTE_HIDDEN));
    }

    bool ImagesAttached() const
    {
        return TreeView_GetImageList(tree->Handle(), TVSIL_NORMAL) != nullptr;
    }

    TShellTreeView* tree = nullptr;
    std::vector<std::wstring> events;
    testsupport::ScratchFolder scratch{L"TestFileACL_tree"};
    std::filesystem::path folder;
};

TEST_F(ShellTree, BuildsTheDesktopRootAndSelectsItBeforeOnCreate)
{
    const TTreeNode root = tree->RootNode();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root.NextSibling()) << "one root";
    const ShellItem desktop = DesktopItem();
    EXPECT_EQ(root.Text(), desktop.DisplayName);
    EXPECT_TRUE(root.Selected());
    EXPECT_TRUE(root.Expanded());
    EXPECT_GT(root.Count(), 0);
    EXPECT_EQ(events, (std::vector<std::wstring>{L"change " + PathOf(&desktop), L"create"}));
    EXPECT_FALSE(::GetWindowLongPtrW(tree->Handle(), GWL_STYLE) & TVS_LINESATROOT);
    EXPECT_EQ(tree->Indent(), 19);
    // The image list comes from the icon thread once it is built.
    ASSERT_TRUE(PumpUntil([this] { return ImagesAttached(); }));
    EXPECT_EQ(TreeView_GetImageList(tree->Handle(), TVSIL_NORMAL), SystemSmallImageList());
}

TEST_F(ShellTree, ThePaintedItemsGetTheirSystemIcons)
{
    form->Show();
    const TTreeNode root = tree->RootNode();
    std::vector<TTreeNode> shown = {root};
    const TTreeNode first = root.FirstChild();
    ASSERT_TRUE(first);
    shown.push_back(first);
    const auto iconsArrived = [&] {
        return std::all_of(shown.begin(), shown.end(),
                           [](TTreeNode node) { return node.ImageIndex() != I_IMAGECALLBACK; });
    };
    ASSERT_TRUE(PumpUntil(iconsArrived)) << "icons still missing after 30 s";

    for (TTreeNode node : shown) {
        const ShellItem& item = *tree->ItemOf(node);
        SCOPED_TRACE(testing::Message() << "item " << node.Text());
        const ItemIcons expected = IconsOf(item.Pidl.get(), item.IsFolder);
        EXPECT_GE(expected.Icon, 0);
        EXPECT_EQ(node.ImageIndex(), expected.Icon);
        EXPECT_EQ(node.SelectedIndex(), expected.OpenIcon);
        EXPECT_EQ(item.IconIndex, expected.Icon) << "the item learns its icons too";
        EXPECT_EQ(item.OpenIconIndex, expected.OpenIcon);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShellTree, DestroyingTheTreeWhileIconsAreWaitedForIsSafe)
{
    form->Show();
    ASSERT_TRUE(PumpUntil([this] { return ImagesAttached(); }));
    ::UpdateWindow(tree->Handle()); // paints now: asks for the icons of the items on screen
    const HWND treeHandle = tree->Handle();
    form.reset();
    EXPECT_FALSE(::IsWindow(treeHandle));
    // Whatever the icon thread posted before it ended finds no window and no item.
    bool drained = false;
    const HWND probe = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    ::PostMessageW(probe, WM_NULL, 0, 0);
    MSG msg{};
    while (!drained && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        drained = msg.hwnd == probe;
        ::DispatchMessageW(&msg);
    }
    ::DestroyWindow(probe);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShellTree, SetPathExpandsTheChainListsFilesAndHiddenItemsAndSelects)
{
    events.clear();
    tree->SetPath(folder.wstring());
    EXPECT_EQ(tree->Path(), folder.wstring());
    EXPECT_EQ(events, std::vector<std::wstring>{L"change " + folder.wstring()});
    const TTreeNode selected = tree->Selected();
    for (TTreeNode up = selected.Parent(); up; up = up.Parent())
        EXPECT_TRUE(up.Expanded()) << "the chain above the item is open";

    selected.Expand(); // lists the children as a click on the button does
    auto names = ChildNames(selected);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << "a folder and a hidden file";
    EXPECT_EQ(names[1], L"inner");
    EXPECT_EQ(names[0].rfind(L"file", 0), 0u);
    selected.Collapse();
    selected.Expand(); // the expansion's reset removes the children; they are listed again
    auto again = ChildNames(selected);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, names);

    tree->SetPath((folder / L"inner").wstring());
    EXPECT_EQ(tree->Path(), (folder / L"inner").wstring());
    EXPECT_TRUE(tree->Selected().HasChildren()) << "a folder has a button until listed";
    tree->Selected().Expand();
    EXPECT_FALSE(tree->Selected().HasChildren()) << "an empty folder loses its button once listed";

    EXPECT_ANY_THROW(tree->SetPath((folder / L"missing").wstring()));
    EXPECT_EQ(tree->Path(), (folder / L"inner").wstring()) << "a failed SetPath changes nothing";
}

TEST_F(ShellTree, TheNumpadStarExpandsNothing)
{
    ASSERT_TRUE(scratch.AddFolder(L"outer\\middle\\deep"));
    form->Show();
    tree->SetPath(folder.wstring());
    ExpectNumpadStarDoesNothing(*tree, tree->Selected());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShellTree, ARightClickSelectsTheItemUnderTheMouse)
{
    tree->SetPath(folder.wstring());
    tree->Selected().Expand();
    const TTreeNode target = tree->Selected().FirstChild();
    ASSERT_TRUE(target);
    RightClick(*tree, target);
    EXPECT_EQ(tree->Selected(), target);
}

TEST_F(ShellTree, FindPathFindsANodeWithoutExpandingOrSelecting)
{
    events.clear();
    const TTreeNode found = tree->FindPath(folder.wstring());
    ASSERT_TRUE(found);
    EXPECT_EQ(tree->ItemOf(found)->ParsingName, folder.wstring());
    EXPECT_FALSE(found.Parent().Expanded());
    EXPECT_EQ(tree->Selected(), tree->RootNode());
    EXPECT_TRUE(events.empty()) << "no change of the selection";
    EXPECT_FALSE(tree->FindPath((folder / L"missing").wstring()));
    EXPECT_FALSE(tree->FindPath(L"Q:\\not\\a\\drive"));
}

TEST_F(ShellTree, ChildNamedComparesNamesAsTheFileSystemDoes)
{
    const TTreeNode parent = tree->FindPath(folder.wstring());
    ASSERT_TRUE(parent);
    const struct {
        const wchar_t* Name;
        const wchar_t* Found; // the child's name on the disk; none: no child
    } cases[] = {
        {L"inner", L"inner"},       {L"INNER", L"inner"}, {L"Inner", L"inner"},
        {L"FILE.TXT", L"file.txt"}, // files and hidden items too
        {L"inne", nullptr},         {L"inner ", nullptr}, {L"missing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Name)));
        const TTreeNode child = tree->ChildNamed(parent, c.Name);
        if (!c.Found) {
            EXPECT_FALSE(child);
            continue;
        }
        ASSERT_TRUE(child);
        EXPECT_EQ(child.Parent(), parent);
        EXPECT_EQ(tree->ItemOf(child)->ParsingName, (folder / c.Found).wstring());
    }
    EXPECT_EQ(tree->Selected(), tree->RootNode()) << "nothing selected on the way";
}

TEST_F(ShellTree, ChildNamedSeesWhatChangedOnTheDiskSinceTheListing)
{
    const TTreeNode parent = tree->FindPath(folder.wstring());
    ASSERT_TRUE(parent);
    ASSERT_TRUE(tree->ChildNamed(parent, L"inner")); // the folder is listed now
    ASSERT_TRUE(scratch.AddFolder(L"later"));
    ASSERT_TRUE(::RemoveDirectoryW(scratch.PathOf(L"inner").c_str()));

    const TTreeNode later = tree->ChildNamed(parent, L"later");
    ASSERT_TRUE(later) << "a folder made after the listing";
    EXPECT_EQ(tree->ItemOf(later)->ParsingName, scratch.PathOf(L"later"));
    EXPECT_FALSE(tree->ChildNamed(parent, L"inner")) << "a folder removed after the listing";
    auto names = ChildNames(parent);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], L"later") << "the tree shows the folder as it is";
}

} // namespace
