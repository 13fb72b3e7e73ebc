// Going from a result line of the label scan to its item in the tree of its kind.
#include "ui/GoToResult.h"

#include "ui/KeyNode.h"

#include "common/Names.h"
#include "registry/Hives.h"
#include "registry/Registr2.h"
#include "scan/ResultLine.h"

namespace {

// The child of node that keeps the key name name, compared as the registry compares names.
TTreeNode ChildNamed(const TTreeView& tree, TTreeNode node, const std::wstring& name)
{
    for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling())
        if (SameName(tree.NodeValue(child), name))
            return child;
    return {};
}

// The root of the registry tree that shows hive; empty for a hive the tree does not show.
TTreeNode HiveNode(const TTreeView& tree, HKEY hive)
{
    for (TTreeNode root = tree.FirstRoot(); root; root = root.NextSibling())
        if (HiveOfCaption(root.Text()) == hive)
            return root;
    return {};
}

} // namespace

TGoToResult::TGoToResult(TResultWindow& window, TMemo& lines) : window_(window)
{
    // Any other line keeps the edit's own double click alone.
    lines.OnDblClick = [this, &lines](TObject&, int line) { GoToResultLine(lines.Lines()[line]); };
}

bool TGoToResult::GoToResultLine(const std::wstring& line)
{
    std::optional<TResultItem> item;
    try {
        item = ResultItemOf(line);
    }
    catch (const Exception& e) {
        window_.SetStatusText(e.Message()); // a key's name that no key can have: nothing is guessed
        return true;
    }
    if (!item)
        return false;
    const bool folder = item->Kind == TItemKind::Folder;
    if (!folder && !HiveNode(window_.KeyTree(), item->Key.Hive)) {
        // HKPD, HKCC and HKDD have no root in the tree: nothing there can be selected.
        window_.SetStatusText(L"Ruche absente de l'arbre : " + HiveAbbreviation(item->Key.Hive));
        return true;
    }
    TTreeView& tree = folder ? static_cast<TTreeView&>(window_.FileTree()) : window_.KeyTree();
    window_.ShowTree(item->Kind);
    // Down from the root one name at a time, never by the whole path, which may be longer
    // than the system's classic limit; the walk stops at the last name it finds.
    TTreeNode node;
    size_t reached = 0;
    std::wstring failure;
    try {
        node = folder ? window_.FileTree().FindPath(item->Root)
                      : HiveNode(window_.KeyTree(), item->Key.Hive);
        for (; node && reached < item->Names.size(); ++reached) {
            const std::wstring& name = item->Names[reached];
            const TTreeNode child =
                folder ? window_.FileTree().ChildNamed(node, name) : KeyChild(node, name);
            if (!child)
                break;
            node = child;
        }
    }
    catch (const Exception& e) {
        failure = e.Message(); // a folder on the way that cannot be listed
    }
    if (node && node.Selected() && tree.OnChange)
        tree.OnChange(tree, node); // the lists show the item as it is now
    else if (node)
        tree.Select(node);
    tree.SetFocus();
    if (!node || reached < item->Names.size())
        window_.SetStatusText(failure.empty() ? L"Introuvable : " + item->Text : failure);
    return true;
}

TTreeNode TGoToResult::KeyChild(TTreeNode node, const std::wstring& name)
{
    if (node.Expanded()) {
        if (const TTreeNode child = ChildNamed(window_.KeyTree(), node, name);
            child && KeyExists(child))
            return child;
        node.Collapse();
    }
    // Lists the key's subkeys through the expanding handler, as a click on the button does.
    node.Expand();
    return ChildNamed(window_.KeyTree(), node, name);
}

bool TGoToResult::KeyExists(TTreeNode node)
{
    // A key that exists but may not be opened is there all the same.
    const TKeyItem item = KeyOfNode(window_.KeyTree(), node);
    unique_hkey key;
    return OpenKeyPath(item.Hive, item.Path, READ_CONTROL, key) != ERROR_FILE_NOT_FOUND;
}
