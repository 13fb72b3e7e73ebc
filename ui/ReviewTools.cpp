// The review tools: icons, tips, copies and menus, wired to the main window's controls.
#include "ui/ReviewTools.h"

#include "ui/res/resource.h"

#include "registry/Hives.h"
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

TReviewTools::TReviewTools(TForm& form, TReviewWindow& window) : form_(form), window_(window)
{
    // Copying rows: the menu of a list and Ctrl+C; the decoded entry as a row's tip.
    PopupMenuList = form.MakeComponent<TPopupMenu>(form);
    PopupMenuList->Add(L"Copier", [this](TObject&) { CopyRows(*popupList_); });
    for (TListView* list : window.EntryLists()) {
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
    PopupMenuTree = form.MakeComponent<TPopupMenu>(form);
    PopupMenuTree->Add(L"Copier le descripteur (SDDL)",
                       [this](TObject&) { CopyDescriptor(popupKind_); });
    PopupMenuTree->Add(L"Copier le chemin", [this](TObject&) { CopyPath(popupKind_); });
}

void TReviewTools::WireTree(TTreeView& tree, TItemKind kind)
{
    tree.OnContextMenu = [this, &tree, kind](TObject&, POINT at) {
        popupKind_ = kind;
        ShowPopup(*PopupMenuTree, tree, at);
    };
}

void TReviewTools::ShowPopup(TPopupMenu& menu, const TControl& control, POINT at)
{
    if (at.x == -1 && at.y == -1) // asked by the keyboard: at the current item
        at = control.MenuPoint();
    menu.Popup(at);
}

void TReviewTools::ShowEntryKind(TListView& list, int row, const TACESpec& entry)
{
    LoadEntryImages();
    list.SetItemImage(row, EntryImageIndex(AceKind(entry.AceType, entry.AceFlags)));
}

void TReviewTools::LoadEntryImages()
{
    // Loaded with the first row rather than at start, where every millisecond shows.
    if (EntryImages)
        return;
    // Made after the form's creation scaled its sizes: at the window's density at once.
    EntryImages = form_.MakeComponent<TImageList>(form_.Scale(16), form_.Scale(16));
    for (int icon : EntryIcons)
        EntryImages->AddIcon(icon);
    for (TListView* list : window_.EntryLists())
        list->SetSmallImages(EntryImages);
}

void TReviewTools::KeepEntryTip(const TListView& list, int row, std::wstring tip)
{
    // Rows are appended from the first after each clearing: row is the count of tips kept.
    std::vector<std::wstring>& tips = entryTips_[&list];
    tips.resize(static_cast<size_t>(row));
    tips.push_back(std::move(tip));
}

std::wstring TReviewTools::EntryTip(const TListView& list, int row) const
{
    const auto tips = entryTips_.find(&list);
    if (tips == entryTips_.end() || row < 0 || row >= list.Count() ||
        static_cast<size_t>(row) >= tips->second.size())
        return {};
    return tips->second[static_cast<size_t>(row)];
}

void TReviewTools::CopyRows(const TListView& list)
{
    SetClipboardText(form_.Handle(), RowsText(list));
}

void TReviewTools::CopyDescriptor(TItemKind kind)
{
    try {
        const TWindowReaders readers = window_.Readers();
        if (kind != TItemKind::Key) {
            if (readers.FileAcl)
                CopySddl(FileDescriptorSddl(*readers.FileAcl, window_.SelectedPath()));
            return;
        }
        if (!readers.RegAcl || !readers.Registry)
            return;
        // The key is reached as the registry view reaches it.
        const TKeyItem item = window_.SelectedKey();
        const HKEY key = OpenKeyBelow(*readers.Registry, item.Hive, item.Path, TKeyUse::Descriptor);
        CopySddl(KeyDescriptorSddl(*readers.RegAcl, key));
    }
    catch (const Exception& e) {
        window_.SetStatusText(e.Message());
    }
}

void TReviewTools::CopySddl(const TDescriptorSddl& descriptor)
{
    // What could be read is worth having, but must not pass for the whole descriptor: a
    // second line names each read that failed. The status bar tells it too.
    if (!descriptor.Sddl.empty()) {
        const std::wstring unread = UnreadLine(descriptor);
        SetClipboardText(form_.Handle(),
                         unread.empty() ? descriptor.Sddl : descriptor.Sddl + L"\r\n" + unread);
    }
    if (descriptor.Unread != 0)
        window_.SetStatusText(descriptor.Message);
}

void TReviewTools::CopyPath(TItemKind kind)
{
    if (kind != TItemKind::Key) {
        if (const std::wstring path = window_.SelectedPath(); !path.empty())
            SetClipboardText(form_.Handle(), path);
        return;
    }
    if (const TKeyItem item = window_.SelectedKey(); item.Hive)
        SetClipboardText(form_.Handle(), KeyFullName(item.Hive, item.Path));
}
