// What a reviewer gets beside the three columns: the icon of each entry's kind, the
// decoded entry as a row's tip, and copies of the rows, of the descriptor and of the path.
#include "ui/MainWindowTestSupport.h"

#include "ui/ReviewTools.h"

#include "ui/res/resource.h"
#include "toolkit/Clipbrd.h"
#include "toolkit/TestSupport.h"
#include "testsupport/EntryCases.h"

namespace {

using namespace mainwindow_test;

// The text the system makes of a whole descriptor given in SDDL: what a copy must give.
std::wstring SystemSddl(const std::wstring& sddl)
{
    std::vector<BYTE> block = testsupport::DescriptorFromSddl(sddl);
    LPWSTR text = nullptr;
    CheckWin32(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        block.data(), SDDL_REVISION_1,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
            SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
        &text, nullptr));
    unique_hlocal owner(text);
    return text;
}

// The 16 x 16 pixels of an image of a list, drawn on white.
std::vector<COLORREF> PixelsOf(HIMAGELIST images, int index)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 16, 16);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all{0, 0, 16, 16};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::ImageList_Draw(images, index, dc, 0, 0, ILD_NORMAL);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels.push_back(::GetPixel(dc, x, y));
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
}

// The tip that a list gives when the mouse rests on a row: as the list asks its container.
std::wstring HoverTip(TListView& list, int row)
{
    wchar_t buffer[INFOTIPSIZE] = {};
    NMLVGETINFOTIPW tip{};
    tip.hdr = {list.Handle(), 0, static_cast<UINT>(LVN_GETINFOTIPW)};
    tip.pszText = buffer;
    tip.cchTextMax = INFOTIPSIZE;
    tip.iItem = row;
    ::SendMessageW(::GetParent(list.Handle()), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
    return buffer;
}

inline const wchar_t* const Marker = L"left on the clipboard by the test";

// Right-clicks tree and chooses caption on the trees' menu, Marker on the clipboard before;
// copied receives what the clipboard holds after. The menu must show once.
void ChooseOnTreeMenu(TForm3& form, const TControl& tree, const wchar_t* caption,
                      std::wstring& copied)
{
    SetClipboardText(form.Handle(), Marker);
    MenuChoice choice(*form.ReviewTools->PopupMenuTree, caption);
    RightClickMenu(tree);
    ASSERT_EQ(choice.Points.size(), 1u);
    copied = ClipboardText();
}

// ---------------------------------------------------------------------------------------
// Icons and tips

TEST_F(MainWindow, EveryRowShowsTheIconOfItsEntrysKind)
{
    const struct {
        const wchar_t* Name;
        BYTE Part;
        const wchar_t* Sddl;
        TAceKind Kind;
        int Icon;
    } cases[] = {
        {L"allowed", 4, L"D:(A;;FA;;;WD)", TAceKind::Allowed, IDI_ACE_ALLOWED},
        {L"denied", 4, L"D:(D;;FA;;;WD)", TAceKind::Denied, IDI_ACE_DENIED},
        {L"alarm", 8, L"S:(AL;SA;FA;;;WD)", TAceKind::Other, IDI_ACE_OTHER},
        {L"success", 8, L"S:(AU;SA;FA;;;WD)", TAceKind::AuditSuccess, IDI_ACE_AUDIT_SUCCESS},
        {L"failure", 8, L"S:(AU;FA;FA;;;WD)", TAceKind::AuditFailure, IDI_ACE_AUDIT_FAILURE},
        {L"both", 8, L"S:(AU;SAFA;FA;;;WD)", TAceKind::AuditBoth, IDI_ACE_AUDIT_BOTH},
        {L"neither", 8, L"S:(AU;;FA;;;WD)", TAceKind::Audit, IDI_ACE_AUDIT},
        {L"label", 16, L"S:(ML;;NW;;;LW)", TAceKind::Label, IDI_ACE_LABEL},
    };
    CraftedTree tree;
    for (const auto& c : cases) {
        Answers parts{{16, Part(L"S:")}, {4, Part(L"D:")}, {8, Part(L"S:")}};
        parts[c.Part] = Part(c.Sddl);
        std::filesystem::create_directories(folder / c.Name);
        tree[(folder / c.Name).wstring()] = parts;
    }
    OpenTree(tree);
    TImageList reference(16, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Name));
        SelectPath(folder / c.Name);
        TListView& list = c.Part == 4   ? *form->LVDACL
                          : c.Part == 8 ? *form->LVSACL
                                        : *form->LVLabel;
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.ItemImage(0), EntryImageIndex(c.Kind));
        EXPECT_EQ(PixelsOf(form->ReviewTools->EntryImages->Handle(), list.ItemImage(0)),
                  PixelsOf(reference.Handle(), reference.AddIcon(c.Icon)))
            << "the image is the kind's own icon";
        EXPECT_EQ(ListView_GetImageList(list.Handle(), LVSIL_SMALL),
                  form->ReviewTools->EntryImages->Handle());
    }
    ASSERT_TRUE(form->TVReg());
    EXPECT_EQ(form->ImageList1->Count(), 2) << "the registry tree keeps its two folders";
}

