#pragma once
// "Accès effectif…": for the item selected in a tree, or listed, a small window of its own
// beside the main window: the item's owner, group and label, then what the current user may do
// with it at each integrity level, right by right.
#include "ui/AccessView.h"
#include "ui/ReviewTools.h"
#include "ui/WindowReaders.h"

#include "toolkit/ComCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"
#include "toolkit/StdCtrls.h"

#include "registry/KeyItem.h"
#include "security/AceText.h"

#include <memory>
#include <string>
#include <vector>

// What the access windows need of the main window: the readers and the account names, the
// item selected in the tree of each kind and the kind of item the lists show, who asks at a
// level, and the status text.
class TAccessWindow {
  public:
    virtual TWindowReaders Readers() const = 0;
    virtual TAccount& Accounts() = 0;
    // The selected folder or file ("" for none); the selected key (no hive for none).
    virtual std::wstring SelectedPath() const = 0;
    virtual TKeyItem SelectedKey() const = 0;
    // The kind of the item whose entries the lists show.
    virtual TItemKind ListedKind() const = 0;
    // The requester at an integrity level; raises Exception when it cannot be had.
    virtual TRequester RequesterAt(DWORD level) = 0;
    virtual void SetStatusText(const std::wstring& text) = 0;

  protected:
    ~TAccessWindow() = default;
};

// One item's window: the item's info rows (element, kind, owner, group, label, requester),
// then the grid, a row per right and a column per level, each under a caption bar. It shows
// what it was given and reads nothing. Escape closes it; Tab goes from one list to the other;
// Ctrl+C, or "Copier" on a list's menu (right button, Shift+F10, the menu key), copies rows as
// the main window's lists do; F1 or the mouse shows a right's whole answers. Its sizes are at
// 96 DPI and follow its own density; it fits its columns to their texts, when made and when
// its density changes.
class TFormAccess : public TForm {
  public:
    TFormAccess(const TForm& owner, TAccessView view);

    TPanel* InfoBar = nullptr;
    TListView* InfoList = nullptr; // "Propriété", "Valeur"
    TPanel* GridBar = nullptr;
    TListView* Grid = nullptr; // "Droit", then one column per level of AccessLevels
    TPopupMenu* PopupMenuList = nullptr;

    const TAccessView& View() const noexcept { return view_; }

  protected:
    void HandleMessage(TMessage& message) override;

  private:
    void CreateComponents();
    void Fill();
    // Columns as wide as their texts; the window as large as its lists, within the screen's
    // work area, centred over owner when given, else where it stands.
    void FitColumns();
    void FitWindow(const TForm* owner);

    TAccessView view_;
    const TListView* popupList_ = nullptr;
};

// "Accès effectif…" on the trees' and the lists' menus of a main window, and the windows it
// opened; the form owns it, and it owns them.
class TAccessTool : public TObject {
  public:
    TAccessTool(TForm& form, TAccessWindow& window, TReviewTools& menus);
    ~TAccessTool() override;

    // Opens a window for the item of kind selected in its tree: reads its descriptor through
    // the main window's readers into the window's own data, answers at every level, then
    // shows the window, which reads nothing more. Null, and the status bar says why, when no
    // item of that kind is selected or the readers are not made yet.
    TFormAccess* Open(TItemKind kind);
    // The windows opened that still show, oldest first.
    std::vector<TFormAccess*> Windows() const;

  private:
    TForm& form_;
    TAccessWindow& window_;
    // Every window opened; those closed since are freed when the next one opens.
    std::vector<std::unique_ptr<TFormAccess>> windows_;
};
