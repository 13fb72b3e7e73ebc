// Wrappers of the common controls: page control, image list, tree view, list view,
// status bar and progress bar. Each method is one or two of the control's messages.
#include "toolkit/ComCtrls.h"

#include "common/SysError.h"
#include "toolkit/Forms.h"

#include <algorithm>
#include <utility>

namespace {

// Longest text read back from a control cell (tree captions are key names, at most 255).
constexpr int TextBufferSize = 1024;
// The widest a tip grows before its lines wrap, in pixels.
constexpr LPARAM TipWidth = 480;

} // namespace

// TPageControl and TTabSheet

TPageControl::TPageControl(TWinControl& parent) : TWinControl(&parent)
{
    SetBounds(0, 0, 289, 193);
    CreateControlWindow(WC_TABCONTROLW, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
}

RECT TPageControl::AlignRect() const
{
    RECT r = TWinControl::AlignRect();
    TabCtrl_AdjustRect(handle_, FALSE, &r);
    return r;
}

int TPageControl::ActivePageIndex() const
{
    return TabCtrl_GetCurSel(handle_);
}

void TPageControl::SetActivePageIndex(int index)
{
    TabCtrl_SetCurSel(handle_, index);
    ShowActivePage();
}

TTabSheet* TPageControl::ActivePage() const
{
    const int active = ActivePageIndex();
    return active >= 0 && active < PageCount() ? pages_[static_cast<size_t>(active)] : nullptr;
}

void TPageControl::SelectNextPage(bool forward)
{
    const int count = PageCount();
    if (count == 0)
        return;
    const int active = std::max(ActivePageIndex(), 0);
    SetActivePageIndex((active + (forward ? 1 : count - 1)) % count);
    if (OnChange)
        OnChange(*this);
}

TWinControl* TPageControl::ShowNextPage(bool forward)
{
    if (PageCount() < 2)
        return nullptr;
    SelectNextPage(forward);
    return ActivePage();
}

void TPageControl::ShowActivePage()
{
    const int active = ActivePageIndex();
    // Pages keep their place while hidden; only the window's visibility changes.
    for (int i = 0; i < PageCount(); ++i)
        ::ShowWindow(pages_[static_cast<size_t>(i)]->Handle(), i == active ? SW_SHOWNA : SW_HIDE);
}

bool TPageControl::Notify(const NMHDR& header, LRESULT& result)
{
    if (header.code != TCN_SELCHANGE)
        return false;
    result = 0;
    ShowActivePage();
    if (OnChange)
        OnChange(*this);
    return true;
}

TTabSheet::TTabSheet(TPageControl& pageControl)
    : TWinControl(&pageControl), pageControl_(pageControl)
{
    CreateOwnWindow(L"TestFileACL.TabSheet", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, nullptr,
                    ::GetSysColorBrush(COLOR_BTNFACE));
    const int index = pageControl_.PageCount();
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(L"");
    if (::SendMessageW(pageControl_.Handle(), TCM_INSERTITEMW, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(&item)) < 0)
        RaiseLastError();
    pageControl_.pages_.push_back(this);
    if (pageControl_.ActivePageIndex() < 0)
        TabCtrl_SetCurSel(pageControl_.Handle(), 0);
    // The tab row may have appeared: every page's rectangle changes.
    SetAlign(alClient);
    pageControl_.ShowActivePage();
}

TTabSheet::~TTabSheet()
{
    if (!Parent())
        return; // the page control went first
    auto& pages = pageControl_.pages_;
    pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
}

int TTabSheet::PageIndex() const
{
    const auto& pages = pageControl_.pages_;
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

std::wstring TTabSheet::Caption() const
{
    wchar_t buffer[TextBufferSize] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = TextBufferSize;
    ::SendMessageW(pageControl_.Handle(), TCM_GETITEMW, static_cast<WPARAM>(PageIndex()),
                   reinterpret_cast<LPARAM>(&item));
    return item.pszText ? item.pszText : L"";
}

void TTabSheet::SetCaption(const std::wstring& caption)
{
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption.c_str());
    ::SendMessageW(pageControl_.Handle(), TCM_SETITEMW, static_cast<WPARAM>(PageIndex()),
                   reinterpret_cast<LPARAM>(&item));
    pageControl_.Realign(); // the tab row's height may change with its first caption
}

// TImageList

TImageList::TImageList(int width, int height)
    : list_(::ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 2, 2)), width_(width),
      height_(height)
{
    if (!list_)
        RaiseLastError();
}