TEST_F(MainWindow, ARowsTipIsTheDecodedEntryOfThatRowForAFile)
{
    // 0x20019 reads as other rights on a file than on a key.
    const wchar_t* const dacl = L"D:(A;OICI;0x20019;;;SY)(D;;FA;;;WD)";
    Open({{16, Part(L"S:(ML;;NWNR;;;HI)")}, {4, Part(dacl)}, {8, Part(L"S:")}});
    SelectFolder();

    FakeFileReader reader({{4, Part(dacl)}, {16, Part(L"S:(ML;;NWNR;;;HI)")}});
    const struct {
        TListView* List;
        BYTE Part;
    } parts[] = {{form->LVDACL, 4}, {form->LVLabel, 16}};
    for (const auto& part : parts) {
        SetSecurityInfo(reader, part.Part);
        reader.LoadFromFile(L"x");
        ASSERT_EQ(part.List->Count(), reader.Count());
        for (int row = 0; row < reader.Count(); ++row) {
            SCOPED_TRACE(testing::Message() << "part " << int(part.Part) << ", row " << row);
            const std::wstring expected =
                AceTipText(reader.GetEntry(row), TItemKind::File, part.List->Caption(row));
            EXPECT_EQ(HoverTip(*part.List, row), expected);
            EXPECT_EQ(form->ReviewTools->EntryTip(*part.List, row), expected);
        }
    }
    SetSecurityInfo(reader, 4);
    reader.LoadFromFile(L"x");
    EXPECT_NE(HoverTip(*form->LVDACL, 0),
              AceTipText(reader.GetEntry(0), TItemKind::Key, form->LVDACL->Caption(0)))
        << "the entry reads as a file's";
    EXPECT_EQ(HoverTip(*form->LVDACL, 2), L"") << "no row, no tip";
}

