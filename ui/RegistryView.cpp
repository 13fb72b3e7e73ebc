// The registry tree ("Registre") and the registry security view of its selected key.
#include "ui/UTestFileACL.h"

#include "ui/KeyNode.h"
#include "ui/res/resource.h"

#include "registry/Hives.h"
#include "registry/KeyNames.h"
#include "security/EntryParts.h"

TTreeView* TForm3::TVReg()
{
    if (!tvReg_)
        CreateLate(*Re, [this] { CreateRegistryTree(); });
    return tvReg_;
}

const TTreeView* TForm3::TVReg() const
{
    // Made on first use like any other: the tree is part of what the form is.
    return const_cast<TForm3*>(this)->TVReg();
}

void TForm3::CreateRegistryTree()
{
    ImageList1 = MakeComponent<TImageList>(16, 16);
    ImageList1->AddIcon(IDI_FOLDER_CLOSED);
    ImageList1->AddIcon(IDI_FOLDER_OPEN);
    TTreeView* tree = MakeComponent<TTreeView>(*Re);
    tree->SetAlign(alClient); // fills its page, so that its scroll bar stays reachable
    tree->SetImages(ImageList1);
    tree->SetIndent(19);
    tree->SetReadOnly(true);
    tree->SetRightClickSelect(true);
    tree->OnExpanding = [this](TObject& sender, TTreeNode node, bool& allow) {
        TVRegExpanding(sender, node, allow);
    };
    tree->OnChange = [this](TObject& sender, TTreeNode node) { TVRegChange(sender, node); };
    tvReg_ = tree;
    CreateRegistryRoots();
    if (ReviewTools)
        ReviewTools->WireTree(*tree, TItemKind::Key);
}

void TForm3::CreateRegistryRoots()
{
    // Each hive starts with one placeholder child, so that it shows an expand button.
    for (const THive& hive : Hives())
        if (hive.InTree)
            AddPlaceholder(TVReg()->AddChild(TTreeNode(), hive.Name, 0, 1));
}

void TForm3::AddPlaceholder(TTreeNode node)
{
    TVReg()->AddChild(node, L"", 0, 0);
}

TKeyItem KeyOfNode(const TTreeView& tree, TTreeNode node)
{
    // The names the nodes keep, never their captions, which show a NUL as "`0".
    std::wstring path;
    for (; node && node.Parent(); node = node.Parent())
        path = L"\\" + tree.NodeValue(node) + path;
    // The root's caption names the hive.
    return {node ? HiveOfCaption(node.Text()) : nullptr, path.empty() ? L"\\" : path};
}

void TForm3::TVRegExpanding(TObject&, TTreeNode Node, bool& AllowExpansion)
{
    // Selecting first lists the key's entries before its subkeys.
    TVReg()->Select(Node);
    try {
        ExpandKeyNode(Node);
    }
    catch (...) {
        AllowExpansion = false;
        throw; // to the application's error box
    }
}

void TForm3::ExpandKeyNode(TTreeNode node)
{
    TStringList names(true);
    TTreeView& tree = *TVReg();
    // Tens of thousands of children come and go here: the tree draws once, at the end.
    const TTreeView::TUpdating updating(tree);
    try {
        const TKeyItem key = KeyOfNode(tree, node);
        if (Registry && key.Hive != Registry->RootKey())
            Registry->SetRootKey(key.Hive);
        if (!Registry || !Registry->OpenKey(key.Path, false))
            throw Exception(L"Erreur de lecture de la cl\u00e9");
        if (!Registry->CurrentListable())
            throw Exception(L"Impossible de lister les sous-cl\u00e9s : " +
                            std::wstring(DescriptorOnlyKeyText));
        Registry->GetKeyNames(names);
    }
    catch (...) {
        // The node stays unlisted: one placeholder keeps its expand button for a retry.
        node.DeleteChildren();
        AddPlaceholder(node);
        throw;
    }
    if (ShowSubkeysInPlace(node, names))
        return;
    node.DeleteChildren();
    TTreeNode last;
    for (int i = 0; i < names.Count(); ++i)
        last = AddKeyChild(node, last, names[i]);
}

bool TForm3::ShowSubkeysInPlace(TTreeNode node, const TStringList& names)
{
    const TTreeView& tree = *TVReg();
    // An unlisted node shows one placeholder, which has no name: nothing to keep.
    TTreeNode child = node.FirstChild();
    if (!child || tree.NodeValue(child).empty())
        return false;
    // The children shown came from an earlier listing, sorted as names are: each must be
    // found under its exact name after the one before it.
    std::vector<TTreeNode> shown(static_cast<size_t>(names.Count()));
    int at = 0;
    for (; child; child = child.NextSibling()) {
        const std::wstring& name = tree.NodeValue(child);
        while (at < names.Count() && names[at] != name)
            ++at;
        if (at == names.Count())
            return false;
        shown[static_cast<size_t>(at++)] = child;
    }
    TTreeNode previous;
    for (int i = 0; i < names.Count(); ++i) {
        const TTreeNode kept = shown[static_cast<size_t>(i)];
        if (!kept) {
            previous = AddKeyChild(node, previous, names[i]);
            continue;
        }
        // Listed before: unlisted again and closed, as a fresh listing shows it.
        if (kept.ExpandedOnce()) {
            kept.Collapse();
            kept.DeleteChildren();
            AddPlaceholder(kept);
        }
        previous = kept;
    }
    return true;
}

TTreeNode TForm3::AddKeyChild(TTreeNode node, TTreeNode after, const std::wstring& name)
{
    TTreeView& tree = *TVReg();
    const TTreeNode child = tree.InsertChild(node, after, ShownKeyName(name), 0, 1);
    tree.SetNodeValue(child, name);
    AddPlaceholder(child);
    return child;
}

void TForm3::TVRegChange(TObject&, TTreeNode)
{
    ShowKeySecurity();
}

void TForm3::ShowKeySecurity()
{
    ClearLists();
    listed_ = TItemKind::Key;
    if (!RegAcl || !Registry)
        return;
    SetStatusText(L"");
    // One block for all three parts: the first failure ends the listing.
    try {
        const TKeyItem item = SelectedKey();
        SetSecurityInfo(*RegAcl, LabelPart.Value);
        const HKEY key = OpenKeyBelow(*Registry, item.Hive, item.Path, TKeyUse::Descriptor);
        const auto load = [this, key] { RegAcl->LoadFromKey(key); };
        ListPart(*RegAcl, TItemKind::Key, LabelPart.Value, load, *LVLabel);
        ListPart(*RegAcl, TItemKind::Key, DaclPart.Value, load, *LVDACL);
        ListPart(*RegAcl, TItemKind::Key, SaclPart.Value, load, *LVSACL);
    }
    catch (const Exception& e) {
        SetStatusText(e.Message());
    }
}
