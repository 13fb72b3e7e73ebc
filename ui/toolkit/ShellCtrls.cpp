// The shell tree: a tree view over the desktop namespace of ui/shell.
#include "ui/toolkit/Toolkit.h"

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

} // namespace

// One tree item: the namespace item it shows and whether its children are in the tree.
struct TShellTreeView::Node {
    ShellItem Item;
    bool Listed = false;
};

TShellTreeView::TShellTreeView(TWinControl& parent)
    : TTreeView(parent, TVS_HASBUTTONS | TVS_HASLINES)
{
    SetIndent(19);
    TreeView_SetImageList(handle_, SystemSmallImageList(), TVSIL_NORMAL);
}

TShellTreeView::~TShellTreeView() = default;

void TShellTreeView::Loaded()
{
    // The root comes when the form is complete, so that its selection reaches OnChange.
    if (RootNode())
        return;
    TTreeNode root = AddItem(TTreeNode(), DesktopItem());
    ListChildren(root);
    root.Expand();
    root.Select();
}

TTreeNode TShellTreeView::AddItem(TTreeNode parent, ShellItem item)
{
    auto node = std::make_unique<Node>();
    node->Item = std::move(item);
    const ShellItem& added = node->Item;
    const int selected = added.OpenIconIndex >= 0 ? added.OpenIconIndex : added.IconIndex;
    TTreeNode result = AddChild(parent, added.DisplayName, added.IconIndex, selected,
                                reinterpret_cast<LPARAM>(node.get()));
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
    std::vector<ShellItem> children = ChildrenOf(data->Item);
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
    const ShellItem target = ItemFromPath(path);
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
    for (const ShellItem& ancestor : AncestorsOf(target))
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
