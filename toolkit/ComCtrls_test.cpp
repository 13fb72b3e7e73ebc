// The common controls: pages, trees, lists, the status bar, the progress bar and image
// lists.
#include "toolkit/ComCtrls.h"

#include "toolkit/res/TestResources.h"
#include "toolkit/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST_F(Toolkit, PageControlShowsOnlyTheActivePage)
{
    TPageControl* pages = form->MakeComponent<TPageControl>(*form);
    pages->SetAlign(alClient);
    TTabSheet* first = form->MakeComponent<TTabSheet>(*pages);
    first->SetCaption(L"Fichiers");
    TTabSheet* second = form->MakeComponent<TTabSheet>(*pages);
    second->SetCaption(L"Registre");
    int changes = 0;
    pages->OnChange = [&](TObject&) { ++changes; };
    form->FinishCreate();

    EXPECT_EQ(pages->ActivePageIndex(), 0);
    EXPECT_EQ(second->PageIndex(), 1);
    EXPECT_TRUE(::IsWindowVisible(first->Handle()) || !::IsWindowVisible(form->Handle()));
    EXPECT_TRUE(::GetWindowLongPtrW(first->Handle(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(::GetWindowLongPtrW(second->Handle(), GWL_STYLE) & WS_VISIBLE);
    const RECT display = pages->AlignRect();
    EXPECT_GT(display.top, 0) << "below the tabs";
    EXPECT_EQ(Describe(first->BoundsRect()), Describe(display));
    EXPECT_EQ(Describe(second->BoundsRect()), Describe(display)) << "hidden pages are placed too";

    TabCtrl_SetCurFocus(pages->Handle(), 1); // as a click on the tab does
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(::GetWindowLongPtrW(first->Handle(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(::GetWindowLongPtrW(second->Handle(), GWL_STYLE) & WS_VISIBLE);
}

TEST_F(Toolkit, TreeViewRaisesChangeAndLetsExpandingRefuse)
{
    TTreeView* tree = form->MakeComponent<TTreeView>(*form);
    tree->SetAlign(alClient);
    form->FinishCreate();
    const TTreeNode a = tree->AddChild(TTreeNode(), L"a", 0, 1);
    tree->AddChild(a, L"", 0, 0);
    const TTreeNode b = tree->AddChild(TTreeNode(), L"b", 0, 1);
    tree->AddChild(b, L"", 0, 0);

    std::vector<std::wstring> changes;
    tree->OnChange = [&](TObject& sender, TTreeNode node) {
        EXPECT_EQ(&sender, tree);
        changes.push_back(node ? node.Text() : L"<none>");
    };
    tree->Select(b);
    tree->Select(TTreeNode());
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"b", L"<none>"}));

    int expansions = 0;
    tree->OnExpanding = [&](TObject&, TTreeNode node, bool& allow) {
        ++expansions;
        if (node == a) {
            allow = false;
            throw std::runtime_error("cannot list");
        }
    };
    a.Expand();
    EXPECT_FALSE(a.Expanded()) << "refused, and the failure reported";
    EXPECT_EQ(errors, std::vector<std::wstring>{L"cannot list."});
    b.Expand();
    EXPECT_TRUE(b.Expanded());
    b.Collapse();
    b.Expand();
    EXPECT_EQ(expansions, 3) << "every expansion asks, not only the first";

    b.DeleteChildren();
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(tree->RootCount(), 2);
}

TEST_F(Toolkit, ListViewRowsAreBuiltCellByCell)
{
    TListView* list = form->MakeComponent<TListView>(*form);
    list->AddColumn(L"Account", 150);
    list->AddColumn(L"Masque", 100);
    form->FinishCreate();
    EXPECT_EQ(list->ColumnCount(), 2);
    EXPECT_EQ(list->ColumnCaption(1), L"Masque");
    EXPECT_EQ(list->ColumnWidth(0), 150);

    const int first = list->AddItem();
    EXPECT_EQ(list->Caption(first), L"") << "a new row is empty";
    list->SetCaption(first, L"SYSTEM");
    list->SetSubItem(first, 0, L"001F01FF");
    const int second = list->AddItem();
    EXPECT_EQ(second, 1) << "rows are appended";
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Caption(0), L"SYSTEM");
    EXPECT_EQ(list->SubItem(0, 0), L"001F01FF");
    EXPECT_EQ(list->SubItem(1, 0), L"");
    for (int rows : {2, 1, 0}) {
        list->Clear();
        for (int i = 0; i < rows; ++i)
            list->AddItem();
        ASSERT_EQ(list->Count(), rows);
        list->Clear();
        EXPECT_EQ(list->Count(), 0) << "a list of " << rows << " rows cleared";
    }
}

TEST_F(Toolkit, AListFitsItsColumnsToTheirTextsAndTellsTheSizeThatShowsThemWhole)
{
    TListView* list = form->MakeComponent<TListView>(*form);
    list->AddColumn(L"Un en-t\u00eate plus long que ses cellules", 20);
    list->AddColumn(L"Court", 20);
    list->AddColumn(L"Vide", 300);
    form->FinishCreate();
    form->Show();
    const auto textWidth = [&](const std::wstring& text) {
        return static_cast<int>(::SendMessageW(list->Handle(), LVM_GETSTRINGWIDTHW, 0,
                                               reinterpret_cast<LPARAM>(text.c_str())));
    };
    const std::wstring cells[] = {L"a", L"une cellule bien plus longue que son en-t\u00eate", L"b",
                                  L"c"};
    for (int row = 0; row < 2; ++row) {
        list->AddItem();
        list->SetCaption(row, cells[2 * row]);
        list->SetSubItem(row, 0, cells[2 * row + 1]);
    }
    for (int column = 0; column < list->ColumnCount(); ++column)
        list->FitColumn(column);
    // Each column holds its caption and every cell with a margin on either side, at any
    // density; none is much wider than the widest of them needs.
    const auto expectFitted = [&] {
        const int captionSpare = 6 * SystemMetricForDpi(SM_CXEDGE, form->Dpi());
        EXPECT_GE(list->ColumnWidth(0), textWidth(list->ColumnCaption(0)) + captionSpare)
            << "the caption decides";
        EXPECT_GE(list->ColumnWidth(1), textWidth(cells[1]) + form->Scale(12)) << "a cell decides";
        EXPECT_LT(list->ColumnWidth(1), textWidth(cells[1]) + form->Scale(36));
        EXPECT_GE(list->ColumnWidth(2), textWidth(L"Vide") + captionSpare) << "an empty column";
        EXPECT_LT(list->ColumnWidth(2), form->Scale(300)) << "narrowed to its caption";
    };
    expectFitted();
    list->SetColumnWidth(2, 77);
    EXPECT_EQ(list->ColumnWidth(2), 77);
    list->FitColumn(2);
    {
        SCOPED_TRACE("twice the density");
        const UINT start = form->Dpi();
        RECT window{};
        ::GetWindowRect(form->Handle(), &window);
        ::SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(2 * start, 2 * start),
                       reinterpret_cast<LPARAM>(&window));
        for (int column = 0; column < list->ColumnCount(); ++column)
            list->FitColumn(column);
        expectFitted();
        ::SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(start, start),
                       reinterpret_cast<LPARAM>(&window));
        for (int column = 0; column < list->ColumnCount(); ++column)
            list->FitColumn(column);
    }

    // Made that size, the list shows every column and row without a scroll bar; a pixel less
    // either way, and a bar comes.
    RECT row{};
    ASSERT_TRUE(ListView_GetItemRect(list->Handle(), 0, &row, LVIR_BOUNDS));
    EXPECT_EQ(list->HeightForRows(3) - list->HeightForRows(2), row.bottom - row.top);
    const int width = list->WidthForColumns();
    const int height = list->HeightForRows(2);
    const struct {
        const char* Name;
        int Width, Height;
        LONG_PTR Bars;
    } sizes[] = {
        {"whole", width, height, 0},
        {"a pixel too narrow", width - 1, height, WS_HSCROLL},
        {"a pixel too low", width, height - 1, WS_VSCROLL},
        // A list that shows both bars may keep them at the exact size, each bar taking the
        // room the other needs: larger first, it shows none, then none at the exact size.
        {"larger", width + 100, height + 100, 0},
        {"whole again", width, height, 0},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.Name);
        list->SetBounds(0, 0, size.Width, size.Height);
        const LONG_PTR style = ::GetWindowLongPtrW(list->Handle(), GWL_STYLE);
        EXPECT_EQ(style & size.Bars, size.Bars);
        if (size.Bars == 0) {
            EXPECT_FALSE(style & (WS_HSCROLL | WS_VSCROLL));
        }
        // The bars shown do not count.
        EXPECT_EQ(list->WidthForColumns(), width);
        EXPECT_EQ(list->HeightForRows(2), height);
    }
}

