#pragma once
// Going from a result line of the label scan to its item in the tree of its kind.
#include "toolkit/ComCtrls.h"
#include "toolkit/ShellCtrls.h"
#include "toolkit/StdCtrls.h"

#include "security/AceText.h"

#include <string>

// What going to a result line needs of its window: the tree of each kind of item, the page
// that shows it, and the status text.
class TResultWindow {
  public:
    virtual TShellTreeView& FileTree() = 0;
    virtual TTreeView& KeyTree() = 0;
    virtual void ShowTree(TItemKind kind) = 0;
    virtual void SetStatusText(const std::wstring& text) = 0;

  protected:
    ~TResultWindow() = default;
};

// The double click on a result line of a window's memo, wired when made; the form owns it.
class TGoToResult : public TObject {
  public:
    TGoToResult(TResultWindow& window, TMemo& lines);

    // Going to the item of a result line of the label scan (ResultItemOf), as a double click
    // on the line does: the page of its tree shows, the tree expands down to the item and
    // selects it (its lists fill, as for a click) and takes the focus. Of an item that is gone
    // the nearest ancestor is selected, and the status bar names what is missing. False, and
    // nothing changed, for any other line.
    bool GoToResultLine(const std::wstring& line);

  private:
    // The child of a registry node that shows the key name, as the registry compares names.
    // The children shown serve while they hold the key and the key is there; otherwise the
    // node is listed afresh by its expansion. An empty node when the key holds no such key.
    TTreeNode KeyChild(TTreeNode node, const std::wstring& name);
    bool KeyExists(TTreeNode node);

    TResultWindow& window_;
};
