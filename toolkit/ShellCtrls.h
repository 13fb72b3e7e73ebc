#pragma once
// The shell tree: a tree view of the desktop namespace.
#include "toolkit/ComCtrls.h"

#include <memory>
#include <string>

struct ShellItem; // toolkit/shell/ShellNamespace.h, for a caller that reads an item

// A tree of the desktop namespace: the desktop as root, folders, files and hidden items
// with the system's small icons, children listed when a node first expands, a right click
// selects the item under the mouse, no lines to the root, indent 19. The root is built
// (expanded and selected, which raises OnChange) when the form finishes its creation.
// The icons are slow to find, so they come from a thread of their own, started once the
// window has painted: the system's image list once it is built, and the icons of the items
// that the tree paints, as they arrive.
class TShellTreeView : public TTreeView {
  public:
    explicit TShellTreeView(TWinControl& parent);
    ~TShellTreeView() override;

    // The parsing name of the selected item; its display name when the parsing name begins
    // with "::{"; empty with nothing selected.
    std::wstring Path() const;
    // Expands the chain of items down to the one that path (a parsing name) names and
    // selects it. Raises an exception, and changes nothing, when no item has that name.
    void SetPath(const std::wstring& path);
    // The node of the item that path (a parsing name) names, the chain above it listed but
    // neither expanded nor selected; an empty node when no item has that name.
    TTreeNode FindPath(const std::wstring& path);
    // The child of node that shows the file or folder name (the last part of its parsing
    // name), compared as the file system compares names; no path is parsed, so it serves
    // below the classic path limit too. The node's children are listed when they were not,
    // and listed again when they show no such child or one whose file is gone, so that what
    // changed on the disk since shows. An empty node when the folder holds no such item.
    // What the shell raises when it cannot list the folder passes on.
    TTreeNode ChildNamed(TTreeNode node, const std::wstring& name);

    TTreeNode RootNode() const;
    // The namespace item that node shows; nullptr for an empty node.
    const ShellItem* ItemOf(TTreeNode node) const noexcept;

  protected:
    bool Notify(const NMHDR& header, LRESULT& result) override;
    void Loaded() override;

  private:
    // Lists the node's children unless it has been listed already.
    void ListChildren(TTreeNode node);

    class Impl; // the items, the icon loader and the tree's subclass
    std::unique_ptr<Impl> impl_;
};
