#pragma once
// What a reviewer gets beside the three columns of the main window: an icon per entry kind,
// the decoded entry as a row's tip, copies of rows, of a descriptor's SDDL and of a path, by
// menus and keys.
#include "ui/WindowReaders.h"

#include "toolkit/ComCtrls.h"
#include "toolkit/Controls.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"

#include "registry/KeyItem.h"
#include "security/AceText.h"
#include "security/Sddl.h"

#include <map>
#include <string>
#include <vector>

// The index in EntryImages of the icon of an entry kind.
int EntryImageIndex(TAceKind kind) noexcept;

// What the copy of a list gives: its selected rows (all rows when none is selected), one
// line per row, its cells separated by tabs in the order shown, lines joined by "\r\n".
std::wstring RowsText(const TListView& list);

// What the review tools need of their window: the readers, the lists of entries they give
// icons, tips and copies to, the item selected in the tree of each kind, and the status text.
class TReviewWindow {
  public:
    virtual TWindowReaders Readers() const = 0;
    virtual std::vector<TListView*> EntryLists() const = 0;
    // The selected folder or file ("" for none); the selected key (no hive for none).
    virtual std::wstring SelectedPath() const = 0;
    virtual TKeyItem SelectedKey() const = 0;
    virtual void SetStatusText(const std::wstring& text) = 0;

  protected:
    ~TReviewWindow() = default;
};

// The review tools of one main window, wired to its lists and file tree when made; the form
// owns them, their menus and their icons.
class TReviewTools : public TObject {
  public:
    TReviewTools(TForm& form, TReviewWindow& window);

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

    // Gives the tree of items of kind the menu of PopupMenuTree (the file tree when made, the
    // registry tree when the form makes it).
    void WireTree(TTreeView& tree, TItemKind kind);

    // CopyRows puts RowsText of the list on the clipboard. CopyDescriptor puts the SDDL of
    // the item of kind selected in its tree there, as far as it can be read, and shows in the
    // status bar why a part could not; CopyPath the item's path or the key's full name
    // (KeyFullName).
    void CopyRows(const TListView& list);
    void CopyDescriptor(TItemKind kind);
    void CopyPath(TItemKind kind);

    // The kind of the tree whose menu shows, or showed last.
    TItemKind PopupKind() const noexcept { return popupKind_; }

  private:
    void LoadEntryImages();
    void CopySddl(const TDescriptorSddl& descriptor);
    void ShowPopup(TPopupMenu& menu, const TControl& control, POINT at);

    TForm& form_;
    TReviewWindow& window_;
    // The tips of each list's rows, by row; the reader is reused, so the text is kept.
    std::map<const TListView*, std::vector<std::wstring>> entryTips_;
    const TListView* popupList_ = nullptr;  // the control whose menu shows
    TItemKind popupKind_ = TItemKind::File; // the kind of the tree whose menu shows
};