TEST_F(MainWindow, EveryEntryOfAnyLayoutIsARowWithItsAccountMaskFlagsIconAndTip)
{
    // Every case in the SACL and in the DACL: types of later systems, object and conditional
    // entries, unknown types, broken sizes and SIDs. None hides another, none stops the part.
    const std::vector<testsupport::EntryCase> cases = testsupport::EntryCases();
    const std::vector<std::vector<BYTE>> aces = testsupport::EntryCaseBytes(cases);
    // No account of the cases has a name, as on a system that knows none of them.
    TForm3Options options;
    options.MakeAccount = [&cases] {
        std::map<std::wstring, DWORD> unnamed;
        for (const testsupport::EntryCase& c : cases)
            if (c.sid)
                unnamed[c.sid] = ERROR_NONE_MAPPED;
        auto account = std::make_unique<NamingAccount>();
        account->Failures = std::move(unnamed);
        return account;
    };
    Open({{16, Part(L"S:")},
          {8, Answer(testsupport::SaclDescriptor(aces))},
          {4, Answer(testsupport::DaclDescriptor(aces))}},
         std::move(options));
    SelectFolder();
    std::vector<Row> expected;
    for (const testsupport::EntryCase& c : cases)
        expected.push_back({c.sid ? c.sid : L"\\", HexCell(c.mask), HexCell(c.flags)});
    for (TListView* list : {form->LVSACL, form->LVDACL}) {
        SCOPED_TRACE(list == form->LVSACL ? "SACL" : "DACL");
        EXPECT_EQ(RowsOf(*list), expected);
        ASSERT_EQ(list->Count(), static_cast<int>(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            const int row = static_cast<int>(i);
            EXPECT_EQ(form->ReviewTools->EntryTip(*list, row), cases[i].tip);
            EXPECT_EQ(list->ItemImage(row),
                      EntryImageIndex(AceKind(cases[i].type, cases[i].flags)));
        }
    }
    EXPECT_EQ(form->LVLabel->Count(), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindow, TipsFollowTheRowsOfTheItemShownNow)
{
    const std::filesystem::path few = folder / L"few";
    const std::filesystem::path unread = folder / L"unread";
    std::filesystem::create_directories(few);
    std::filesystem::create_directories(unread);
    const wchar_t* const three = L"D:(A;;FA;;;SY)(D;;FA;;;WD)(A;;0x1200a9;;;BA)";
    const wchar_t* const one = L"D:(D;;0x20019;;;WD)";
    const auto parts = [](const wchar_t* dacl, const wchar_t* failure) {
        return Answers{{16, Part(L"S:")}, {4, Part(dacl, failure)}, {8, Part(L"S:")}};
    };
    OpenTree({{folder.wstring(), parts(three, L"")},
              {few.wstring(), parts(one, L"")},
              {unread.wstring(), parts(L"", L"dacl denied")}});
    SelectFolder();
    ASSERT_EQ(form->LVDACL->Count(), 3);

    SelectPath(few);
    ASSERT_EQ(form->LVDACL->Count(), 1);
    FakeFileReader reader(parts(one, L""));
    SetSecurityInfo(reader, 4);
    reader.LoadFromFile(L"x");
    EXPECT_EQ(form->ReviewTools->EntryTip(*form->LVDACL, 0),
              AceTipText(reader.GetEntry(0), TItemKind::File, form->LVDACL->Caption(0)))
        << "the tip of the row shown, not of the row that stood there before";
    EXPECT_EQ(form->ReviewTools->EntryTip(*form->LVDACL, 1), L"") << "no row, no tip";

    SelectPath(unread);
    ASSERT_EQ(form->LVDACL->Count(), 0);
    EXPECT_EQ(form->ReviewTools->EntryTip(*form->LVDACL, 0), L"") << "an emptied list keeps no tip";
}

TEST_F(RegistryWindow, ARowsTipIsTheDecodedEntryOfThatRowForAKey)
{
    const wchar_t* const sacl = L"S:(AU;SA;0x20019;;;WD)";
    CreateKey(L"audited", {{L"TestSacl", sacl}});
    OpenRegistry();
    const TTreeNode key = ScratchNode({L"audited"});
    ASSERT_TRUE(key);
    key.Select();
    Pump();

    FakeFileReader reader({{8, Part(sacl)}});
    SetSecurityInfo(reader, 8);
    reader.LoadFromFile(L"x");
    ASSERT_EQ(form->LVSACL->Count(), 1);
    const std::wstring asKey =
        AceTipText(reader.GetEntry(0), TItemKind::Key, form->LVSACL->Caption(0));
    EXPECT_EQ(HoverTip(*form->LVSACL, 0), asKey);
    EXPECT_NE(asKey, AceTipText(reader.GetEntry(0), TItemKind::File, form->LVSACL->Caption(0)));
    EXPECT_EQ(form->LVSACL->ItemImage(0), EntryImageIndex(TAceKind::AuditSuccess));

    // The system's own DACL of the key: each row's tip names that row's entry.
    HKEY open = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, (scratchPath + L"\\audited").c_str(), 0, KEY_READ,
                              &open),
              ERROR_SUCCESS);
    unique_hkey owner(open);
    TRegACLSpec dacl;
    SetSecurityInfo(dacl, DACL_SECURITY_INFORMATION);
    dacl.LoadFromKey(open);
    ASSERT_EQ(form->LVDACL->Count(), dacl.Count());
    for (int row = 0; row < dacl.Count(); ++row)
        EXPECT_EQ(HoverTip(*form->LVDACL, row),
                  AceTipText(dacl.GetEntry(row), TItemKind::Key, form->LVDACL->Caption(row)))
            << "row " << row;
}

