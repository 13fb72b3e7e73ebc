// The shell tree: a tree view over the desktop namespace of ui/shell.
#include "ui/toolkit/Toolkit.h"

#include "ui/shell/ShellIconLoader.h"
#include "ui/shell/ShellNamespace.h"

#include <stdexcept>

namespace {

std::string Utf8(const std::wstring& text)
{
    const int length = ::WideCharToMultiByte(
        CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                              result.data(), length, nullptr, nullptr);
    return result;
}

// Posted by the icon loader's thread to the tree, whose subclass procedure takes it.
constexpr UINT IconsReadyMessage = WM_APP + 0x51;
// Starts the icon loader. A timer fires only when no other message waits, so the loader's
// thread, whose first lookup keeps the system busy, starts once the window has painted.
constexpr UINT_PTR StartIconsTimer = 0x51F1;

int SelectedImage(const ShellItem& item) noexcept
{
    return item.OpenIconIndex >= 0 ? item.OpenIconIndex : item.IconIndex;
}

} // namespace

// One tree item: the namespace item it shows, whether its children are in the tree and
// whether its icons were asked for.
struct TShellTreeView::Node {
    ShellItem Item;
    HTREEITEM Id = nullptr; // null once the tree has deleted the item
    bool Listed = false;
    bool IconsAsked = false;
};

TShellTreeView::TShellTreeView(TWinControl& parent)
    : TTreeView(parent, TVS_HASBUTTONS | TVS_HASLINES)
{
    SetIndent(19);
    if (!::SetWindowSubclass(handle_, &TShellTreeView::IconSubclassProc, 0,
                             reinterpret_cast<DWORD_PTR>(this)))
        throw std::runtime_error("SetWindowSubclass");
    ::SetTimer(handle_, StartIconsTimer, USER_TIMER_MINIMUM, nullptr);
}

TShellTreeView::~TShellTreeView()
{
    // The loader's thread ends before the nodes it names, and no message reaches this object
    // while the base classes destroy the window.
    loader_.reset();
    if (handle_) {
        ::KillTimer(handle_, StartIconsTimer);
        ::RemoveWindowSubclass(handle_, &TShellTreeView::IconSubclassProc, 0);
    }
}

void TShellTreeView::StartIcons()
{
    ::KillTimer(handle_, StartIconsTimer);
    if (loader_)
        return;
    const HWND tree = handle_;
    loader_ = std::make_unique<ShellIconLoader>(
        [tree] { ::PostMessageW(tree, IconsReadyMessage, 0, 0); });
    for (Node* node : waiting_)
        loader_->Request(reinterpret_cast<ShellIconLoader::Key>(node), node->Item.Pidl.get(),
                         node->Item.IsFolder);
    waiting_.clear();
}

LRESULT CALLBACK TShellTreeView::IconSubclassProc(HWND hwnd, UINT msg, WPARAM wParam,
                                                  LPARAM lParam, UINT_PTR,
                                                  DWORD_PTR self) noexcept
{
    const bool start = msg == WM_TIMER && wParam == StartIconsTimer;
    if (msg != IconsReadyMessage && !start)
        return ::DefSubclassProc(hwnd, msg, wParam, lParam);
    try {
        auto& tree = *reinterpret_cast<TShellTreeView*>(self);
        if (start)
            tree.StartIcons();
        else
            tree.ApplyIcons();
    }
    catch (...) {
        Application.HandleException(std::current_exception());
    }
    return 0;
}

void TShellTreeView::ApplyIcons()
{
    if (!loader_)
        return;
    if (!imagesAttached_) {
        if (HIMAGELIST images = loader_->ImageList()) {
            TreeView_SetImageList(handle_, images, TVSIL_NORMAL);
            imagesAttached_ = true;
        }
    }
    for (const ShellIconLoader::Result& found : loader_->TakeResults()) {
        Node& node = *reinterpret_cast<Node*>(found.Item);
        node.Item.IconIndex = found.Icons.Icon;
        node.Item.OpenIconIndex = found.Icons.OpenIcon;
        if (!node.Id)
            continue;
        // The item keeps its icons from now on: the tree asks no more.
        TVITEMW item{};
        item.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        item.hItem = node.Id;
        item.iImage = node.Item.IconIndex;
        item.iSelectedImage = SelectedImage(node.Item);
        TreeView_SetItem(handle_, &item);
    }
}