int TImageList::AddIcon(int resourceId)
{
    unique_hicon icon(
        static_cast<HICON>(::LoadImageW(Application.Instance(), MAKEINTRESOURCEW(resourceId),
                                        IMAGE_ICON, width_, height_, LR_DEFAULTCOLOR)));
    if (!icon)
        RaiseLastError();
    const int index = ::ImageList_AddIcon(list_.get(), icon.get());
    if (index < 0)
        RaiseLastError();
    icons_.push_back(resourceId);
    return index;
}

void TImageList::ScaleShown(UINT to, UINT from)
{
    SetSize(RescaleForDpi(width_, to, from), RescaleForDpi(height_, to, from));
}

void TImageList::SetSize(int width, int height)
{
    if (width == width_ && height == height_)
        return;
    // The list keeps its handle: the controls that hold it need not be told of another.
    if (!::ImageList_SetIconSize(list_.get(), width, height))
        RaiseLastError();
    width_ = width;
    height_ = height;
    const std::vector<int> icons = std::move(icons_);
    icons_.clear();
    for (int icon : icons)
        AddIcon(icon);
}

int TImageList::Count() const noexcept
{
    return ::ImageList_GetImageCount(list_.get());
}

// TTreeNode

namespace {

TVITEMW ReadItem(HWND tree, HTREEITEM item, UINT mask, wchar_t* text = nullptr)
{
    TVITEMW data{};
    data.mask = mask | TVIF_HANDLE;
    data.hItem = item;
    data.pszText = text;
    data.cchTextMax = text ? TextBufferSize : 0;
    data.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
    TreeView_GetItem(tree, &data);
    return data;
}

} // namespace

std::wstring TTreeNode::Text() const
{
    wchar_t buffer[TextBufferSize] = {};
    ReadItem(tree_, item_, TVIF_TEXT, buffer);
    return buffer;
}

int TTreeNode::ImageIndex() const
{
    return ReadItem(tree_, item_, TVIF_IMAGE).iImage;
}

int TTreeNode::SelectedIndex() const
{
    return ReadItem(tree_, item_, TVIF_SELECTEDIMAGE).iSelectedImage;
}

LPARAM TTreeNode::Data() const
{
    return ReadItem(tree_, item_, TVIF_PARAM).lParam;
}

TTreeNode TTreeNode::Parent() const
{
    return {tree_, TreeView_GetParent(tree_, item_)};
}

TTreeNode TTreeNode::FirstChild() const
{
    return {tree_, TreeView_GetChild(tree_, item_)};
}

TTreeNode TTreeNode::NextSibling() const
{
    return {tree_, TreeView_GetNextSibling(tree_, item_)};
}

// The number of nodes from first to the last of its siblings.
static int CountSiblings(TTreeNode first)
{
    int count = 0;
    for (TTreeNode node = first; node; node = node.NextSibling())
        ++count;
    return count;
}

int TTreeNode::Count() const
{
    return CountSiblings(FirstChild());
}

bool TTreeNode::HasChildren() const
{
    return ReadItem(tree_, item_, TVIF_CHILDREN).cChildren != 0;
}

void TTreeNode::SetHasChildren(bool has) const
{
    TVITEMW data{};
    data.mask = TVIF_HANDLE | TVIF_CHILDREN;
    data.hItem = item_;
    data.cChildren = has ? 1 : 0;
    TreeView_SetItem(tree_, &data);
}

