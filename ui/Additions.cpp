// What a reviewer gets beside the three columns: an icon per entry kind, the decoded entry
// as a row's tip, copies of rows, of a descriptor's SDDL and of a path, by menus and keys, and
// the item of a scan's result line by a double click on it.
#include "ui/UTestFileACL.h"

#include "ui/res/resource.h"

#include "toolkit/Clipbrd.h"

#include <iterator>

namespace {

// The icons of the entry kinds, in the order of TAceKind; an audit that names neither
// outcome has its own (it audits nothing).
constexpr int EntryIcons[] = {IDI_ACE_ALLOWED,       IDI_ACE_DENIED,     IDI_ACE_AUDIT_SUCCESS,
                              IDI_ACE_AUDIT_FAILURE, IDI_ACE_AUDIT_BOTH, IDI_ACE_AUDIT,
                              IDI_ACE_LABEL,         IDI_ACE_OTHER};
static_assert(std::size(EntryIcons) == static_cast<size_t>(TAceKind::Other) + 1);

bool IsCtrlKey(WORD key, TShiftState shift, wchar_t letter) noexcept
{
    return key == letter && shift.Ctrl && !shift.Alt && !shift.Shift;
}

} // namespace

int EntryImageIndex(TAceKind kind) noexcept
{
    return static_cast<int>(kind); // EntryIcons follows the order of the kinds
}

std::wstring RowsText(const TListView& list)
{
    std::vector<int> rows = list.SelectedRows();
    if (rows.empty())
        for (int row = 0; row < list.Count(); ++row)
            rows.push_back(row);
    std::wstring text;
    for (int row : rows) {
        if (!text.empty())
            text += L"\r\n";
        text += list.Caption(row);
        for (int cell = 0; cell + 1 < list.ColumnCount(); ++cell)
            text += L'\t' + list.SubItem(row, cell);
    }
    return text;
}

void TForm3::CreateAdditions()
{
    // Copying rows: the menu of a list and Ctrl+C; the decoded entry as a row's tip.
    PopupMenuList = MakeComponent<TPopupMenu>(*this);
    PopupMenuList->Add(L"Copier", [this](TObject&) { CopyRows(*popupList_); });
    for (TListView* list : {LVLabel, LVSACL, LVDACL}) {
        list->OnInfoTip = [this, list](int row) { return EntryTip(*list, row); };
        list->OnKeyDown = [this, list](TObject&, WORD& key, TShiftState shift) {
            if (IsCtrlKey(key, shift, L'C')) {
                CopyRows(*list);
                key = 0;
            }
        };
        list->OnContextMenu = [this, list](TObject&, POINT at) {
            popupList_ = list;
            ShowPopup(*PopupMenuList, *list, at);
        };
    }
    // Copying the selected item's descriptor or path: the menu of either tree.
    PopupMenuTree = MakeComponent<TPopupMenu>(*this);
    PopupMenuTree->Add(L"Copier le descripteur (SDDL)",
                       [this](TObject&) { CopyDescriptor(*popupTree_); });
    PopupMenuTree->Add(L"Copier le chemin", [this](TObject&) { CopyPath(*popupTree_); });
    for (TTreeView* tree : {static_cast<TTreeView*>(ShellTreeView1), TVReg})
        tree->OnContextMenu = [this, tree](TObject&, POINT at) {
            popupTree_ = tree;
            ShowPopup(*PopupMenuTree, *tree, at);
        };
    // Going to the item of a scan's result line; any other line keeps the edit's own double
    // click alone.
    Memo1->OnDblClick = [this](TObject&, int line) { GoToResultLine(Memo1->Lines()[line]); };
}

void TForm3::ShowPopup(TPopupMenu& menu, const TControl& control, POINT at)
{
    if (at.x == -1 && at.y == -1) // asked by the keyboard: at the current item
        at = control.MenuPoint();
    menu.Popup(at);
}

void TForm3::ShowEntryKind(TListView& list, int row, const TACESpec& entry)
{
    LoadEntryImages();
    list.SetItemImage(row, EntryImageIndex(AceKind(entry.AceType, entry.AceFlags)));
}

void TForm3::LoadEntryImages()
{
    // Loaded with the first row rather than at start, where every millisecond shows.
    if (EntryImages)
        return;
    // Made after the form's creation scaled its sizes: at the window's density at once.
    EntryImages = MakeComponent<TImageList>(Scale(16), Scale(16));
    for (int icon : EntryIcons)
        EntryImages->AddIcon(icon);
    for (TListView* list : {LVLabel, LVSACL, LVDACL})
        list->SetSmallImages(EntryImages);
}

void TForm3::KeepEntryTip(const TListView& list, int row, std::wstring tip)
{
    // Rows are appended from the first after each clearing: row is the count of tips kept.
    std::vector<std::wstring>& tips = entryTips_[&list];
    tips.resize(static_cast<size_t>(row));
    tips.push_back(std::move(tip));
}

TObjectClass TForm3::ObjectClassOf(const TACLSpec& reader) const noexcept
{
    return &reader == RegAcl.get() ? TObjectClass::Key : TObjectClass::File;
}

std::wstring TForm3::EntryTip(const TListView& list, int row) const
{
    const auto tips = entryTips_.find(&list);
    if (tips == entryTips_.end() || row < 0 || row >= list.Count() ||
        static_cast<size_t>(row) >= tips->second.size())
        return {};
    return tips->second[static_cast<size_t>(row)];
}

void TForm3::CopyRows(const TListView& list)
{
    SetClipboardText(Handle(), RowsText(list));
}

void TForm3::CopyDescriptor(const TTreeView& tree)
{
    try {
        if (&tree == ShellTreeView1) {
            if (FileAcl)
                CopySddl(FileDescriptorSddl(*FileAcl, ShellTreeView1->Path()));
            return;
        }
        if (!RegAcl || !Registry)
            return;
        // The key is reached as the registry view reaches it.
        const TTreeNode node = TVReg->Selected();
        const HKEY key = OpenRegistryKey(RootKeyOfNode(node), KeyPathOfNode(node));
        CopySddl(KeyDescriptorSddl(*RegAcl, key));
    }
    catch (const Exception& e) {
        SetStatusText(e.Message());
    }
}

void TForm3::CopySddl(const TDescriptorSddl& descriptor)
{
    // What could be read is worth having, but must not pass for the whole descriptor: a
    // second line names each read that failed. The status bar tells it too.
    if (!descriptor.Sddl.empty()) {
        const std::wstring unread = UnreadLine(descriptor);
        SetClipboardText(Handle(),
                         unread.empty() ? descriptor.Sddl : descriptor.Sddl + L"\r\n" + unread);
    }
    if (descriptor.Unread != 0)
        SetStatusText(descriptor.Message);
}

void TForm3::CopyPath(const TTreeView& tree)
{
    if (&tree == ShellTreeView1) {
        if (const std::wstring path = ShellTreeView1->Path(); !path.empty())
            SetClipboardText(Handle(), path);
        return;
    }
    if (const TTreeNode node = TVReg->Selected())
        SetClipboardText(Handle(), KeyFullName(RootKeyOfNode(node), KeyPathOfNode(node)));
}