void TShellTreeView::ProvideIcons(NMTVDISPINFOW& info)
{
    Node* node = reinterpret_cast<Node*>(info.item.lParam);
    if (!node)
        return;
    if (!node->IconsAsked) {
        if (loader_)
            loader_->Request(reinterpret_cast<ShellIconLoader::Key>(node), node->Item.Pidl.get(),
                             node->Item.IsFolder);
        else
            waiting_.push_back(node);
        node->IconsAsked = true;
    }
    // Blank until the loader answers.
    info.item.iImage = node->Item.IconIndex;
    info.item.iSelectedImage = SelectedImage(node->Item);
}

void TShellTreeView::Loaded()
{
    // The root comes when the form is complete, so that its selection reaches OnChange.
    if (RootNode())
        return;
    TTreeNode root = AddItem(TTreeNode(), DesktopItem(IconLookup::Later));
    ListChildren(root);
    root.Expand();
    root.Select();
}

TTreeNode TShellTreeView::AddItem(TTreeNode parent, ShellItem item)
{
    auto node = std::make_unique<Node>();
    node->Item = std::move(item);
    const ShellItem& added = node->Item;
    // The icons are asked for when the tree first paints the item (TVN_GETDISPINFOW).
    TTreeNode result = AddChild(parent, added.DisplayName, I_IMAGECALLBACK, I_IMAGECALLBACK,
                                reinterpret_cast<LPARAM>(node.get()));
    node->Id = result.ItemId();
    nodes_.push_back(std::move(node));
    result.SetHasChildren(added.IsFolder); // a button until the first expansion tells
    return result;
}

TShellTreeView::Node* TShellTreeView::NodeOf(TTreeNode node) const noexcept
{
    return node ? reinterpret_cast<Node*>(node.Data()) : nullptr;
}

const ShellItem* TShellTreeView::ItemOf(TTreeNode node) const noexcept
{
    const Node* data = NodeOf(node);
    return data ? &data->Item : nullptr;
}

TTreeNode TShellTreeView::RootNode() const
{
    return FirstRoot();
}

void TShellTreeView::ListChildren(TTreeNode node)
{
    Node* data = NodeOf(node);
    if (!data || data->Listed)
        return;
    std::vector<ShellItem> children = ChildrenOf(data->Item, IconLookup::Later);
    data->Listed = true;
    for (ShellItem& child : children)
        AddItem(node, std::move(child));
    if (children.empty())
        node.SetHasChildren(false);
}

std::wstring TShellTreeView::Path() const
{
    return PathOf(ItemOf(Selected()));
}

void TShellTreeView::SetPath(const std::wstring& path)
{
    const auto notFound = [&] { return std::runtime_error(Utf8(L"Chemin introuvable : " + path)); };
    // These items are only compared with the tree's: their icons would be wasted calls.
    const ShellItem target = ItemFromPath(path, IconLookup::Later);
    TTreeNode node = RootNode();
    if (!node)
        throw notFound();
    const auto stepTo = [&](const ShellItem& step) {
        if (SameItem(*ItemOf(node), step))
            return;
        ListChildren(node);
        for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling()) {
            if (SameItem(*ItemOf(child), step)) {
                node = child;
                return;
            }
        }
        throw notFound();
    };
    for (const ShellItem& ancestor : AncestorsOf(target, IconLookup::Later))
        stepTo(ancestor);
    stepTo(target);
    TreeView_EnsureVisible(handle_, node.ItemId()); // expands the chain above it
    Select(node);
}

bool TShellTreeView::Notify(const NMHDR& header, LRESULT& result)
{
    switch (header.code) {
    case TVN_ITEMEXPANDINGW: {
        const auto& expand = reinterpret_cast<const NMTREEVIEWW&>(header);
        if (expand.action & TVE_EXPAND)
            ListChildren(TTreeNode(handle_, expand.itemNew.hItem));
        break;
    }
    case TVN_GETDISPINFOW:
        // The tree hands in its own structure to fill in: writing to it is the answer.
        ProvideIcons(const_cast<NMTVDISPINFOW&>(reinterpret_cast<const NMTVDISPINFOW&>(header)));
        result = 0;
        return true;
    case TVN_DELETEITEMW: {
        const auto& deleted = reinterpret_cast<const NMTREEVIEWW&>(header);
        if (Node* node = reinterpret_cast<Node*>(deleted.itemOld.lParam))
            node->Id = nullptr;
        break;
    }
    case NM_RCLICK: {
        // A right click selects the item under the mouse before any menu would show.
        const DWORD position = ::GetMessagePos();
        TVHITTESTINFO hit{};
        hit.pt = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
        ::ScreenToClient(handle_, &hit.pt);
        if (TreeView_HitTest(handle_, &hit) && (hit.flags & TVHT_ONITEM))
            TreeView_SelectItem(handle_, hit.hItem);
        result = 0;
        return true;
    }
    default:
        break;
    }
    return TTreeView::Notify(header, result);
}