bool TTreeNode::Expanded() const
{
    return (ReadItem(tree_, item_, TVIF_STATE).state & TVIS_EXPANDED) != 0;
}

bool TTreeNode::Selected() const
{
    return (ReadItem(tree_, item_, TVIF_STATE).state & TVIS_SELECTED) != 0;
}

bool TTreeNode::ExpandedOnce() const
{
    return (ReadItem(tree_, item_, TVIF_STATE).state & TVIS_EXPANDEDONCE) != 0;
}

void TTreeNode::Expand() const
{
    // The control tells its parent only of a node's first programmatic expansion, though it
    // tells of every click.
    if (!ExpandedOnce()) {
        TreeView_Expand(tree_, item_, TVE_EXPAND);
        return;
    }
    auto* tree = dynamic_cast<TTreeView*>(TControl::FromHandle(tree_));
    if (!tree || !tree->OnExpanding) {
        // Told again the one documented way, a collapse with reset, which removes the children.
        TreeView_Expand(tree_, item_, TVE_COLLAPSE | TVE_COLLAPSERESET);
        SetHasChildren(true);
        TreeView_Expand(tree_, item_, TVE_EXPAND);
        return;
    }
    // The handler is asked here, with the children in place, as a click asks it.
    LRESULT refused = FALSE;
    try {
        tree->Expanding(item_, refused);
    }
    catch (...) {
        // As from the control's notification: reported, and the node stays as it is.
        Application.HandleException(std::current_exception());
        return;
    }
    if (refused)
        return;
    // A handler that reset the node would have the control ask it again.
    const HTREEITEM outer = std::exchange(tree->askedItem_, item_);
    TreeView_Expand(tree_, item_, TVE_EXPAND);
    tree->askedItem_ = outer;
}

void TTreeNode::SetState(UINT state, bool on) const
{
    TVITEMW data{};
    data.mask = TVIF_HANDLE | TVIF_STATE;
    data.hItem = item_;
    data.state = on ? state : 0;
    data.stateMask = state;
    TreeView_SetItem(tree_, &data);
}

void TTreeNode::Collapse() const
{
    TreeView_Expand(tree_, item_, TVE_COLLAPSE);
}

void TTreeNode::Select() const
{
    TreeView_SelectItem(tree_, item_);
}

void TTreeNode::DeleteChildren() const
{
    if (!FirstChild())
        return;
    const bool expanded = Expanded();
    // One reset removes them all: deleting them one at a time lays the tree out again for
    // each, which makes re-listing thousands of children cost several times their listing.
    TreeView_Expand(tree_, item_, TVE_COLLAPSE | TVE_COLLAPSERESET);
    // Whatever a control left behind goes one at a time.
    for (TTreeNode child = FirstChild(); child;) {
        const TTreeNode next = child.NextSibling();
        child.Delete();
        child = next;
    }
    // The reset collapsed the node; without a notification, it opens again as it was, so
    // that children added now show as they would have.
    if (expanded && !Expanded())
        SetState(TVIS_EXPANDED, true);
}

void TTreeNode::Delete() const
{
    TreeView_DeleteItem(tree_, item_);
}

// TTreeView

TTreeView::TTreeView(TWinControl& parent)
    : TTreeView(parent, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS)
{
}

namespace {

// The tree class's own window procedure, which TreeKeysProc hands the messages on to.
WNDPROC treeClassProc = nullptr;

// The control's own numpad * expands the whole subtree below the selection, through
// OnExpanding for every node on the way (all of a hive, all of the shell's namespace).
// It does nothing here, however the key reaches the window. A procedure put before the
// control's rather than a comctl32 subclass: that looks its data up in a window property
// at every message, and listing a key sends the tree tens of thousands of them.
LRESULT CALLBACK TreeKeysProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == WM_KEYDOWN && wParam == VK_MULTIPLY)
        return 0;
    return ::CallWindowProcW(treeClassProc, hwnd, msg, wParam, lParam);
}

} // namespace