TEST_F(Toolkit, StatusBarProgressBarAndImageList)
{
    TStatusBar* status = form->MakeComponent<TStatusBar>(*form);
    status->AddPanel(500);
    TProgressBar* progress = form->MakeComponent<TProgressBar>(*form);
    progress->SetAlign(alClient);
    progress->SetMin(0);
    progress->SetMax(100);
    progress->SetStep(100);
    TImageList* images = form->MakeComponent<TImageList>(16, 16);
    form->FinishCreate();

    EXPECT_EQ(status->Align(), alBottom);
    EXPECT_EQ(status->Height(), 19);
    int edges[2] = {};
    EXPECT_EQ(::SendMessageW(status->Handle(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 1);
    EXPECT_EQ(edges[0], 500);
    status->AddPanel(PanelToRightEdge);
    EXPECT_EQ(::SendMessageW(status->Handle(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 2);
    EXPECT_EQ(edges[0], 500);
    RECT bar{};
    ::GetClientRect(status->Handle(), &bar);
    EXPECT_EQ(edges[1], std::max<int>(bar.right, 500)) << "the last panel reaches the right edge";
    form->SetBounds(0, 0, 900, 300);
    ::GetClientRect(status->Handle(), &bar);
    ASSERT_GT(bar.right, 500);
    ::SendMessageW(status->Handle(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges));
    EXPECT_EQ(edges[1], bar.right) << "and follows it when the window is made wider";
    status->SetPanelText(0, L"Termin\u00e9");
    EXPECT_EQ(status->PanelText(0), L"Termin\u00e9");

    EXPECT_EQ(progress->Min(), 0);
    EXPECT_EQ(progress->Max(), 100);
    EXPECT_EQ(progress->Step(), 100);
    progress->StepIt();
    EXPECT_EQ(progress->Position(), 100);

    EXPECT_EQ(images->AddIcon(IDI_TEST_RED), 0);
    EXPECT_EQ(images->AddIcon(IDI_TEST_BLUE), 1);
    EXPECT_EQ(images->Count(), 2);
    int width = 0, height = 0;
    ASSERT_TRUE(::ImageList_GetIconSize(images->Handle(), &width, &height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
}

TEST_F(Toolkit, TreeViewExpandingAndItsRefusal)
{
    TTreeView* tree = ShownTree();
    const TTreeNode a = tree->AddChild(TTreeNode(), L"a", 0, 1);
    tree->AddChild(a, L"a1", 0, 0);
    const TTreeNode b = tree->AddChild(TTreeNode(), L"b", 0, 1);
    tree->AddChild(b, L"b1", 0, 0);
    int asked = 0;
    std::function<void(TTreeNode, bool&)> handler;
    tree->OnExpanding = [&](TObject&, TTreeNode node, bool& allow) {
        ++asked;
        handler(node, allow);
    };

    const struct {
        const char* Name;
        std::function<void(TTreeNode, bool&)> Handler;
        int Children; // of a, after the refusal
    } refusals[] = {
        {"refused as it is", [](TTreeNode, bool& allow) { allow = false; }, 1},
        {"children listed again, then refused",
         [&](TTreeNode node, bool& allow) {
             node.DeleteChildren();
             tree->AddChild(node, L"again", 0, 0);
             allow = false;
         },
         1},
        {"children removed, then refused",
         [](TTreeNode node, bool& allow) {
             node.DeleteChildren();
             allow = false;
         },
         0},
    };
    for (const auto& r : refusals) {
        handler = r.Handler;
        a.Expand();
        EXPECT_FALSE(a.Expanded()) << r.Name;
        EXPECT_TRUE(a.HasChildren()) << r.Name << ": the expand button stays";
        EXPECT_EQ(a.Count(), r.Children) << r.Name;
    }

    handler = [](TTreeNode node, bool&) { node.DeleteChildren(); };
    tree->AddChild(a, L"a1", 0, 0);
    a.Expand();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_FALSE(a.HasChildren()) << "allowed but left empty: the expand button goes";

    handler = [](TTreeNode, bool&) {};
    asked = 0;
    b.Expand();
    ASSERT_TRUE(b.Expanded());
    b.Collapse();
    EXPECT_FALSE(b.Expanded());
    EXPECT_EQ(asked, 1) << "collapsing asks nobody";
}

// A node expanded before is not told of again by the control's TVM_EXPAND: Expand asks the
// handler itself, once, with the children in place, and honours its answer as the control does.
TEST_F(Toolkit, ExpandingANodeExpandedBeforeAsksItsHandlerOnceAndHonoursItsAnswer)
{
    TTreeView* tree = ShownTree();
    int asked = 0;
    std::function<void(TTreeNode, bool&)> handler;
    tree->OnExpanding = [&](TObject&, TTreeNode node, bool& allow) {
        ++asked;
        if (handler)
            handler(node, allow);
    };
    const struct {
        const char* Name;
        std::function<void(TTreeNode, bool&)> Handler;
        bool Expanded;
        std::vector<std::wstring> Children;
        std::vector<std::wstring> Errors;
    } cases[] = {
        {"allowed as it is", {}, true, {L"old"}, {}},
        {"a child added",
         [&](TTreeNode node, bool&) { tree->AddChild(node, L"new", 0, 0); },
         true,
         {L"old", L"new"},
         {}},
        {"refused", [](TTreeNode, bool& allow) { allow = false; }, false, {L"old"}, {}},
        {"raising",
         [](TTreeNode, bool& allow) {
             allow = false;
             throw std::runtime_error("cannot list");
         },
         false,
         {L"old"},
         {L"cannot list."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTreeNode node = tree->AddChild(TTreeNode(), L"key", 0, 0);
        tree->AddChild(node, L"old", 0, 0);
        handler = nullptr;
        node.Expand();
        node.Collapse();
        ASSERT_TRUE(node.ExpandedOnce());
        handler = c.Handler;
        asked = 0;
        errors.clear();

        node.Expand();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(node.Expanded(), c.Expanded);
        EXPECT_EQ(ChildNames(node), c.Children);
        EXPECT_EQ(errors, c.Errors);
        tree->Clear();
    }
}

// Whether the tree shows the node: it lies in no collapsed node.
bool Shown(TTreeNode node)
{
    for (TTreeNode up = node.Parent(); up; up = up.Parent()) {
        if (!up.Expanded())
            return false;
    }
    return true;
}

TEST_F(Toolkit, DeleteChildrenKeepsTheNodeAsItWas)
{
    TTreeView* tree = ShownTree();
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "expanded" : "collapsed");
        const TTreeNode node = tree->AddChild(TTreeNode(), L"key", 0, 0);
        for (const wchar_t* name : {L"old1", L"old2", L"old3"})
            tree->AddChild(tree->AddChild(node, name, 0, 0), L"", 0, 0);
        const TTreeNode sibling = tree->AddChild(TTreeNode(), L"sibling", 0, 0);
        tree->AddChild(sibling, L"", 0, 0);
        if (expanded)
            node.Expand();

        node.DeleteChildren();
        EXPECT_EQ(node.Count(), 0);
        EXPECT_EQ(tree->FirstRoot(), node) << "the node stays";
        EXPECT_EQ(node.Expanded(), expanded);
        EXPECT_EQ(sibling.Count(), 1);
        const TTreeNode added = tree->AddChild(node, L"new", 0, 0);
        EXPECT_EQ(Shown(added), expanded) << "a child added now shows as it would have";
        tree->Clear();
    }
}

// A node's value goes with it, however it is deleted: the control may hand its handle to a
// node added later, which must start with no value.
TEST_F(Toolkit, ADeletedNodesValueGoesWithItAndANodeGivenItsHandleStartsWithNone)
{
    TTreeView* tree = ShownTree();
    const struct {
        const char* Case;
        void (*Remove)(TTreeView& tree, TTreeNode parent, TTreeNode child);
        bool OthersStay; // the node beside them keeps its value
    } ways[] = {
        {"the node itself", [](TTreeView&, TTreeNode, TTreeNode child) { child.Delete(); }, true},
        {"its parent's children",
         [](TTreeView&, TTreeNode parent, TTreeNode) { parent.DeleteChildren(); }, true},
        {"with its parent", [](TTreeView&, TTreeNode parent, TTreeNode) { parent.Delete(); }, true},
        {"the whole tree", [](TTreeView& tree, TTreeNode, TTreeNode) { tree.Clear(); }, false},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Case);
        const TTreeNode keep = tree->AddChild(TTreeNode(), L"kept", 0, 0);
        tree->SetNodeValue(keep, L"kept value");
        const TTreeNode parent = tree->AddChild(TTreeNode(), L"parent", 0, 0);
        tree->SetNodeValue(parent, L"parent value");
        const TTreeNode child = tree->AddChild(parent, L"child", 0, 0);
        tree->SetNodeValue(child, L"child value");

        way.Remove(*tree, parent, child);

        EXPECT_EQ(tree->NodeValue(child), L"");
        // Nodes added now, some of which the control may give a deleted node's handle (Wine's
        // does).
        for (int i = 0; i < 8; ++i) {
            const TTreeNode added = tree->AddChild(TTreeNode(), L"new", 0, 0);
            EXPECT_EQ(tree->NodeValue(added), L"") << "node " << i;
        }
        EXPECT_EQ(tree->NodeValue(keep), way.OthersStay ? L"kept value" : L"");
        tree->Clear();
    }
}

TEST_F(Toolkit, DeleteChildrenInOnExpandingLeavesTheNewChildrenShown)
{
    TTreeView* tree = ShownTree();
    tree->SetFocus();
    // As the main window lists a key: the children of the last listing and their
    // placeholders go, and this expansion's come, numbered after it.
    int asked = 0;
    const auto listed = [&](int expansion) {
        const std::wstring prefix = std::to_wstring(expansion) + L".";
        return std::vector<std::wstring>{prefix + L"1", prefix + L"2"};
    };
    tree->OnExpanding = [&](TObject&, TTreeNode node, bool&) {
        ++asked;
        tree->BeginUpdate();
        node.DeleteChildren();
        for (const std::wstring& name : listed(asked))
            tree->AddChild(tree->AddChild(node, name, 0, 0), L"", 0, 0);
        tree->EndUpdate();
    };
    const struct {
        const char* Name;
        bool ExpandedBefore; // and collapsed by the user
        std::function<void(TTreeNode)> Expand;
    } cases[] = {
        {"never expanded, the right arrow", false, [](TTreeNode) { Press(VK_RIGHT); }},
        {"expanded before, the right arrow", true, [](TTreeNode) { Press(VK_RIGHT); }},
        {"expanded before, Expand", true, [](TTreeNode node) { node.Expand(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        asked = 0;
        const TTreeNode node = tree->AddChild(TTreeNode(), L"key", 0, 0);
        for (const wchar_t* name : {L"old1", L"old2", L"old3"})
            tree->AddChild(tree->AddChild(node, name, 0, 0), L"", 0, 0);
        tree->Select(node);
        if (c.ExpandedBefore) {
            Press(VK_RIGHT);
            ASSERT_TRUE(node.Expanded());
            Press(VK_LEFT);
            ASSERT_FALSE(node.Expanded());
        }

        c.Expand(node);
        EXPECT_EQ(ChildNames(node), listed(asked)) << "exactly this expansion's children";
        EXPECT_EQ(asked, c.ExpandedBefore ? 2 : 1);
        EXPECT_TRUE(node.Expanded());
        for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling()) {
            RECT r{};
            EXPECT_TRUE(TreeView_GetItemRect(tree->Handle(), child.ItemId(), &r, TRUE))
                << "shown: " << testing::PrintToString(child.Text());
            EXPECT_FALSE(child.Expanded());
        }
        tree->Clear();
    }
}

TEST_F(Toolkit, TheNumpadStarExpandsNothingInATree)
{
    TTreeView* tree = ShownTree();
    const TTreeNode node = tree->AddChild(TTreeNode(), L"a", 0, 0);
    for (const wchar_t* name : {L"a1", L"a2"})
        tree->AddChild(tree->AddChild(node, name, 0, 0), L"deep", 0, 0);
    // A caption that a typed '*' would select, as HKEY_CLASSES_ROOT\* is.
    tree->AddChild(TTreeNode(), L"*", 0, 0);
    ExpectNumpadStarDoesNothing(*tree, node);
}

TEST_F(Toolkit, TreeViewUpdatesTurnRedrawOffOnceAndBackOn)
{
    TTreeView* tree = ShownTree();
    const auto isSetRedraw = [](UINT msg, LPARAM) { return msg == WM_SETREDRAW; };
    for (int depth : {1, 3}) {
        SCOPED_TRACE(testing::Message() << depth << " nested updates");
        MessageLog redraws(*tree, isSetRedraw);
        for (int i = 0; i < depth; ++i)
            tree->BeginUpdate();
        tree->AddChild(TTreeNode(), L"item", 0, 0);
        for (int i = 0; i < depth; ++i)
            tree->EndUpdate();
        EXPECT_EQ(redraws.Seen(), (std::vector<WPARAM>{FALSE, TRUE}));
    }
    MessageLog redraws(*tree, isSetRedraw);
    tree->EndUpdate();
    EXPECT_TRUE(redraws.Seen().empty()) << "an EndUpdate without its BeginUpdate does nothing";
}

TEST_F(Toolkit, ARightClickSelectsInATreeThatAsksForIt)
{
    TTreeView* tree = form->MakeComponent<TTreeView>(*form);
    tree->SetAlign(alClient);
    form->FinishCreate();
    const TTreeNode a = tree->AddChild(TTreeNode(), L"a", 0, 0);
    const TTreeNode b = tree->AddChild(TTreeNode(), L"b", 0, 0);
    tree->Select(a);
    EXPECT_FALSE(tree->RightClickSelect()) << "off unless asked for";
    ASSERT_TRUE(RightClick(*tree, b));
    EXPECT_EQ(tree->Selected(), a);
    tree->SetRightClickSelect(true);
    ASSERT_TRUE(RightClick(*tree, b));
    EXPECT_EQ(tree->Selected(), b);
}

TEST_F(Toolkit, ListViewRowImagesSelectionAndInfoTips)
{
    TListView* list = form->MakeComponent<TListView>(*form);
    list->AddColumn(L"Account", 150);
    TImageList* images = form->MakeComponent<TImageList>(16, 16);
    images->AddIcon(IDI_TEST_RED);
    images->AddIcon(IDI_TEST_BLUE);
    form->FinishCreate();
    list->SetSmallImages(images);
    EXPECT_EQ(ListView_GetImageList(list->Handle(), LVSIL_SMALL), images->Handle());
    for (int i = 0; i < 4; ++i)
        list->SetCaption(list->AddItem(), L"row " + std::to_wstring(i));
    list->SetItemImage(1, 1);
    list->SetItemImage(2, 0);
    EXPECT_EQ(list->ItemImage(1), 1);
    EXPECT_EQ(list->ItemImage(2), 0);
    EXPECT_EQ(list->Caption(1), L"row 1") << "the image leaves the caption as it is";
    EXPECT_EQ(list->ColumnWidth(0), 150);

    EXPECT_TRUE(list->SelectedRows().empty());
    list->SetSelected(3, true);
    list->SetSelected(1, true);
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{1, 3})) << "in the order shown";
    list->SetSelected(3, false);
    EXPECT_EQ(list->SelectedRows(), std::vector<int>{1});

    // The tip as the list asks its container for it when the mouse rests on a row.
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(list->Handle()) & LVS_EX_INFOTIP);
    list->OnInfoTip = [](int row) { return L"tip " + std::to_wstring(row); };
    const auto infoTip = [&](int row, int room) {
        std::wstring buffer(static_cast<size_t>(room), L'?');
        NMLVGETINFOTIPW tip{};
        tip.hdr = {list->Handle(), 0, static_cast<UINT>(LVN_GETINFOTIPW)};
        tip.pszText = buffer.data();
        tip.cchTextMax = room;
        tip.iItem = row;
        ::SendMessageW(form->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
        return std::wstring(buffer.c_str());
    };
    EXPECT_EQ(infoTip(2, 80), L"tip 2");
    EXPECT_EQ(infoTip(0, 4), L"tip") << "cut to the room the list gives";
}

} // namespace
