// The main window: layout, creation handler, the file and registry security views, the
// registry tree and the label scan.
#include "ui/UTestFileACL.h"

#include "ui/res/resource.h"

#include "toolkit/Clipbrd.h"

#include "common/ScopeExit.h"

#include <cwchar>
#include <iterator>

TForm3* Form3 = nullptr;

namespace {

// Access-list parts as the readers know them.
constexpr BYTE PartLabel = 16;
constexpr BYTE PartDacl = 4;
constexpr BYTE PartSacl = 8;

constexpr TColor CaptionBarColor = RGB(166, 202, 240);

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

std::wstring HexCell(DWORD value)
{
    wchar_t text[9];
    std::swprintf(text, 9, L"%08lX", static_cast<unsigned long>(value));
    return text;
}

std::wstring AccountCell(TACESpec& entry, TAccount& lookup)
{
    PSID sid = entry.Account().Sid();
    if (!sid)
        return entry.Account().GetFullName(); // no SID: no lookup, the bare "\"
    lookup.SetSid(sid);
    try {
        return lookup.GetFullName();
    }
    catch (const EFileAccess&) {
        // A SID whose name cannot be had (deleted account, unreachable domain, broken trust)
        // is still worth showing: its standard string form.
        return SidString(sid);
    }
}

std::wstring HiveAbbreviation(HKEY hive)
{
    static const struct {
        HKEY Hive;
        const wchar_t* Abbreviation;
    } hives[] = {
        {HKEY_CLASSES_ROOT, L"HKCR"},     {HKEY_CURRENT_USER, L"HKCU"},
        {HKEY_LOCAL_MACHINE, L"HKLM"},    {HKEY_USERS, L"HKU"},
        {HKEY_PERFORMANCE_DATA, L"HKPD"}, {HKEY_CURRENT_CONFIG, L"HKCC"},
        {HKEY_DYN_DATA, L"HKDD"},
    };
    for (const auto& h : hives)
        if (h.Hive == hive)
            return h.Abbreviation;
    return L"HK??";
}

std::wstring KeyFullName(HKEY hive, std::wstring keyPath)
{
    if (keyPath.empty() || keyPath.back() != L'\\')
        keyPath += L'\\';
    return HiveAbbreviation(hive) + keyPath;
}

std::wstring FolderScanMask(const std::wstring& path)
{
    return path + L"\\*.*";
}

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

TForm3::TForm3(TForm3Options options)
    : options_(std::move(options)),
      lookup_(options_.MakeAccount ? options_.MakeAccount() : std::make_unique<TAccount>())
{
    SetCaption(L"Veskara Torvin 2008 veskara.torvin@example.org  2008");
    SetIcon(IDI_APPICON);
    SetClientSize(621, 431);
    SetPosition(poDesigned);
    SetBounds(0, 0, Width(), Height());
    CreateComponents();
    OnCreate = [this](TObject& sender) { FormCreate(sender); };
    FinishCreate();
}

void TForm3::CreateComponents()
{
    Splitter1 = MakeComponent<TSplitter>(*this); // aligned left, 3 wide

    PageControl1 = MakeComponent<TPageControl>(*this);
    PageControl1->SetAlign(alLeft); // aligned first: the width then waits for the placement
    PageControl1->SetWidth(238);

    TabSheet1 = MakeComponent<TTabSheet>(*PageControl1);
    TabSheet1->SetCaption(L"Fichiers");
    ShellTreeView1 = MakeComponent<TShellTreeView>(*TabSheet1);
    ShellTreeView1->SetAlign(alClient);
    ShellTreeView1->OnChange = [this](TObject& sender, TTreeNode node) {
        ShellTreeView1Change(sender, node);
    };

    Re = MakeComponent<TTabSheet>(*PageControl1);
    Re->SetCaption(L"Registre");
    ImageList1 = MakeComponent<TImageList>(16, 16);
    ImageList1->AddIcon(IDI_FOLDER_CLOSED);
    ImageList1->AddIcon(IDI_FOLDER_OPEN);
    TVReg = MakeComponent<TTreeView>(*Re);
    TVReg->SetAlign(alClient); // fills its page, so that its scroll bar stays reachable
    TVReg->SetImages(ImageList1);
    TVReg->SetIndent(19);
    TVReg->SetReadOnly(true);
    TVReg->SetRightClickSelect(true);
    TVReg->OnExpanding = [this](TObject& sender, TTreeNode node, bool& allow) {
        TVRegExpanding(sender, node, allow);
    };
    TVReg->OnChange = [this](TObject& sender, TTreeNode node) { TVRegChange(sender, node); };
    CreateRegistryRoots();
    PageControl1->SetActivePageIndex(0);

    Splitter2 = MakeComponent<TSplitter>(*this);

    Panel1 = MakeComponent<TPanel>(*this);
    Panel1->SetAlign(alClient);

    struct CaptionBar {
        TPanel** Bar;
        const wchar_t* Caption;
        int Height;
        TListView** List;
        int ListHeight;
    };
    const CaptionBar parts[] = {
        {&Panel2, L"Label", 17, &LVLabel, 65},
        {&Panel3, L"SACL", 13, &LVSACL, 66},
        {&Panel4, L"DACL", 15, &LVDACL, 81},
    };
    PopupMenuList = MakeComponent<TPopupMenu>(*this);
    PopupMenuList->Add(L"Copier", [this](TObject&) { CopyRows(*popupList_); });
    for (const CaptionBar& part : parts) {
        TPanel* bar = MakeComponent<TPanel>(*Panel1);
        bar->SetAlign(alTop);
        bar->SetHeight(part.Height);
        bar->SetCaption(part.Caption);
        bar->SetColor(CaptionBarColor);
        bar->SetBevelOuter(bvLowered);
        *part.Bar = bar;

        TListView* list = MakeComponent<TListView>(*Panel1);
        list->SetAlign(alTop);
        list->SetHeight(part.ListHeight);
        list->AddColumn(L"Account", 150);
        list->AddColumn(L"Masque", 100);
        list->AddColumn(L"Flags", 100);
        *part.List = list;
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

    Button1 = MakeComponent<TButton>(*Panel1);
    Button1->SetAlign(alTop);
    Button1->SetHeight(25);
    Button1->SetCaption(L"Lister les Labels");
    Button1->SetHint(L"Cliquez ici pour lister les dossiers/cl\u00e9s ayant un label explicite");
    Button1->OnClick = [this](TObject& sender) { Button1Click(sender); };

    Memo1 = MakeComponent<TMemo>(*Panel1, ssVertical);
    Memo1->SetAlign(alClient);

    StatusBar1 = MakeComponent<TStatusBar>(*this); // aligned bottom, 19 high
    StatusBar1->AddPanel(500);

    PopupMenuTree = MakeComponent<TPopupMenu>(*this);
    PopupMenuTree->Add(L"Copier le descripteur (SDDL)",
                       [this](TObject&) { CopyDescriptor(*popupTree_); });
    PopupMenuTree->Add(L"Copier le chemin", [this](TObject&) { CopyPath(*popupTree_); });
    for (TTreeView* tree : {static_cast<TTreeView*>(ShellTreeView1), TVReg})
        tree->OnContextMenu = [this, tree](TObject&, POINT at) {
            popupTree_ = tree;
            ShowPopup(*PopupMenuTree, *tree, at);
        };
}

void TForm3::ShowPopup(TPopupMenu& menu, const TControl& control, POINT at)
{
    if (at.x == -1 && at.y == -1) // asked by the keyboard: at the current item
        at = control.MenuPoint();
    menu.Popup(at);
}

void TForm3::CreateRegistryRoots()
{
    // Each hive starts with one placeholder child, so that it shows an expand button.
    for (const wchar_t* hive :
         {L"HKEY_LOCAL_MACHINE", L"HKEY_CURRENT_USER", L"HKEY_CLASSES_ROOT", L"HKEY_USERS"}) {
        AddPlaceholder(TVReg->AddChild(TTreeNode(), hive, 0, 1));
    }
}

void TForm3::AddPlaceholder(TTreeNode node)
{
    TVReg->AddChild(node, L"", 0, 0);
}

void TForm3::FormCreate(TObject&)
{
    // No handler here: a failure leaves the objects of the later steps uncreated.
    {
        TPrivilege privilege;
        privilege.EnablePrivilege(options_.SecurityPrivilege, false);
    }
    FileAcl = options_.MakeFileAcl ? options_.MakeFileAcl() : std::make_unique<TFileACLSpec>();
    Registry = std::make_unique<TRegistryExt>();
    RegAcl = options_.MakeRegAcl ? options_.MakeRegAcl() : std::make_unique<TRegACLSpec>();
}

void TForm3::ShellTreeView1Change(TObject&, TTreeNode)
{
    ShowFileSecurity();
}

void TForm3::ClearLists()
{
    LVLabel->Clear();
    LVSACL->Clear();
    LVDACL->Clear();
}

std::wstring TForm3::StatusText() const
{
    return StatusBar1->PanelText(0);
}

void TForm3::SetStatusText(const std::wstring& text)
{
    StatusBar1->SetPanelText(0, text);
}

void TForm3::ShowFileSecurity()
{
    ClearLists();
    // The shell tree selects its root before FormCreate has made the reader.
    if (!FileAcl)
        return;
    SetStatusText(L"");
    const auto load = [this] { FileAcl->LoadFromFile(ShellTreeView1->Path()); };
    const struct {
        BYTE Part;
        TListView* List;
    } steps[] = {{PartLabel, LVLabel}, {PartDacl, LVDACL}, {PartSacl, LVSACL}};
    // Each part on its own: a failure shows its message and the next part is still read.
    for (const auto& step : steps) {
        try {
            ListPart(*FileAcl, step.Part, load, *step.List);
        }
        catch (const Exception& e) {
            SetStatusText(e.Message());
        }
    }
}

void TForm3::ListPart(TACLSpec& reader, BYTE part, const std::function<void()>& load,
                      TListView& list)
{
    SetSecurityInfo(reader, part);
    load();
    const int count = reader.Count();
    for (int i = 0; i < count; ++i)
        AddEntryRow(list, reader, i);
}

std::wstring TForm3::AccountText(TACESpec& entry)
{
    return AccountCell(entry, *lookup_);
}

void TForm3::AddEntryRow(TListView& list, TACLSpec& reader, int index)
{
    // The row exists before its cells: a failing cell leaves the row as far as it got.
    LoadEntryImages();
    const int row = list.AddItem();
    list.SetItemImage(row, EntryImageIndex(AceKind(reader.GetEntry(index).AceType,
                                                   reader.GetEntry(index).AceFlags)));
    const std::wstring account = AccountText(reader.GetEntry(index));
    list.SetCaption(row, account);
    list.SetSubItem(row, 0, HexCell(reader.GetEntry(index).Mask));
    list.SetSubItem(row, 1, HexCell(reader.GetEntry(index).AceFlags));
    // Rows are appended from the first after each clearing: row is the count of tips kept.
    std::vector<std::wstring>& tips = entryTips_[&list];
    tips.resize(static_cast<size_t>(row));
    try {
        tips.push_back(AceTipText(reader.GetEntry(index), ObjectClassOf(reader), account));
    }
    catch (const Exception&) {
        tips.emplace_back(); // a tip that cannot be made leaves the row and the listing as they are
    }
}

void TForm3::LoadEntryImages()
{
    // Loaded with the first row rather than at start, where every millisecond shows.
    if (EntryImages)
        return;
    EntryImages = MakeComponent<TImageList>(16, 16);
    for (int icon : EntryIcons)
        EntryImages->AddIcon(icon);
    for (TListView* list : {LVLabel, LVSACL, LVDACL})
        list->SetSmallImages(EntryImages);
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

// Copying

void TForm3::CopyRows(const TListView& list)
{
    SetClipboardText(RowsText(list));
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
        SetClipboardText(unread.empty() ? descriptor.Sddl : descriptor.Sddl + L"\r\n" + unread);
    }
    if (descriptor.Unread != 0)
        SetStatusText(descriptor.Message);
}

void TForm3::CopyPath(const TTreeView& tree)
{
    if (&tree == ShellTreeView1) {
        if (const std::wstring path = ShellTreeView1->Path(); !path.empty())
            SetClipboardText(path);
        return;
    }
    if (const TTreeNode node = TVReg->Selected())
        SetClipboardText(KeyFullName(RootKeyOfNode(node), KeyPathOfNode(node)));
}

// Registry tree

std::wstring TForm3::RootNameOfNode(TTreeNode node) const
{
    if (!node)
        return L"";
    for (TTreeNode parent = node.Parent(); parent; parent = parent.Parent())
        node = parent;
    return node.Text();
}

HKEY TForm3::RootKeyOfNode(TTreeNode node) const
{
    static const struct {
        const wchar_t* Caption;
        HKEY Root;
    } roots[] = {{L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                 {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                 {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                 {L"HKEY_USERS", HKEY_USERS}};
    const std::wstring name = RootNameOfNode(node);
    for (const auto& root : roots)
        if (name == root.Caption) // exact, case included
            return root.Root;
    return nullptr;
}

std::wstring TForm3::KeyPathOfNode(TTreeNode node) const
{
    std::wstring path;
    for (; node && node.Parent(); node = node.Parent())
        path = L"\\" + node.Text() + path;
    return path.empty() ? L"\\" : path;
}

void TForm3::TVRegExpanding(TObject&, TTreeNode Node, bool& AllowExpansion)
{
    // Selecting first lists the key's entries before its subkeys.
    TVReg->Select(Node);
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
    // Tens of thousands of children come and go here: the tree draws once, at the end.
    const TTreeView::TUpdating updating(*TVReg);
    node.DeleteChildren();
    try {
        const HKEY root = RootKeyOfNode(node);
        const std::wstring path = KeyPathOfNode(node);
        if (Registry && root != Registry->RootKey())
            Registry->SetRootKey(root);
        if (!Registry || !Registry->OpenKey(path, false))
            throw Exception(L"Erreur de lecture de la cl\u00e9");
        Registry->GetKeyNames(names);
        for (int i = 0; i < names.Count(); ++i)
            AddPlaceholder(TVReg->AddChild(node, names[i], 0, 1));
    }
    catch (...) {
        // The node stays unlisted: one placeholder keeps its expand button for a retry.
        AddPlaceholder(node);
        throw;
    }
}

// Registry security view

void TForm3::TVRegChange(TObject&, TTreeNode)
{
    ShowKeySecurity();
}

HKEY TForm3::OpenRegistryKey(HKEY root, const std::wstring& path)
{
    Registry->SetRootKey(root);
    if (!Registry->OpenKey(path, false))
        throw Exception(L"Impossible d'ouvrir la cl\u00e9");
    return Registry->CurrentKey();
}

void TForm3::ShowKeySecurity()
{
    ClearLists();
    if (!RegAcl || !Registry)
        return;
    SetStatusText(L"");
    // One block for all three parts: the first failure ends the listing.
    try {
        const TTreeNode node = TVReg->Selected();
        SetSecurityInfo(*RegAcl, PartLabel);
        const HKEY key = OpenRegistryKey(RootKeyOfNode(node), KeyPathOfNode(node));
        const auto load = [this, key] { RegAcl->LoadFromKey(key); };
        ListPart(*RegAcl, PartLabel, load, *LVLabel);
        ListPart(*RegAcl, PartDacl, load, *LVDACL);
        ListPart(*RegAcl, PartSacl, load, *LVSACL);
    }
    catch (const Exception& e) {
        SetStatusText(e.Message());
    }
}

// Label scan

void TForm3::Button1Click(TObject&)
{
    const TCursor saved = Screen.Cursor();
    Screen.SetCursor(crHourGlass);
    if (scanDepth_++ == 0)
        scanNames_.clear();
    scanStatusShown_ = 0; // the first item shows at once
    scanPumped_.reset();  // and pumps the queue at once
    // The cursor and the end text come back however the scan ends.
    const TScopeExit finish([&]() noexcept {
        --scanDepth_;
        Screen.SetCursor(saved);
        SetStatusText(L"Termin\u00e9");
    });
    if (PageControl1->ActivePageIndex() == 0) {
        TFiles walker(false);
        walker.OnEntry = [this](TFiles& sender, const std::wstring& path, bool isFile,
                                bool& skipFolder, bool& abortWalk) {
            ScanFolderEntry(sender, path, isFile, skipFolder, abortWalk);
        };
        walker.Walk(FolderScanMask(ShellTreeView1->Path()), true, 0);
    }
    else {
        const TTreeNode node = TVReg->Selected();
        const std::wstring path = KeyPathOfNode(node);
        ScanKeyLabels(RootKeyOfNode(node), path);
    }
}

std::wstring TForm3::ScanAccountText(TACESpec& entry)
{
    PSID sid = entry.Account().Sid();
    if (!sid)
        return AccountText(entry);
    std::string key(static_cast<const char*>(sid), ::GetLengthSid(sid));
    if (const auto known = scanNames_.find(key); known != scanNames_.end())
        return known->second;
    std::wstring name = AccountText(entry);
    scanNames_.emplace(std::move(key), name);
    return name;
}

void TForm3::SetScanStatus(const std::wstring& text)
{
    const ULONGLONG now = ::GetTickCount64();
    if (scanStatusShown_ != 0 && now - scanStatusShown_ < ScanStatusPeriod)
        return;
    SetStatusText(text);
    scanStatusShown_ = now;
}

void TForm3::ScanPump()
{
    const auto now = std::chrono::steady_clock::now();
    if (scanPumped_ && now - *scanPumped_ < ScanPumpPeriod)
        return;
    Application.ProcessMessages();
    scanPumped_ = std::chrono::steady_clock::now();
}

void TForm3::ScanFolderEntry(TFiles&, const std::wstring& Path, bool IsFile, bool&, bool&)
{
    try {
        SetScanStatus(Path);
        ScanPump();
        if (IsFile || !FileAcl)
            return;
        SetSecurityInfo(*FileAcl, PartLabel);
        FileAcl->LoadFromFile(Path);
        if (FileAcl->Count() > 0)
            Memo1->Lines().Add(Path + L";" + ScanAccountText(FileAcl->GetEntry(0)));
    }
    catch (const Exception&) {
        // A folder that cannot be examined yields no line; the walk goes on.
    }
}

void TForm3::ScanKeyLabels(HKEY Hive, std::wstring KeyPath)
{
    if (KeyPath.empty() || KeyPath.back() != L'\\')
        KeyPath += L'\\';
    TStringList names; // in the order the registry enumerates them
    try {
        SetScanStatus(KeyPath);
        ScanPump();
        if (!RegAcl || !Registry)
            return;
        SetSecurityInfo(*RegAcl, PartLabel);
        RegAcl->LoadFromKey(OpenRegistryKey(Hive, KeyPath));
        if (RegAcl->Count() > 0)
            Memo1->Lines().Add(KeyFullName(Hive, KeyPath) + L";" +
                               ScanAccountText(RegAcl->GetEntry(0)));
        Registry->GetKeyNames(names);
        for (int i = 0; i < names.Count(); ++i)
            ScanKeyLabels(Hive, KeyPath + names[i] + L"\\");
    }
    catch (...) {
        // A key that cannot be examined is skipped with everything below it.
    }
}