TTreeView::TTreeView(TWinControl& parent, DWORD style) : TControl(&parent)
{
    SetBounds(0, 0, 121, 97);
    CreateControlWindow(WC_TREEVIEWW, style | WS_TABSTOP, WS_EX_CLIENTEDGE);
    // Every tree comes from the same class, with the same procedure.
    const LONG_PTR classProc =
        ::SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TreeKeysProc));
    if (!classProc)
        RaiseLastError();
    treeClassProc = reinterpret_cast<WNDPROC>(classProc);
}

bool TTreeView::DialogKey(WORD key, TShiftState shift)
{
    // Used up, so that the key types no '*' either: the tree would select the next item
    // whose caption begins with one (HKEY_CLASSES_ROOT has a key named so).
    return key == VK_MULTIPLY && !shift.Alt;
}

void TTreeView::SetReadOnly(bool readOnly)
{
    SetStyle(TVS_EDITLABELS, !readOnly);
}

void TTreeView::SetIndent(int pixels)
{
    TreeView_SetIndent(handle_, pixels);
}

int TTreeView::Indent() const
{
    return static_cast<int>(TreeView_GetIndent(handle_));
}

void TTreeView::SetImages(const TImageList* images)
{
    images_ = images;
    TreeView_SetImageList(handle_, images ? images->Handle() : nullptr, TVSIL_NORMAL);
}

void TTreeView::ChangeScale(UINT to, UINT from)
{
    TControl::ChangeScale(to, from);
    const int indent = RescaleForDpi(Indent(), to, from);
    // The images first: a list of another size may set the indent to its width.
    if (images_)
        SetImages(images_);
    SetIndent(indent);
}

TTreeNode TTreeView::AddChild(TTreeNode parent, const std::wstring& text, int imageIndex,
                              int selectedIndex, LPARAM data)
{
    return Insert(parent, TVI_LAST, text, imageIndex, selectedIndex, data);
}

TTreeNode TTreeView::InsertChild(TTreeNode parent, TTreeNode after, const std::wstring& text,
                                 int imageIndex, int selectedIndex)
{
    return Insert(parent, after ? after.ItemId() : TVI_FIRST, text, imageIndex, selectedIndex, 0);
}

TTreeNode TTreeView::Insert(TTreeNode parent, HTREEITEM after, const std::wstring& text,
                            int imageIndex, int selectedIndex, LPARAM data)
{
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? parent.ItemId() : TVI_ROOT;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = const_cast<wchar_t*>(text.c_str());
    insert.item.iImage = imageIndex;
    insert.item.iSelectedImage = selectedIndex;
    insert.item.lParam = data;
    HTREEITEM item = TreeView_InsertItem(handle_, &insert);
    if (!item)
        throw Exception(L"Impossible d'ajouter un n\u0153ud \u00e0 l'arbre");
    return {handle_, item};
}

void TTreeView::SetNodeValue(TTreeNode node, std::wstring value)
{
    values_[node.ItemId()] = std::move(value);
}

const std::wstring& TTreeView::NodeValue(TTreeNode node) const
{
    static const std::wstring none;
    const auto found = values_.find(node.ItemId());
    return found == values_.end() ? none : found->second;
}

TTreeNode TTreeView::FirstRoot() const
{
    return {handle_, TreeView_GetRoot(handle_)};
}

int TTreeView::RootCount() const
{
    return CountSiblings(FirstRoot());
}

TTreeNode TTreeView::Selected() const
{
    return {handle_, TreeView_GetSelection(handle_)};
}

void TTreeView::Select(TTreeNode node)
{
    TreeView_SelectItem(handle_, node ? node.ItemId() : nullptr);
}

void TTreeView::Clear()
{
    TreeView_DeleteAllItems(handle_);
    values_.clear();
}

void TTreeView::BeginUpdate()
{
    if (updating_++ == 0)
        ::SendMessageW(handle_, WM_SETREDRAW, FALSE, 0);
}

