// The main window: its creation, its layout, the file security view and the doors of its
// helpers. The registry tree and view, the label scan, the review tools and going to a result
// line have files of their own.
#include "ui/UTestFileACL.h"

#include "ui/CaptionBar.h"
#include "ui/KeyNode.h"
#include "ui/res/resource.h"

#include "security/EntryParts.h"
#include "security/Requester.h"

TForm3* Form3 = nullptr;

namespace {

// Sizes here and in the constructor are at 96 DPI: the form scales them to its density.

// The three lists of the right side, top to bottom, each below a caption bar of its own.
struct ListPanel {
    const wchar_t* Caption;
    TPanel* TForm3::*Bar;
    int BarHeight;
    TListView* TForm3::*List;
    int ListHeight;
};
constexpr ListPanel ListPanels[] = {
    {LabelPart.Caption, &TForm3::Panel2, 17, &TForm3::LVLabel, 65},
    {SaclPart.Caption, &TForm3::Panel3, 13, &TForm3::LVSACL, 66},
    {DaclPart.Caption, &TForm3::Panel4, 15, &TForm3::LVDACL, 81},
};

// The columns of each list: the account, the mask and the flags.
constexpr struct {
    const wchar_t* Caption;
    int Width;
} EntryColumns[] = {{L"Account", 150}, {L"Masque", 100}, {L"Flags", 100}};

} // namespace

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
    PageControl1->SetActivePageIndex(0);
    // The user's switch, by the mouse or by Ctrl+Tab, shows the registry tree.
    PageControl1->OnChange = [this](TObject&) {
        if (PageControl1->ActivePage() == Re)
            TVReg();
    };

    Splitter2 = MakeComponent<TSplitter>(*this);

    Panel1 = MakeComponent<TPanel>(*this);
    Panel1->SetAlign(alClient);

    for (const ListPanel& panel : ListPanels) {
        this->*panel.Bar = MakeCaptionBar(*this, *Panel1, panel.Caption, panel.BarHeight);

        TListView* list = MakeComponent<TListView>(*Panel1);
        list->SetAlign(alTop);
        list->SetHeight(panel.ListHeight);
        for (const auto& column : EntryColumns)
            list->AddColumn(column.Caption, column.Width);
        this->*panel.List = list;
    }

    Button1 = MakeComponent<TButton>(*Panel1);
    Button1->SetAlign(alTop);
    Button1->SetHeight(25);
    Button1->SetCaption(L"Lister les Labels");
    Button1->SetHint(L"Cliquez ici pour lister les dossiers/cl\u00e9s ayant un label explicite"
                     L" (\u00c9chap arr\u00eate la recherche)");
    Button1->SetShowHint(true);
    Button1->OnClick = [this](TObject& sender) { Button1Click(sender); };
    TWindowScan::StopOnEscape(*this, scan_);

    Memo1 = MakeComponent<TMemo>(*Panel1, ssVertical);
    Memo1->SetAlign(alClient);
    Memo1->SetShowPeriod(options_.MemoShowPeriod);

    StatusBar1 = MakeComponent<TStatusBar>(*this); // aligned bottom, 19 high
    // The whole width: a message such as the 32-bit build's notice at start must be read whole.
    StatusBar1->AddPanel(PanelToRightEdge);

    ReviewTools = MakeComponent<TReviewTools>(*this, static_cast<TReviewWindow&>(*this));
    ReviewTools->WireTree(*ShellTreeView1, TItemKind::File); // the registry tree when made
    GoToResult = MakeComponent<TGoToResult>(static_cast<TResultWindow&>(*this), *Memo1);
    AccessTool =
        MakeComponent<TAccessTool>(*this, static_cast<TAccessWindow&>(*this), *ReviewTools);
}

