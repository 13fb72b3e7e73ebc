#pragma once
// What a reviewer gets beside the three columns of the main window: an icon per entry kind,
// the decoded entry as a row's tip, copies of rows, of a descriptor's SDDL and of a path, by
// menus and keys, and the item of a scan's result line by a double click on it.
#include "toolkit/ComCtrls.h"
#include "toolkit/Controls.h"
#include "toolkit/Menus.h"

#include "registry/Registr2.h"
#include "security/AceText.h"
#include "security/Sddl.h"
#include "security/acl2.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TForm3;

// The index in EntryImages of the icon of an entry kind.
int EntryImageIndex(TAceKind kind) noexcept;

// What the copy of a list gives: its selected rows (all rows when none is selected), one
// line per row, its cells separated by tabs in the order shown, lines joined by "\r\n".
std::wstring RowsText(const TListView& list);

// The review tools of one main window, wired to its controls when made; the form owns them.
// The readers are the form's, null until its FormCreate makes them.
class TReviewTools : public TObject {
  public:
    TReviewTools(TForm3& form, const std::unique_ptr<TFileACLSpec>& fileAcl,
                 const std::unique_ptr<TRegACLSpec>& regAcl,
                 const std::unique_ptr<TRegistryExt>& registry);

    TImageList* EntryImages = nullptr; // the entry kinds' icons, from the first row on
    // "Copier" on a list; "Copier le descripteur (SDDL)" and "Copier le chemin" on a tree.
    TPopupMenu* PopupMenuList = nullptr;
    TPopupMenu* PopupMenuTree = nullptr;

    // A row the form has just added to a list: its entry kind's icon, before its cells, and
    // once they are in, its tip, the entry decoded (EntryCells' tip).
    void ShowEntryKind(TListView& list, int row, const TACESpec& entry);
    void KeepEntryTip(const TListView& list, int row, std::wstring tip);
    // The decoded entry of a row (AceTipText), kept from when the row was built.
    std::wstring EntryTip(const TListView& list, int row) const;

    // Gives a tree the menu of PopupMenuTree (the registry tree when the form makes it).
    void WireTree(TTreeView& tree);

    // CopyRows puts RowsText of the list on the clipboard. CopyDescriptor puts the SDDL of
    // the tree's selected item there, as far as it can be read, and shows in the status bar
    // why a part could not; CopyPath the item's path or the key's full name (KeyFullName).
    void CopyRows(const TListView& list);
    void CopyDescriptor(const TTreeView& tree);
    void CopyPath(const TTreeView& tree);

    // Going to the item of a result line of the label scan (ResultItemOf), as a double click
    // on the line does: the page of its tree shows, the tree expands down to the item and
    // selects it (its lists fill, as for a click) and takes the focus. Of an item that is gone
    // the nearest ancestor is selected, and the status bar names what is missing. False, and
    // nothing changed, for any other line.
    bool GoToResultLine(const std::wstring& line);

  private:
    void LoadEntryImages();
    void CopySddl(const TDescriptorSddl& descriptor);
    void ShowPopup(TPopupMenu& menu, const TControl& control, POINT at);
    // The child of a registry node that shows the key name, as the registry compares names.
    // The children shown serve while they hold the key and the key is there; otherwise the
    // node is listed afresh by its expansion. An empty node when the key holds no such key.
    TTreeNode KeyChild(TTreeNode node, const std::wstring& name);
    bool KeyExists(TTreeNode node) const;

    TForm3& form_;
    const std::unique_ptr<TFileACLSpec>& fileAcl_;
    const std::unique_ptr<TRegACLSpec>& regAcl_;
    const std::unique_ptr<TRegistryExt>& registry_;
    // The tips of each list's rows, by row; the reader is reused, so the text is kept.
    std::map<const TListView*, std::vector<std::wstring>> entryTips_;
    const TListView* popupList_ = nullptr; // the control whose menu shows
    const TTreeView* popupTree_ = nullptr;
};