void TTreeView::EndUpdate() noexcept
{
    if (updating_ == 0 || --updating_ > 0)
        return;
    ::SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(handle_, nullptr, TRUE);
}

POINT TTreeView::MenuPoint() const
{
    RECT r{};
    const HTREEITEM item = TreeView_GetSelection(handle_);
    if (!item || !TreeView_GetItemRect(handle_, item, &r, TRUE))
        return TControl::MenuPoint();
    POINT at{r.left, r.bottom};
    ::ClientToScreen(handle_, &at);
    return at;
}

void TTreeView::Expanding(HTREEITEM item, LRESULT& result)
{
    if (!OnExpanding)
        return;
    const TTreeNode node(handle_, item);
    bool allow = true;
    // The handler's verdict holds even when it also reports a failure.
    const auto keepCollapsed = [&] {
        result = allow ? FALSE : TRUE;
        if (allow) {
            // A handler that left the node empty: nothing to show, and no button to click.
            if (!TreeView_GetChild(handle_, item))
                node.SetHasChildren(false);
            return;
        }
        // A handler that emptied the node and refused leaves it with its button, closed.
        TVITEMW data{};
        data.mask = TVIF_HANDLE | TVIF_STATE | TVIF_CHILDREN;
        data.hItem = item;
        data.state = 0;
        data.stateMask = TVIS_EXPANDED;
        data.cChildren = 1;
        TreeView_SetItem(handle_, &data);
    };
    try {
        OnExpanding(*this, node, allow);
    }
    catch (...) {
        keepCollapsed();
        throw;
    }
    keepCollapsed();
}

void TTreeView::SelectUnderMouse()
{
    const DWORD position = ::GetMessagePos();
    TVHITTESTINFO hit{};
    hit.pt = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    ::ScreenToClient(handle_, &hit.pt);
    if (TreeView_HitTest(handle_, &hit) && (hit.flags & TVHT_ONITEM))
        TreeView_SelectItem(handle_, hit.hItem);
}

bool TTreeView::Notify(const NMHDR& header, LRESULT& result)
{
    switch (header.code) {
    case TVN_SELCHANGEDW: {
        const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
        result = 0;
        if (OnChange)
            OnChange(*this, TTreeNode(handle_, change.itemNew.hItem));
        return true;
    }
    case TVN_ITEMEXPANDINGW: {
        const auto& expand = reinterpret_cast<const NMTREEVIEWW&>(header);
        result = FALSE;
        // Collapsing asks nobody, nor the expansion that TTreeNode::Expand has just asked for.
        if ((expand.action & TVE_EXPAND) && expand.itemNew.hItem != askedItem_)
            Expanding(expand.itemNew.hItem, result);
        return true;
    }
    case NM_RCLICK:
        if (!rightClickSelect_)
            return false;
        SelectUnderMouse();
        result = 0; // the context menu follows
        return true;
    case TVN_ENDLABELEDITW: {
        const auto& edit = reinterpret_cast<const NMTVDISPINFOW&>(header);
        result = edit.item.pszText ? TRUE : FALSE;
        return true;
    }
    case TVN_DELETEITEMW:
        // A handle the control hands out again later must not find this node's value.
        values_.erase(reinterpret_cast<const NMTREEVIEWW&>(header).itemOld.hItem);
        result = 0;
        return true;
    default:
        return false;
    }
}

// TListView