void TForm3::FormCreate(TObject&)
{
    // The 32-bit views would pass for the real System32 and HKLM\Software: the status bar
    // says so until the first selection replaces it.
    if (options_.UnderWow64 && options_.UnderWow64())
        SetStatusText(Wow64Notice);
    // No handler here: a failure leaves the objects of the later steps uncreated.
    {
        TPrivilege privilege;
        privilege.EnablePrivilege(options_.SecurityPrivilege, false);
    }
    FileAcl = options_.MakeFileAcl ? options_.MakeFileAcl() : std::make_unique<TFileACLSpec>();
    Registry = options_.MakeRegistry ? options_.MakeRegistry() : std::make_unique<TRegistryExt>();
    RegAcl = options_.MakeRegAcl ? options_.MakeRegAcl() : std::make_unique<TRegACLSpec>();
    Descriptors = options_.MakeDescriptorReader ? options_.MakeDescriptorReader()
                                                : std::make_unique<TDescriptorReader>();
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

TWindowReaders TForm3::Readers() const
{
    return {FileAcl.get(), RegAcl.get(), Registry.get(), Descriptors.get()};
}

TAccount& TForm3::Accounts()
{
    return *lookup_;
}

TScanPace TForm3::ScanPace() const
{
    return {options_.ScanPumpPeriod, options_.ScanStatusPeriod, options_.ScanClock};
}

TWindowScan*& TForm3::RunningScan()
{
    return scan_;
}

void TForm3::AddFoundLine(const std::wstring& line)
{
    Memo1->Lines().Add(line);
}

std::vector<TListView*> TForm3::EntryLists() const
{
    return {LVLabel, LVSACL, LVDACL};
}

std::wstring TForm3::SelectedPath() const
{
    return ShellTreeView1->Path();
}

TKeyItem TForm3::SelectedKey() const
{
    return KeyOfNode(*TVReg(), TVReg()->Selected());
}

TShellTreeView& TForm3::FileTree()
{
    return *ShellTreeView1;
}

TTreeView& TForm3::KeyTree()
{
    return *TVReg();
}

void TForm3::ShowTree(TItemKind kind)
{
    PageControl1->SetActivePageIndex(kind != TItemKind::Key ? TabSheet1->PageIndex()
                                                            : Re->PageIndex());
}

TItemKind TForm3::ListedKind() const
{
    return listed_;
}

TRequester TForm3::RequesterAt(DWORD level)
{
    return options_.Requester ? options_.Requester(level) : ProcessRequester(level);
}

void TForm3::ShowFileSecurity()
{
    ClearLists();
    listed_ = TItemKind::File;
    // The shell tree selects its root before FormCreate has made the reader.
    if (!FileAcl)
        return;
    SetStatusText(L"");
    const auto load = [this] { FileAcl->LoadFromFile(ShellTreeView1->Path()); };
    const struct {
        BYTE Part;
        TListView* List;
    } steps[] = {{LabelPart.Value, LVLabel}, {DaclPart.Value, LVDACL}, {SaclPart.Value, LVSACL}};
    // Each part on its own: a failure shows its message and the next part is still read.
    for (const auto& step : steps) {
        try {
            ListPart(*FileAcl, TItemKind::File, step.Part, load, *step.List);
        }
        catch (const Exception& e) {
            SetStatusText(e.Message());
        }
    }
}

void TForm3::ListPart(TACLSpec& reader, TItemKind objectClass, BYTE part,
                      const std::function<void()>& load, TListView& list)
{
    SetSecurityInfo(reader, part);
    load();
    const int count = reader.Count();
    for (int i = 0; i < count; ++i)
        AddEntryRow(list, reader, i, objectClass);
}

void TForm3::AddEntryRow(TListView& list, TACLSpec& reader, int index, TItemKind objectClass)
{
    // The row exists before its cells: a failing cell leaves the row as far as it got.
    const int row = list.AddItem();
    TACESpec& entry = reader.GetEntry(index);
    ReviewTools->ShowEntryKind(list, row, entry);
    TEntryCells cells = EntryCells(entry, objectClass, *lookup_, TEntryText::Tip);
    list.SetCaption(row, cells.Account);
    list.SetSubItem(row, 0, cells.Mask);
    list.SetSubItem(row, 1, cells.Flags);
    ReviewTools->KeepEntryTip(list, row, std::move(cells.Text));
}
