// The review tools: icons, tips, copies and menus, wired to the main window's controls.
#include "ui/ReviewTools.h"

#include "ui/UTestFileACL.h"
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

TReviewTools::TReviewTools(TForm3& form, const std::unique_ptr<TFileACLSpec>& fileAcl,
                           const std::unique_ptr<TRegACLSpec>& regAcl,
                           const std::unique_ptr<TRegistryExt>& registry)
    : form_(form), fileAcl_(fileAcl), regAcl_(regAcl), registry_(registry)
{
    // Copying rows: the menu of a list and Ctrl+C; the decoded entry as a row's tip.
    PopupMenuList = form.MakeComponent<TPopupMenu>(form);
    PopupMenuList->Add(L"Copier", [this](TObject&) { CopyRows(*popupList_); });
    for (TListView* list : {form.LVLabel, form.LVSACL, form.LVDACL}) {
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
                       [this](TObject&) { CopyDescriptor(*popupTree_); });
    PopupMenuTree->Add(L"Copier le chemin", [this](TObject&) { CopyPath(*popupTree_); });
    WireTree(*form.ShellTreeView1); // the registry tree when it is made
    // Going to the item of a scan's result line; any other line keeps the edit's own double
    // click alone.
    form.Memo1->OnDblClick = [this](TObject&, int line) {
        GoToResultLine(form_.Memo1->Lines()[line]);
    };
}

void TReviewTools::WireTree(TTreeView& tree)
{
    tree.OnContextMenu = [this, &tree](TObject&, POINT at) {
        popupTree_ = &tree;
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
    for (TListView* list : {form_.LVLabel, form_.LVSACL, form_.LVDACL})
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

void TReviewTools::CopyDescriptor(const TTreeView& tree)
{
    try {
        if (&tree == form_.ShellTreeView1) {
            if (fileAcl_)
                CopySddl(FileDescriptorSddl(*fileAcl_, form_.ShellTreeView1->Path()));
            return;
        }
        if (!regAcl_ || !registry_)
            return;
        // The key is reached as the registry view reaches it.
        const TTreeNode node = form_.TVReg()->Selected();
        const HKEY key = OpenKeyBelow(*registry_, form_.RootKeyOfNode(node),
                                      form_.KeyPathOfNode(node), TKeyUse::Descriptor);
        CopySddl(KeyDescriptorSddl(*regAcl_, key));
    }
    catch (const Exception& e) {
        form_.SetStatusText(e.Message());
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
        form_.SetStatusText(descriptor.Message);
}

void TReviewTools::CopyPath(const TTreeView& tree)
{
    if (&tree == form_.ShellTreeView1) {
        if (const std::wstring path = form_.ShellTreeView1->Path(); !path.empty())
            SetClipboardText(form_.Handle(), path);
        return;
    }
    if (const TTreeNode node = form_.TVReg()->Selected())
        SetClipboardText(form_.Handle(),
                         KeyFullName(form_.RootKeyOfNode(node), form_.KeyPathOfNode(node)));
}