// ---------------------------------------------------------------------------------------
// Copying rows, by the keyboard and by the menu, and the keyboard's tip and menus

class ShownWindow : public MainWindow {
  protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        Open({{16, Part(L"S:")},
              {4, Part(L"D:(A;OICIID;FA;;;SY)(D;;0x1200a9;;;WD)(A;;FA;;;BA)")},
              {8, Part(L"S:")}},
             {}, true);
        SelectFolder();
        ASSERT_EQ(form->LVDACL->Count(), 3);
    }
};

TEST_F(ShownWindow, CopiesTheSelectedRowsOrAllAsTabSeparatedLines)
{
    const std::wstring system = FakeAccountName(L"S-1-5-18");
    const std::wstring everyone = FakeAccountName(L"S-1-1-0");
    const std::wstring admins = FakeAccountName(L"S-1-5-32-544");
    const std::wstring lines[] = {system + L"\t001F01FF\t00000013",
                                  everyone + L"\t001200A9\t00000000",
                                  admins + L"\t001F01FF\t00000000"};
    TListView& list = *form->LVDACL;
    const struct {
        const char* Name;
        std::vector<int> Selected;
        std::wstring Text;
    } selections[] = {
        {"none: all rows", {}, lines[0] + L"\r\n" + lines[1] + L"\r\n" + lines[2]},
        {"one", {1}, lines[1]},
        {"two, in the order shown", {2, 0}, lines[0] + L"\r\n" + lines[2]},
    };
    const struct {
        const char* Name;
        std::function<void()> Copy;
    } ways[] = {
        {"Ctrl+C", [] { Press('C', true); }},
        {"Copier by the right button",
         [&] {
             MenuChoice copy(*form->ReviewTools->PopupMenuList, L"Copier");
             RightClickMenu(list);
             EXPECT_EQ(copy.Points.size(), 1u);
         }},
        {"Copier by the menu key",
         [&] {
             MenuChoice copy(*form->ReviewTools->PopupMenuList, L"Copier");
             Press(VK_APPS);
             ASSERT_EQ(copy.Points.size(), 1u);
             const POINT at = list.MenuPoint();
             EXPECT_EQ(copy.Points[0].x, at.x) << "at the focused row";
             EXPECT_EQ(copy.Points[0].y, at.y);
         }},
        {"Copier by Shift+F10",
         [&] {
             MenuChoice copy(*form->ReviewTools->PopupMenuList, L"Copier");
             PressSystemKey(VK_F10, true);
             EXPECT_EQ(copy.Points.size(), 1u);
         }},
    };
    list.SetFocus();
    for (const auto& way : ways) {
        for (const auto& selection : selections) {
            SCOPED_TRACE(testing::Message() << way.Name << ", " << selection.Name);
            for (int row = 0; row < list.Count(); ++row)
                list.SetSelected(row, false);
            for (int row : selection.Selected)
                list.SetSelected(row, true);
            list.SetFocusedRow(selection.Selected.empty() ? 0 : selection.Selected[0]);
            SetClipboardText(form->Handle(), Marker);
            way.Copy();
            EXPECT_EQ(ClipboardText(), selection.Text);
        }
    }
    EXPECT_EQ(form->StatusText(), L"") << "copying rows leaves the status text";
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShownWindow, F1ShowsTheFocusedRowsTipBesideIt)
{
    TListView& list = *form->LVDACL;
    list.SetFocus();
    list.SetFocusedRow(1);
    Press(VK_F1);
    EXPECT_EQ(list.KeyboardTip(), form->ReviewTools->EntryTip(list, 1));
    EXPECT_NE(list.KeyboardTip(), L"");
    Press(VK_DOWN);
    EXPECT_EQ(list.KeyboardTip(), L"");
}