TListView::TListView(TWinControl& parent) : TControl(&parent)
{
    SetBounds(0, 0, 250, 150);
    CreateControlWindow(WC_LISTVIEWW, LVS_REPORT | LVS_SHAREIMAGELISTS | WS_TABSTOP,
                        WS_EX_CLIENTEDGE);
    // The rows' tips are asked of OnInfoTip; their width is set with the first tip, which
    // spares the start the making of the tooltip window.
    ListView_SetExtendedListViewStyleEx(handle_, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
}

TListView::~TListView() = default;

void TListView::AddColumn(const std::wstring& caption, int width)
{
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(caption.c_str());
    const int index = ColumnCount();
    column.iSubItem = index;
    if (::SendMessageW(handle_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(&column)) < 0)
        throw Exception(L"Impossible d'ajouter une colonne \u00e0 la liste");
}

int TListView::ColumnCount() const
{
    return Header_GetItemCount(ListView_GetHeader(handle_));
}

std::wstring TListView::ColumnCaption(int column) const
{
    wchar_t buffer[TextBufferSize] = {};
    LVCOLUMNW data{};
    data.mask = LVCF_TEXT;
    data.pszText = buffer;
    data.cchTextMax = TextBufferSize;
    ::SendMessageW(handle_, LVM_GETCOLUMNW, static_cast<WPARAM>(column),
                   reinterpret_cast<LPARAM>(&data));
    return buffer;
}

int TListView::ColumnWidth(int column) const
{
    return ListView_GetColumnWidth(handle_, column);
}

void TListView::SetColumnWidth(int column, int width)
{
    ListView_SetColumnWidth(handle_, column, width);
}

void TListView::FitColumn(int column)
{
    const auto textWidth = [this](const std::wstring& text) {
        return static_cast<int>(::SendMessageW(handle_, LVM_GETSTRINGWIDTHW, 0,
                                               reinterpret_cast<LPARAM>(text.c_str())));
    };
    // The list's own fit pads the texts with fixed pixels, which crowds them on a denser
    // screen: each text gets a margin of 6 pixels at 96 DPI on either side.
    ListView_SetColumnWidth(handle_, column, LVSCW_AUTOSIZE);
    int width = ColumnWidth(column);
    for (int row = 0; row < Count(); ++row)
        width = std::max(width, textWidth(CellText(row, column)) + Scale(12));
    // The header draws its caption three edges in from each side.
    width = std::max(width,
                     textWidth(ColumnCaption(column)) + 6 * SystemMetricForDpi(SM_CXEDGE, Dpi()));
    SetColumnWidth(column, width);
}

namespace {

// The outer size of a window less its client area and the scroll bars it shows now: its
// borders alone.
SIZE FrameSize(HWND window, UINT dpi)
{
    RECT outer{};
    RECT client{};
    ::GetWindowRect(window, &outer);
    ::GetClientRect(window, &client);
    SIZE frame{(outer.right - outer.left) - client.right,
               (outer.bottom - outer.top) - client.bottom};
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    if (style & WS_VSCROLL)
        frame.cx -= SystemMetricForDpi(SM_CXVSCROLL, dpi);
    if (style & WS_HSCROLL)
        frame.cy -= SystemMetricForDpi(SM_CYHSCROLL, dpi);
    return frame;
}

} // namespace

int TListView::WidthForColumns() const
{
    int width = FrameSize(handle_, Dpi()).cx;
    for (int column = 0; column < ColumnCount(); ++column)
        width += ColumnWidth(column);
    return width;
}

int TListView::HeightForRows(int rows) const
{
    RECT header{};
    ::GetWindowRect(ListView_GetHeader(handle_), &header);
    RECT row{};
    int rowHeight = 0;
    if (Count() > 0 && ListView_GetItemRect(handle_, 0, &row, LVIR_BOUNDS))
        rowHeight = row.bottom - row.top;
    else
        rowHeight = HIWORD(ListView_GetItemSpacing(handle_, TRUE));
    return FrameSize(handle_, Dpi()).cy + (header.bottom - header.top) + rows * rowHeight;
}

int TListView::AddItem()
{
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = Count();
    item.pszText = const_cast<wchar_t*>(L"");
    const auto index = ::SendMessageW(handle_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (index < 0)
        throw Exception(L"Impossible d'ajouter une ligne \u00e0 la liste");
    return static_cast<int>(index);
}

void TListView::SetCaption(int row, const std::wstring& text)
{
    SetSubItem(row, -1, text);
}

void TListView::SetSubItem(int row, int subItem, const std::wstring& text)
{
    LVITEMW item{};
    item.iSubItem = subItem + 1;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    ::SendMessageW(handle_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
}

int TListView::Count() const
{
    return ListView_GetItemCount(handle_);
}

std::wstring TListView::CellText(int row, int column) const
{
    wchar_t buffer[TextBufferSize] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = TextBufferSize;
    ::SendMessageW(handle_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
    return buffer;
}

std::wstring TListView::Caption(int row) const
{
    return CellText(row, 0);
}

std::wstring TListView::SubItem(int row, int subItem) const
{
    return CellText(row, subItem + 1);
}

void TListView::Clear()
{
    // An empty list has nothing to delete; the control would lay itself out all the same.
    if (Count() > 0)
        ListView_DeleteAllItems(handle_);
}

void TListView::SetSmallImages(const TImageList* images)
{
    smallImages_ = images;
    ListView_SetImageList(handle_, images ? images->Handle() : nullptr, LVSIL_SMALL);
}

void TListView::ChangeScale(UINT to, UINT from)
{
    TControl::ChangeScale(to, from);
    const int columns = ColumnCount();
    for (int column = 0; column < columns; ++column)
        ListView_SetColumnWidth(handle_, column, RescaleForDpi(ColumnWidth(column), to, from));
    if (smallImages_)
        SetSmallImages(smallImages_);
}

void TListView::SetItemImage(int row, int image)
{
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    ::SendMessageW(handle_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

int TListView::ItemImage(int row) const
{
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = -1;
    ::SendMessageW(handle_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

std::vector<int> TListView::SelectedRows() const
{
    std::vector<int> rows;
    for (int row = ListView_GetNextItem(handle_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(handle_, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

void TListView::SetSelected(int row, bool selected)
{
    ListView_SetItemState(handle_, row, selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

int TListView::FocusedRow() const
{
    return ListView_GetNextItem(handle_, -1, LVNI_FOCUSED);
}

void TListView::SetFocusedRow(int row)
{
    ListView_SetItemState(handle_, row, LVIS_FOCUSED, LVIS_FOCUSED);
}

POINT TListView::MenuPoint() const
{
    RECT r{};
    const int row = FocusedRow();
    if (row < 0 || !ListView_GetItemRect(handle_, row, &r, LVIR_LABEL))
        return TControl::MenuPoint();
    POINT at{r.left, r.bottom};
    ::ClientToScreen(handle_, &at);
    return at;
}

std::wstring TListView::KeyboardTip() const
{
    return tip_ && ::IsWindowVisible(tip_.get()) ? tipText_ : std::wstring();
}

void TListView::ShowKeyboardTip()
{
    HideKeyboardTip();
    const int row = FocusedRow();
    if (row < 0 || !OnInfoTip)
        return;
    tipText_ = OnInfoTip(row);
    if (tipText_.empty())
        return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = handle_;
    tool.lpszText = tipText_.data();
    if (!tip_) {
        tip_ = MakeTipWindow(handle_);
        ::SendMessageW(tip_.get(), TTM_SETMAXTIPWIDTH, 0, TipWidth);
        ::SendMessageW(tip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    else {
        ::SendMessageW(tip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    const POINT at = MenuPoint();
    ::SendMessageW(tip_.get(), TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    ::SendMessageW(tip_.get(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void TListView::HideKeyboardTip()
{
    if (!tip_)
        return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = handle_;
    ::SendMessageW(tip_.get(), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

bool TListView::DialogKey(WORD key, TShiftState shift)
{
    HideKeyboardTip();
    if (key != VK_F1 || shift.Ctrl || shift.Alt || shift.Shift)
        return false;
    ShowKeyboardTip();
    return true; // and no help request
}

bool TListView::Notify(const NMHDR& header, LRESULT& result)
{
    switch (header.code) {
    case LVN_GETINFOTIPW: {
        // The list hands a buffer of its own to be filled.
        auto& tip = const_cast<NMLVGETINFOTIPW&>(reinterpret_cast<const NMLVGETINFOTIPW&>(header));
        if (!OnInfoTip || !tip.pszText || tip.cchTextMax <= 0)
            return false;
        // Lines break where the text breaks, not at the tooltip's own narrow width.
        if (!tipWidthSet_)
            if (HWND tips = ListView_GetToolTips(handle_)) {
                ::SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, TipWidth);
                tipWidthSet_ = true;
            }
        const std::wstring text = OnInfoTip(tip.iItem);
        const size_t length = std::min(text.size(), static_cast<size_t>(tip.cchTextMax - 1));
        text.copy(tip.pszText, length);
        tip.pszText[length] = L'\0';
        result = 0;
        return true;
    }
    case NM_KILLFOCUS:
    case NM_CLICK:
    case NM_RCLICK:
    case LVN_DELETEALLITEMS:
        HideKeyboardTip();
        return false;
    default:
        return false;
    }
}

// TStatusBar

TStatusBar::TStatusBar(TWinControl& parent) : TControl(&parent)
{
    SetBounds(0, 0, 100, 19);
    // The layer places the bar itself, at the height it is given.
    CreateControlWindow(STATUSCLASSNAMEW,
                        SBARS_SIZEGRIP | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, 0);
    SetAlign(alBottom);
}

void TStatusBar::AddPanel(int width)
{
    widths_.push_back(width);
    ApplyPanels();
}

void TStatusBar::ChangeScale(UINT to, UINT from)
{
    TControl::ChangeScale(to, from);
    for (int& width : widths_)
        if (width != PanelToRightEdge)
            width = RescaleForDpi(width, to, from);
    ApplyPanels();
}

void TStatusBar::ApplyPanels()
{
    RECT client{};
    ::GetClientRect(handle_, &client);
    std::vector<int> edges;
    int edge = 0;
    for (int width : widths_) {
        edge = width == PanelToRightEdge ? std::max<int>(client.right, edge) : edge + width;
        edges.push_back(edge);
    }
    ::SendMessageW(handle_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

std::wstring TStatusBar::PanelText(int index) const
{
    const auto length =
        LOWORD(::SendMessageW(handle_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(index), 0));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(handle_, SB_GETTEXTW, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return text;
}

void TStatusBar::SetPanelText(int index, const std::wstring& text)
{
    ::SendMessageW(handle_, SB_SETTEXTW, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(text.c_str()));
}

// TProgressBar

TProgressBar::TProgressBar(TWinControl& parent) : TControl(&parent)
{
    SetBounds(0, 0, 150, 16);
    CreateControlWindow(PROGRESS_CLASSW, 0, 0);
    ::SendMessageW(handle_, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(handle_, PBM_SETSTEP, static_cast<WPARAM>(step_), 0);
}

int TProgressBar::Min() const
{
    return static_cast<int>(::SendMessageW(handle_, PBM_GETRANGE, TRUE, 0));
}

int TProgressBar::Max() const
{
    return static_cast<int>(::SendMessageW(handle_, PBM_GETRANGE, FALSE, 0));
}

void TProgressBar::SetMin(int min)
{
    ::SendMessageW(handle_, PBM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(Max()));
}

void TProgressBar::SetMax(int max)
{
    ::SendMessageW(handle_, PBM_SETRANGE32, static_cast<WPARAM>(Min()), static_cast<LPARAM>(max));
}

void TProgressBar::SetStep(int step)
{
    step_ = step;
    ::SendMessageW(handle_, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

int TProgressBar::Position() const
{
    return static_cast<int>(::SendMessageW(handle_, PBM_GETPOS, 0, 0));
}

void TProgressBar::SetPosition(int position)
{
    ::SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TProgressBar::StepIt()
{
    ::SendMessageW(handle_, PBM_STEPIT, 0, 0);
}
