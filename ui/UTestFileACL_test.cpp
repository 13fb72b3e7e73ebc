// The main window in-process: layout at the initial size, the file security view with
// crafted descriptors, the shell tree's paths and a creation handler that fails.
#include "ui/MainWindowTestSupport.h"

#include "toolkit/shell/ShellNamespace.h"
#include "toolkit/TestSupport.h"

#include <cstdio>

namespace {

using namespace mainwindow_test;

// ---------------------------------------------------------------------------------------
// Layout

TEST_F(MainWindow, OpensAtTheTopLeftWithItsClientSizeCaptionAndFont)
{
    Open({});
    RECT window{};
    ::GetWindowRect(form->Handle(), &window);
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(window.top, 0);
    RECT client{};
    ::GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, 621);
    EXPECT_EQ(client.bottom, 431);
    EXPECT_EQ(form->Caption(), L"Veskara Torvin 2008 veskara.torvin@example.org  2008");
    const LONG_PTR style = ::GetWindowLongPtrW(form->Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME) << "sizeable frame";

    LOGFONTW font{};
    ASSERT_TRUE(::GetObjectW(form->Font(), sizeof font, &font));
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    const auto fontOf = [](HWND w) {
        return reinterpret_cast<HFONT>(::SendMessageW(w, WM_GETFONT, 0, 0));
    };
    EXPECT_EQ(fontOf(form->LVDACL->Handle()), form->Font());
    EXPECT_EQ(fontOf(form->Button1->Handle()), form->Font());
}

TEST_F(MainWindow, PlacesEveryControlAsTheLayoutTableSays)
{
    Open({});
    HWND f = form->Handle();
    // Panel1's children sit inside its one-pixel bevel: x 245..620.
    const struct {
        const char* Name;
        TControl* Control;
        RECT Expected;
    } cases[] = {
        {"Splitter1", form->Splitter1, {0, 0, 3, 412}},
        {"PageControl1", form->PageControl1, {3, 0, 241, 412}},
        {"Splitter2", form->Splitter2, {241, 0, 244, 412}},
        {"Panel1", form->Panel1, {244, 0, 621, 412}},
        {"StatusBar1", form->StatusBar1, {0, 412, 621, 431}},
        {"Panel2", form->Panel2, {245, 1, 620, 18}},
        {"LVLabel", form->LVLabel, {245, 18, 620, 83}},
        {"Panel3", form->Panel3, {245, 83, 620, 96}},
        {"LVSACL", form->LVSACL, {245, 96, 620, 162}},
        {"Panel4", form->Panel4, {245, 162, 620, 177}},
        {"LVDACL", form->LVDACL, {245, 177, 620, 258}},
        {"Button1", form->Button1, {245, 258, 620, 283}},
        {"Memo1", form->Memo1, {245, 283, 620, 411}},
    };
    for (const auto& c : cases) {
        const RECT r = RectIn(c.Control->Handle(), f);
        EXPECT_EQ(Describe(r), Describe(c.Expected)) << c.Name;
    }

    // The pages fill the page control's display area; the trees fill or cut into them.
    RECT page{};
    ::GetClientRect(form->TabSheet1->Handle(), &page);
    EXPECT_EQ(Describe(RectIn(form->ShellTreeView1->Handle(), form->TabSheet1->Handle())),
              Describe(page));
    RECT re{};
    ::GetClientRect(form->Re->Handle(), &re);
    EXPECT_EQ(Describe(RectIn(form->TVReg()->Handle(), form->Re->Handle())), Describe(re));
}

TEST_F(MainWindow, Splitter2ResizesThePageControlAndSplitter1DoesNothing)
{
    Open({});
    HWND f = form->Handle();
    SplitterDrag(*form->Splitter2).MoveBy(40, 0);
    EXPECT_EQ(Describe(RectIn(form->PageControl1->Handle(), f)), Describe({3, 0, 281, 412}));
    EXPECT_EQ(Describe(RectIn(form->Panel1->Handle(), f)), Describe({284, 0, 621, 412}));
    EXPECT_EQ(Describe(RectIn(form->Memo1->Handle(), f)), Describe({285, 283, 620, 411}));

    SplitterDrag(*form->Splitter1).MoveBy(40, 0);
    EXPECT_EQ(Describe(RectIn(form->Splitter1->Handle(), f)), Describe({0, 0, 3, 412}));
    EXPECT_EQ(Describe(RectIn(form->PageControl1->Handle(), f)), Describe({3, 0, 281, 412}));
}