TEST_F(ShownWindow, TheMemoKeepsItsOwnMenu)
{
    int chosen = 0;
    for (TPopupMenu* menu : {form->ReviewTools->PopupMenuList, form->ReviewTools->PopupMenuTree})
        menu->Chooser = [&](const TPopupMenu&, POINT) { return ++chosen, -1; };
    form->Memo1->SetFocus();
    EXPECT_TRUE(MenuShowsDuring([&] { RightClickMenu(*form->Memo1); }));
    EXPECT_EQ(chosen, 0) << "none of the window's menus";
}

// ---------------------------------------------------------------------------------------
// Copying the descriptor and the path

TEST_F(MainWindow, CopiesAFilesDescriptorAsFarAsItCanBeRead)
{
    const std::wstring main = L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(D;;0x1200a9;;;WD)";
    const std::wstring sacl = L"(AU;SA;FA;;;WD)";
    const std::wstring label = L"(ML;;NW;;;LW)";
    // A copy that misses a part says so on a second line.
    const struct {
        const char* Name;
        const wchar_t* MainFailure;
        const wchar_t* SaclFailure;
        const wchar_t* LabelFailure;
        std::wstring Sddl; // empty: nothing copied
        std::wstring Unread;
        const wchar_t* Status;
    } cases[] = {
        {"all read", L"", L"", L"", SystemSddl(main + L"S:" + sacl + label), L"", L"before"},
        {"the SACL refused", L"", L"sacl denied", L"", SystemSddl(main + L"S:" + label),
         L"Non lu : SACL (sacl denied)", L"sacl denied"},
        {"SACL and label refused", L"", L"sacl denied", L"label denied", SystemSddl(main),
         L"Non lu : SACL (sacl denied) ; label (label denied)", L"sacl denied"},
        {"the DACL refused", L"main denied", L"", L"", SystemSddl(L"S:" + sacl + label),
         L"Non lu : propri\u00e9taire, groupe et DACL (main denied)", L"main denied"},
        {"nothing read", L"main denied", L"sacl denied", L"label denied", L"", L"", L"main denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Answers parts{{7, Part(main, c.MainFailure)},
                            {8, Part(L"S:" + sacl, c.SaclFailure)},
                            {16, Part(L"S:" + label, c.LabelFailure)},
                            {4, Part(main)}};
        Open(parts);
        SelectFolder();
        FakeFileReader same(parts);
        const TDescriptorSddl expected = FileDescriptorSddl(same, folder.wstring());

        form->SetStatusText(L"before");
        std::wstring copied;
        ASSERT_NO_FATAL_FAILURE(ChooseOnTreeMenu(*form, *form->ShellTreeView1,
                                                 L"Copier le descripteur (SDDL)", copied));
        const std::wstring whole = c.Unread.empty() ? c.Sddl : c.Sddl + L"\r\n" + c.Unread;
        EXPECT_EQ(copied, c.Sddl.empty() ? std::wstring(Marker) : whole);
        EXPECT_EQ(expected.Sddl, c.Sddl);
        EXPECT_EQ(form->StatusText(), c.Status);
        EXPECT_EQ(paths.back(), folder.wstring()) << "the selected item's path";
        EXPECT_TRUE(errors.empty());
    }
}

