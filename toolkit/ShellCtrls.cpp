// The shell tree: a tree view over the desktop namespace of toolkit/shell.
#include "toolkit/ShellCtrls.h"

#include "common/LongPath.h"
#include "common/Names.h"
#include "common/SysError.h"
#include "toolkit/shell/ShellIconLoader.h"
#include "toolkit/shell/ShellNamespace.h"
#include "toolkit/Forms.h"

#include <vector>

namespace {

// Posted by the icon loader's thread to the tree, whose subclass procedure takes it.
constexpr UINT IconsReadyMessage = WM_APP + 0x51;
// Starts the icon loader. A timer fires only when no other message waits, so the loader's
// thread, whose first lookup keeps the system busy, starts once the window has painted.
constexpr UINT_PTR StartIconsTimer = 0x51F1;

int SelectedImage(const ShellItem& item) noexcept
{
    return item.OpenIconIndex >= 0 ? item.OpenIconIndex : item.IconIndex;
}

// One tree item: the namespace item it shows, whether its children are in the tree and
// whether its icons were asked for.
struct Node {
    ShellItem Item;
    HTREEITEM Id = nullptr; // null once the tree has deleted the item
    bool Listed = false;
    bool IconsAsked = false;
};

// Whether the file or folder that item shows is no longer on the disk.
bool Gone(const ShellItem& item)
{
    if (::GetFileAttributesW(SystemPath(item.ParsingName).c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The child of a listed node that shows the file or folder name; an empty node.
TTreeNode ListedChild(const TShellTreeView& tree, TTreeNode node, const std::wstring& name)
{
    for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling()) {
        const std::wstring& parsing = tree.ItemOf(child)->ParsingName;
        const size_t cut = parsing.find_last_of(L'\\');
        if (cut != std::wstring::npos && SameName(std::wstring_view(parsing).substr(cut + 1), name))
            return child;
    }
    return {};
}

} // namespace

// The tree's items and their icons: the node records (each tree item's lParam), the icon
// loader and the subclass of the tree's window that takes the loader's messages.
class TShellTreeView::Impl {
  public:
    explicit Impl(HWND tree);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Node* Add(ShellItem item);
    static Node* NodeOf(TTreeNode node) noexcept
    {
        return node ? reinterpret_cast<Node*>(node.Data()) : nullptr;
    }
    // Answers the tree's question for the icons of a node it paints: asks the loader once.
    void ProvideIcons(NMTVDISPINFOW& info);

  private:
    // Starts the icon loader's thread with the requests that came before it.
    void StartIcons();
    // Attaches the image list once it is there and gives the found icons to their items.
    void ApplyIcons();
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self) noexcept;

    HWND tree_;
    std::vector<std::unique_ptr<Node>> nodes_; // one per tree item, its lParam
    std::vector<Node*> waiting_;               // icons asked for before the loader started
    std::unique_ptr<ShellIconLoader> loader_;  // holds Node pointers: goes before nodes_
    bool imagesAttached_ = false;
};

TShellTreeView::Impl::Impl(HWND tree) : tree_(tree)
{
    if (!::SetWindowSubclass(tree_, &Impl::SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this)))
        throw Exception(L"Impossible de pr\u00e9parer l'arbre des fichiers");
    ::SetTimer(tree_, StartIconsTimer, USER_TIMER_MINIMUM, nullptr);
}

TShellTreeView::Impl::~Impl()
{
    // The loader's thread ends before the nodes it names, and no message reaches this object
    // while the base classes destroy the window.
    loader_.reset();
    if (::IsWindow(tree_)) {
        ::KillTimer(tree_, StartIconsTimer);
        ::RemoveWindowSubclass(tree_, &Impl::SubclassProc, 0);
    }
}

Node* TShellTreeView::Impl::Add(ShellItem item)
{
    auto node = std::make_unique<Node>();
    node->Item = std::move(item);
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

void TShellTreeView::Impl::StartIcons()
{
    ::KillTimer(tree_, StartIconsTimer);
    if (loader_)
        return;
    const HWND tree = tree_;
    loader_ = std::make_unique<ShellIconLoader>(
        [tree] { return ::PostMessageW(tree, IconsReadyMessage, 0, 0) != FALSE; });
    for (Node* node : waiting_)
        loader_->Request(reinterpret_cast<ShellIconLoader::Key>(node), node->Item.Pidl.get(),
                         node->Item.IsFolder);
    waiting_.clear();
}

LRESULT CALLBACK TShellTreeView::Impl::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam,
                                                    LPARAM lParam, UINT_PTR,
                                                    DWORD_PTR self) noexcept
{
    const bool start = msg == WM_TIMER && wParam == StartIconsTimer;
    if (msg != IconsReadyMessage && !start)
        return ::DefSubclassProc(hwnd, msg, wParam, lParam);
    try {
        auto& impl = *reinterpret_cast<Impl*>(self);
        if (start)
            impl.StartIcons();
        else
            impl.ApplyIcons();
    }
    catch (...) {
        Application.HandleException(std::current_exception());
    }
    return 0;
}