TEST_F(MainWindow, TheRegistryTreeFollowsItsPageWhenTheWindowOrTheSplitterMoves)
{
    Open({});
    const auto treeFillsPage = [this] {
        RECT re{};
        ::GetClientRect(form->Re->Handle(), &re);
        EXPECT_GT(re.right, 0);
        EXPECT_EQ(Describe(RectIn(form->TVReg()->Handle(), form->Re->Handle())), Describe(re));
    };
    SplitterDrag(*form->Splitter2).MoveBy(60, 0);
    treeFillsPage();
    form->SetClientSize(700, 500);
    treeFillsPage();
}

TEST_F(MainWindow, TheShellTreeHasTheFocusAtStartAndTabGoesAsTheUserReads)
{
    Open({{16, Part(LabelSddl)}, {4, Part(DaclSddl)}, {8, Part(SaclSddl)}}, {}, true);
    EXPECT_EQ(::GetFocus(), form->ShellTreeView1->Handle());
    const TControl* const order[] = {form->LVLabel, form->LVSACL, form->LVDACL,
                                     form->Button1, form->Memo1,  form->ShellTreeView1};
    for (const TControl* next : order) {
        Press(VK_TAB);
        EXPECT_EQ(::GetFocus(), next->Handle());
    }
    // On the other page the registry tree takes the shell tree's place.
    Press(VK_TAB, true);
    EXPECT_EQ(form->PageControl1->ActivePageIndex(), 1);
    Press(VK_TAB, false, true);
    EXPECT_EQ(::GetFocus(), form->Memo1->Handle());
    Press(VK_TAB);
    EXPECT_EQ(::GetFocus(), form->TVReg()->Handle());
}