// What a key gives from its own values ("Part<n>": SDDL, "Fail<n>": the message its read
// raises), so that a test can tell which key was read.
Answer PartValueAnswer(HKEY key, BYTE part)
{
    const std::wstring n = std::to_wstring(part);
    if (const std::wstring failure = KeyValue(key, L"Fail" + n); !failure.empty())
        return Answer::Error(ERROR_ACCESS_DENIED, failure);
    const std::wstring sddl = KeyValue(key, L"Part" + n);
    return Answer::Sddl(sddl.empty() ? L"S:" : sddl);
}

TEST_F(RegistryWindow, CopiesAKeysDescriptorAsFarAsItCanBeRead)
{
    const std::wstring main = L"O:BAG:SYD:(A;CI;KA;;;SY)(D;;KW;;;WD)";
    const std::wstring sacl = L"S:(AU;FA;KA;;;WD)";
    const std::wstring label = L"S:(ML;;NW;;;HI)";
    const std::map<std::wstring, std::wstring> parts = {
        {L"Part7", main}, {L"Part4", main}, {L"Part8", sacl}, {L"Part16", label}};
    auto refused = parts;
    refused[L"Fail8"] = L"sacl denied";
    CreateKey(L"whole", parts);
    CreateKey(L"refused", refused);
    CreateKey(L"gone");
    TForm3Options options;
    options.MakeRegAcl = [] { return std::make_unique<FakeKeyReader>(PartValueAnswer); };
    Open({}, std::move(options));
    form->PageControl1->SetActivePageIndex(1);
    const struct {
        const wchar_t* Key;
        std::wstring Copied; // empty: nothing copied
        std::wstring Status;
    } cases[] = {
        {L"whole", SystemSddl(main + L"S:(AU;FA;KA;;;WD)(ML;;NW;;;HI)"), L"before"},
        {L"refused", SystemSddl(main + L"S:(ML;;NW;;;HI)") + L"\r\nNon lu : SACL (sacl denied)",
         L"sacl denied"},
        {L"gone", L"",
         L"Impossible d'ouvrir la cl\u00e9 : " + SystemErrorText(ERROR_FILE_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Key));
        const TTreeNode node = ScratchNode({c.Key});
        ASSERT_TRUE(node);
        node.Select();
        Pump();
        if (c.Copied.empty()) {
            DeleteKey(c.Key);
        }
        else {
            HKEY open = nullptr;
            ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, (scratchPath + L"\\" + c.Key).c_str(), 0,
                                      KEY_READ, &open),
                      ERROR_SUCCESS);
            unique_hkey owner(open);
            FakeKeyReader same(PartValueAnswer);
            EXPECT_EQ(KeyDescriptorSddl(same, open).Sddl, c.Copied.substr(0, c.Copied.find(L'\r')));
        }
        form->SetStatusText(L"before");
        std::wstring copied;
        ASSERT_NO_FATAL_FAILURE(
            ChooseOnTreeMenu(*form, *form->TVReg(), L"Copier le descripteur (SDDL)", copied));
        EXPECT_EQ(copied, c.Copied.empty() ? std::wstring(Marker) : c.Copied);
        EXPECT_EQ(form->StatusText(), c.Status);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryWindow, CopiesThePathOfAFolderAndTheFullNameOfAKeyOrHive)
{
    OpenRegistry();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    const struct {
        const char* Name;
        std::function<void()> Select;
        TControl* Tree;
        std::wstring Copied;
    } cases[] = {
        {"a folder", [&] { SelectFolder(); }, form->ShellTreeView1, folder.wstring()},
        {"a key", [&] { scratch.Select(); }, form->TVReg(),
         L"HKCU\\Software\\" + scratchName + L"\\"},
        {"a hive", [&] { Hive(L"HKEY_CURRENT_USER").Select(); }, form->TVReg(), L"HKCU\\"},
        {"another hive", [&] { Hive(L"HKEY_LOCAL_MACHINE").Select(); }, form->TVReg(), L"HKLM\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Select();
        Pump();
        std::wstring copied;
        ASSERT_NO_FATAL_FAILURE(ChooseOnTreeMenu(*form, *c.Tree, L"Copier le chemin", copied));
        EXPECT_EQ(copied, c.Copied);
    }
}

} // namespace