void TShellTreeView::Impl::ApplyIcons()
{
    if (!loader_)
        return;
    if (!imagesAttached_) {
        if (HIMAGELIST images = loader_->ImageList()) {
            // The tree keeps the indent it was given: some trees take the icons' width.
            const UINT indent = TreeView_GetIndent(tree_);
            TreeView_SetImageList(tree_, images, TVSIL_NORMAL);
            TreeView_SetIndent(tree_, indent);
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
        TreeView_SetItem(tree_, &item);
    }
}

void TShellTreeView::Impl::ProvideIcons(NMTVDISPINFOW& info)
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

// TShellTreeView

TShellTreeView::TShellTreeView(TWinControl& parent)
    : TTreeView(parent, TVS_HASBUTTONS | TVS_HASLINES), impl_(std::make_unique<Impl>(handle_))
{
    SetIndent(19);
    SetRightClickSelect(true);
}

TShellTreeView::~TShellTreeView() = default;

void TShellTreeView::Loaded()
{
    // The root comes when the form is complete, so that its selection reaches OnChange.
    if (RootNode())
        return;
    Node* root = impl_->Add(DesktopItem(IconLookup::Later));
    TTreeNode node = AddChild(TTreeNode(), root->Item.DisplayName, I_IMAGECALLBACK, I_IMAGECALLBACK,
                              reinterpret_cast<LPARAM>(root));
    root->Id = node.ItemId();
    node.SetHasChildren(root->Item.IsFolder);
    ListChildren(node);
    node.Expand();
    node.Select();
}

const ShellItem* TShellTreeView::ItemOf(TTreeNode node) const noexcept
{
    const Node* data = Impl::NodeOf(node);
    return data ? &data->Item : nullptr;
}

TTreeNode TShellTreeView::RootNode() const
{
    return FirstRoot();
}

void TShellTreeView::ListChildren(TTreeNode node)
{
    Node* data = Impl::NodeOf(node);
    // A listed node without children was emptied by an expansion's reset, or is an empty
    // folder: either is listed afresh.
    if (!data || (data->Listed && node.FirstChild()))
        return;
    std::vector<ShellItem> children = ChildrenOf(data->Item, IconLookup::Later);
    data->Listed = true;
    for (ShellItem& child : children) {
        Node* added = impl_->Add(std::move(child));
        // The icons are asked for when the tree first paints the item (TVN_GETDISPINFOW).
        TTreeNode item = AddChild(node, added->Item.DisplayName, I_IMAGECALLBACK, I_IMAGECALLBACK,
                                  reinterpret_cast<LPARAM>(added));
        added->Id = item.ItemId();
        item.SetHasChildren(added->Item.IsFolder); // a button until the first expansion tells
    }
    if (children.empty())
        node.SetHasChildren(false);
}

std::wstring TShellTreeView::Path() const
{
    return PathOf(ItemOf(Selected()));
}

void TShellTreeView::SetPath(const std::wstring& path)
{
    const TTreeNode node = FindPath(path);
    if (!node)
        throw Exception(L"Chemin introuvable : " + path);
    TreeView_EnsureVisible(handle_, node.ItemId()); // expands the chain above it
    Select(node);
}

TTreeNode TShellTreeView::FindPath(const std::wstring& path)
{
    TTreeNode node = RootNode();
    try {
        // These items are only compared with the tree's: their icons would be wasted calls.
        const ShellItem target = ItemFromPath(path, IconLookup::Later);
        const auto stepTo = [&](const ShellItem& step) {
            if (!node || SameItem(*ItemOf(node), step))
                return;
            ListChildren(node);
            TTreeNode child = node.FirstChild();
            while (child && !SameItem(*ItemOf(child), step))
                child = child.NextSibling();
            node = child;
        };
        for (const ShellItem& ancestor : AncestorsOf(target, IconLookup::Later))
            stepTo(ancestor);
        stepTo(target);
    }
    catch (const Exception&) {
        return {}; // a path that the shell cannot parse, or a folder that cannot be listed
    }
    return node;
}

TTreeNode TShellTreeView::ChildNamed(TTreeNode node, const std::wstring& name)
{
    Node* data = Impl::NodeOf(node);
    if (!data)
        return {};
    const bool fresh = !data->Listed;
    ListChildren(node);
    const TTreeNode child = ListedChild(*this, node, name);
    if (fresh && !child)
        return {};
    if (child && !Gone(*ItemOf(child)))
        return child;
    // The listing is older than the disk: the folder is listed afresh.
    node.DeleteChildren();
    data->Listed = false;
    ListChildren(node);
    return ListedChild(*this, node, name);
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
        impl_->ProvideIcons(
            const_cast<NMTVDISPINFOW&>(reinterpret_cast<const NMTVDISPINFOW&>(header)));
        result = 0;
        return true;
    case TVN_DELETEITEMW: {
        const auto& deleted = reinterpret_cast<const NMTREEVIEWW&>(header);
        if (Node* node = reinterpret_cast<Node*>(deleted.itemOld.lParam))
            node->Id = nullptr;
        break;
    }
    default:
        break;
    }
    return TTreeView::Notify(header, result);
}