TEST_F(MainWindow, ShowsTheCaptionsColumnsAndSettingsOfTheTable)
{
    Open({});
    EXPECT_EQ(form->PageControl1->PageCount(), 2);
    EXPECT_EQ(form->PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(form->TabSheet1->Caption(), L"Fichiers");
    EXPECT_EQ(form->Re->Caption(), L"Registre");
    EXPECT_TRUE(::GetWindowLongPtrW(form->TabSheet1->Handle(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(::GetWindowLongPtrW(form->Re->Handle(), GWL_STYLE) & WS_VISIBLE);

    const struct {
        TPanel* Bar;
        const wchar_t* Caption;
    } bars[] = {{form->Panel2, L"Label"}, {form->Panel3, L"SACL"}, {form->Panel4, L"DACL"}};
    for (const auto& bar : bars) {
        EXPECT_EQ(bar.Bar->Caption(), bar.Caption);
        EXPECT_EQ(bar.Bar->Color(), static_cast<TColor>(RGB(166, 202, 240)));
        EXPECT_EQ(bar.Bar->BevelOuter(), bvLowered);
    }
    EXPECT_EQ(form->Panel1->Caption(), L"");

    for (TListView* list : {form->LVLabel, form->LVSACL, form->LVDACL}) {
        ASSERT_EQ(list->ColumnCount(), 3);
        const struct {
            const wchar_t* Caption;
            int Width;
        } columns[] = {{L"Account", 150}, {L"Masque", 100}, {L"Flags", 100}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list->ColumnCaption(i), columns[i].Caption);
            EXPECT_EQ(list->ColumnWidth(i), columns[i].Width);
        }
        EXPECT_EQ(::GetWindowLongPtrW(list->Handle(), GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
        EXPECT_EQ(list->Count(), 0);
    }

    EXPECT_EQ(form->Button1->Caption(), L"Lister les Labels");
    EXPECT_EQ(form->Button1->Hint(),
              L"Cliquez ici pour lister les dossiers/cl\u00e9s ayant un label explicite"
              L" (\u00c9chap arr\u00eate la recherche)");
    EXPECT_EQ(form->Memo1->Text(), L"");
    EXPECT_TRUE(::GetWindowLongPtrW(form->Memo1->Handle(), GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(::GetWindowLongPtrW(form->Memo1->Handle(), GWL_STYLE) & ES_READONLY);

    ASSERT_EQ(form->StatusBar1->PanelCount(), 1);
    RECT panel{};
    RECT bar{};
    ::SendMessageW(form->StatusBar1->Handle(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&panel));
    ::GetClientRect(form->StatusBar1->Handle(), &bar);
    EXPECT_GE(panel.right, bar.right - ::GetSystemMetrics(SM_CXVSCROLL) - 4)
        << "the panel reaches the size grip";
    EXPECT_EQ(form->StatusText(), L"");

    const LONG_PTR shellStyle = ::GetWindowLongPtrW(form->ShellTreeView1->Handle(), GWL_STYLE);
    EXPECT_FALSE(shellStyle & TVS_LINESATROOT);
    EXPECT_EQ(form->ShellTreeView1->Indent(), 19);
    EXPECT_EQ(form->TVReg()->Indent(), 19);
    EXPECT_FALSE(::GetWindowLongPtrW(form->TVReg()->Handle(), GWL_STYLE) & TVS_EDITLABELS);
    EXPECT_EQ(form->ImageList1->Count(), 2);
    EXPECT_EQ(TreeView_GetImageList(form->TVReg()->Handle(), TVSIL_NORMAL),
              form->ImageList1->Handle());
}

// Nobody sees the registry page at start: its tree is made when the page first shows.
TEST_F(MainWindow, TheRegistryTreeIsMadeWhenTheUserFirstShowsItsPage)
{
    Open({}, {}, true);
    EXPECT_TRUE(form->Re->Controls().empty());
    EXPECT_EQ(form->ImageList1, nullptr);

    // A click on the tab: the control tells its parent as for the mouse.
    ::SendMessageW(form->PageControl1->Handle(), TCM_SETCURFOCUS, 1, 0);
    ASSERT_EQ(form->PageControl1->ActivePageIndex(), 1);
    ASSERT_EQ(form->Re->Controls().size(), 1u);
    const TControl* tree = form->Re->Controls()[0];
    EXPECT_TRUE(::IsWindowVisible(tree->Handle()));
    RECT page{};
    ::GetClientRect(form->Re->Handle(), &page);
    EXPECT_EQ(Describe(RectIn(tree->Handle(), form->Re->Handle())), Describe(page));
    EXPECT_EQ(form->TVReg(), tree) << "the tree shown is the one every user reaches";
    EXPECT_EQ(form->TVReg()->RootCount(), 4);
    EXPECT_TRUE(form->TVReg()->OnContextMenu) << "its menu is wired as the shell tree's";
}

TEST_F(MainWindow, RegistryTreeStartsWithTheFourHivesEachWithOnePlaceholder)
{
    Open({});
    const wchar_t* const hives[] = {L"HKEY_LOCAL_MACHINE", L"HKEY_CURRENT_USER",
                                    L"HKEY_CLASSES_ROOT", L"HKEY_USERS"};
    ASSERT_EQ(form->TVReg()->RootCount(), 4);
    TTreeNode node = form->TVReg()->FirstRoot();
    for (const wchar_t* hive : hives) {
        ASSERT_TRUE(node);
        EXPECT_EQ(node.Text(), hive);
        EXPECT_EQ(node.ImageIndex(), 0);
        EXPECT_EQ(node.SelectedIndex(), 1);
        ASSERT_EQ(node.Count(), 1) << "one placeholder";
        const TTreeNode placeholder = node.FirstChild();
        EXPECT_EQ(placeholder.Text(), L"");
        EXPECT_EQ(placeholder.ImageIndex(), 0);
        EXPECT_EQ(placeholder.SelectedIndex(), 0);
        EXPECT_EQ(placeholder.Count(), 0);
        node = node.NextSibling();
    }
}

// ---------------------------------------------------------------------------------------
// File security view

TEST_F(MainWindow, SelectingAFolderListsLabelDaclAndSaclInThatOrder)
{
    Open({{16, Part(LabelSddl)}, {4, Part(DaclSddl)}, {8, Part(SaclSddl)}});
    form->SetStatusText(L"left over");
    SelectFolder();

    EXPECT_EQ(reads, (std::vector<BYTE>{16, 4, 8}));
    for (const std::wstring& path : paths)
        EXPECT_EQ(path, folder.wstring()) << "the shell tree's path goes to the reader";

    const std::wstring system = FakeAccountName(L"S-1-5-18");
    const std::wstring everyone = FakeAccountName(L"S-1-1-0");
    EXPECT_EQ(RowsOf(*form->LVLabel),
              (std::vector<Row>{{FakeAccountName(L"S-1-16-4096"), L"00000001", L"00000000"}}));
    EXPECT_EQ(RowsOf(*form->LVDACL), (std::vector<Row>{{system, L"001F01FF", L"00000013"},
                                                       {everyone, L"001200A9", L"00000000"}}));
    EXPECT_EQ(RowsOf(*form->LVSACL), (std::vector<Row>{{everyone, L"001F01FF", L"00000040"}}));
    EXPECT_EQ(form->StatusText(), L"") << "a clean view clears the status text";
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindow, AFailedPartShowsItsMessageWhileTheOthersStillFill)
{
    const struct {
        const char* Name;
        bool LabelFails, DaclFails, SaclFails;
        const wchar_t* Status; // the message of the last failed part
    } cases[] = {
        {"dacl", false, true, false, L"dacl denied"},
        {"label", true, false, false, L"label denied"},
        {"dacl and sacl", false, true, true, L"sacl denied"},
        {"label and dacl", true, true, false, L"dacl denied"},
        {"all", true, true, true, L"sacl denied"},
    };
    const std::filesystem::path filled = folder / L"filled";
    std::filesystem::create_directories(filled);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenTree({{filled.wstring(),
                   {{16, Part(LabelSddl)}, {4, Part(DaclSddl)}, {8, Part(SaclSddl, L"earlier")}}},
                  {L"",
                   {{16, Part(LabelSddl, c.LabelFails ? L"label denied" : L"")},
                    {4, Part(DaclSddl, c.DaclFails ? L"dacl denied" : L"")},
                    {8, Part(SaclSddl, c.SaclFails ? L"sacl denied" : L"")}}}});
        // An item whose lists fill first: the next item starts from empty lists and an
        // empty status text.
        SelectPath(filled);
        ASSERT_EQ(form->LVDACL->Count(), 2);
        ASSERT_EQ(form->StatusText(), L"earlier");
        SelectFolder();
        EXPECT_EQ(reads, (std::vector<BYTE>{16, 4, 8})) << "every part is tried";
        EXPECT_EQ(form->LVLabel->Count(), c.LabelFails ? 0 : 1);
        EXPECT_EQ(form->LVDACL->Count(), c.DaclFails ? 0 : 2);
        EXPECT_EQ(form->LVSACL->Count(), c.SaclFails ? 0 : 1);
        EXPECT_EQ(form->StatusText(), c.Status);
        EXPECT_TRUE(errors.empty()) << "the view reports in the status bar only";
    }
}

TEST_F(MainWindow, AnUnmappedSidShowsAsItsStringAndLaterEntriesStillShow)
{
    // The account is unknown: its lookup fails as the system's does for such a SID.
    TForm3Options options;
    options.MakeAccount = [] {
        auto account = std::make_unique<NamingAccount>();
        account->Failures = {{L"S-1-5-21-1-2-3-4444", ERROR_NONE_MAPPED}};
        return account;
    };
    Open({{16, Part(L"S:")},
          {4, Part(L"D:(A;;FA;;;S-1-5-21-1-2-3-4444)(A;OICI;0x1200a9;;;SY)")},
          {8, Part(L"S:(AU;FA;FA;;;S-1-5-21-1-2-3-4444)")}},
         std::move(options));
    SelectFolder();
    EXPECT_EQ(RowsOf(*form->LVDACL),
              (std::vector<Row>{{L"S-1-5-21-1-2-3-4444", L"001F01FF", L"00000000"},
                                {FakeAccountName(L"S-1-5-18"), L"001200A9", L"00000003"}}));
    EXPECT_EQ(RowsOf(*form->LVSACL),
              (std::vector<Row>{{L"S-1-5-21-1-2-3-4444", L"001F01FF", L"00000080"}}));
    EXPECT_EQ(form->LVLabel->Count(), 0);
    EXPECT_EQ(form->StatusText(), L"");
}

TEST_F(MainWindow, AnyFailedLookupShowsTheSidStringAndLaterEntriesStillShow)
{
    const DWORD errorsOfLookup[] = {ERROR_TRUSTED_RELATIONSHIP_FAILURE, ERROR_NO_SUCH_DOMAIN,
                                    RPC_S_SERVER_UNAVAILABLE};
    for (const DWORD error : errorsOfLookup) {
        SCOPED_TRACE(error);
        std::map<std::wstring, int> calls;
        TForm3Options options;
        options.MakeAccount = [&calls, error] {
            auto account = std::make_unique<FakeAccount>(
                std::map<std::wstring, DWORD>{{L"S-1-1-0", error}}, calls);
            account->NameEachSid = true;
            return account;
        };
        Open({{16, Part(LabelSddl)},
              {4, Part(L"D:(A;;FA;;;SY)(A;;FA;;;WD)(A;;FA;;;BA)")},
              {8, Part(L"S:(AU;SA;FA;;;SY)")}},
             std::move(options));
        SelectFolder();
        EXPECT_GT(calls[L"S-1-1-0"], 0) << "the cell goes through the account lookup";
        const std::wstring system = FakeAccountName(L"S-1-5-18");
        EXPECT_EQ(RowsOf(*form->LVDACL),
                  (std::vector<Row>{{system, L"001F01FF", L"00000000"},
                                    {L"S-1-1-0", L"001F01FF", L"00000000"},
                                    {FakeAccountName(L"S-1-5-32-544"), L"001F01FF", L"00000000"}}));
        EXPECT_EQ(RowsOf(*form->LVSACL), (std::vector<Row>{{system, L"001F01FF", L"00000040"}}));
        EXPECT_EQ(form->LVLabel->Count(), 1);
        EXPECT_EQ(form->StatusText(), L"");
    }
}

// ---------------------------------------------------------------------------------------
// The shell tree's path

TEST_F(MainWindow, PathOfAFileSystemItemAVirtualItemAndNoSelection)
{
    Open({{16, Part(L"S:")}, {4, Part(L"D:")}, {8, Part(L"S:")}});
    TShellTreeView& tree = *form->ShellTreeView1;

    tree.SetPath(folder.wstring());
    EXPECT_EQ(tree.Path(), folder.wstring());

    const std::wstring computer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    tree.SetPath(computer);
    const ShellItem* item = tree.ItemOf(tree.Selected());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ParsingName.rfind(L"::{", 0), 0u);
    EXPECT_EQ(tree.Path(), item->DisplayName);
    EXPECT_NE(tree.Path().rfind(L"::{", 0), 0u);

    tree.Select(TTreeNode());
    EXPECT_FALSE(tree.Selected());
    EXPECT_EQ(tree.Path(), L"");
}

TEST_F(MainWindow, TheRootSelectionBeforeFormCreateOnlyEmptiesTheLists)
{
    // The tree selects the desktop while the window is built: the reader does not exist
    // yet, so nothing is read and the status text stays as it is.
    Open({{16, Part(LabelSddl)}, {4, Part(DaclSddl)}, {8, Part(SaclSddl)}});
    EXPECT_TRUE(reads.empty());
    EXPECT_TRUE(form->ShellTreeView1->Selected());
    EXPECT_EQ(form->ShellTreeView1->Selected(), form->ShellTreeView1->RootNode());
    EXPECT_EQ(form->LVDACL->Count(), 0);
}

// ---------------------------------------------------------------------------------------
// Creation handler

bool UnderWow64() noexcept
{
    return true;
}

bool NotUnderWow64() noexcept
{
    return false;
}

TEST_F(MainWindow, UnderWow64TheStatusBarSaysSoUntilTheFirstSelectionsStatus)
{
    const struct {
        const char* Name;
        TWow64Question Question;
        const wchar_t* AtStart;
        const wchar_t* DaclFailure; // none: the selection reads every part
    } cases[] = {
        {"32-bit build under WOW64, clean view", UnderWow64, Wow64Notice, L""},
        {"32-bit build under WOW64, failed part", UnderWow64, Wow64Notice, L"dacl denied"},
        {"native build", NotUnderWow64, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm3Options options;
        options.UnderWow64 = c.Question;
        Open({{16, Part(LabelSddl)}, {4, Part(DaclSddl, c.DaclFailure)}, {8, Part(SaclSddl)}},
             std::move(options));
        EXPECT_EQ(form->StatusText(), c.AtStart);
        Pump();
        EXPECT_EQ(form->StatusText(), c.AtStart) << "nothing at start replaces it";
        SelectFolder();
        EXPECT_EQ(reads, (std::vector<BYTE>{16, 4, 8}));
        EXPECT_EQ(form->StatusText(), c.DaclFailure);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(MainWindow, AFailedPrivilegeStepShowsTheErrorBoxAndTheWindowStillOpens)
{
    std::wstring message;
    try {
        TPrivilege privilege;
        privilege.EnablePrivilege(23, false);
        FAIL() << "position 23 should not be enabled";
    }
    catch (const EFileAccess& e) {
        message = e.Message();
    }
    ASSERT_FALSE(message.empty());

    TForm3Options options;
    options.SecurityPrivilege = 23;
    Open({{16, Part(LabelSddl)}, {4, Part(DaclSddl)}, {8, Part(SaclSddl)}}, std::move(options),
         true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], message.back() == L'.' ? message : message + L".");
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));

    form->SetStatusText(L"untouched");
    SelectFolder();
    EXPECT_TRUE(reads.empty()) << "no reader was created";
    EXPECT_EQ(form->LVLabel->Count() + form->LVDACL->Count() + form->LVSACL->Count(), 0);
    EXPECT_EQ(form->StatusText(), L"untouched");
}

} // namespace
