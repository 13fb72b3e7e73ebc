// The label scan of folders and keys, with readers that hand out crafted label parts.
#include "ui/MainWindowTestSupport.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace mainwindow_test;

const wchar_t* const InheritedLabel = L"S:(ML;OICIID;NW;;;LW)";
const wchar_t* const EmptyParts = L"S:";

Answers LabelParts(const wchar_t* label)
{
    return {{16, Part(label)}, {4, Part(L"D:")}, {8, Part(EmptyParts)}};
}

// Runs an action at the scan's first pump of the message queue, through a message posted
// before the click: as a user's click or selection would run in the middle of a scan. Post
// has it run again at the next pump.
class AtFirstPump {
  public:
    explicit AtFirstPump(std::function<void()> action) : action_(std::move(action))
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"AtFirstPump";
            ::RegisterClassW(&wc);
            registered = true;
        }
        window_ = ::CreateWindowW(L"AtFirstPump", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        Post();
    }
    ~AtFirstPump() { ::DestroyWindow(window_); }

    void Post() { ::PostMessageW(window_, WM_APP, 0, 0); }

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_APP) {
            reinterpret_cast<AtFirstPump*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))->action_();
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }

    std::function<void()> action_;
    HWND window_ = nullptr;
};

// Escape as the keyboard sends it to the window with the focus, posted for the scan's next
// pump (the fixture's scans pump at every item).
void EscapeAtNextItem(const TControl& focused)
{
    const UINT scan = ::MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC);
    ::PostMessageW(focused.Handle(), WM_KEYDOWN, VK_ESCAPE, static_cast<LPARAM>(1 | (scan << 16)));
    ::PostMessageW(focused.Handle(), WM_KEYUP, VK_ESCAPE,
                   static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000u));
}

// ---------------------------------------------------------------------------------------
// Folders

class FolderScan : public MainWindow {
  protected:
    std::filesystem::path Make(const std::filesystem::path& relative)
    {
        const std::filesystem::path path = folder / relative;
        std::filesystem::create_directories(path);
        return path;
    }

    void Scan()
    {
        form->PageControl1->SetActivePageIndex(0);
        ClickButton(*form->Button1);
        Pump();
    }
};

TEST_F(FolderScan, EachLabelledFolderGivesOneLineTheSelectedFolderFirst)
{
    Make(L"a\\inner");
    const std::filesystem::path b = Make(L"b");
    const std::filesystem::path c = Make(L"b\\c");
    Make(L"d");
    {
        std::FILE* f = _wfopen((folder / L"file.txt").c_str(), L"w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    const std::wstring medium = FakeAccountName(L"S-1-16-8192");

    OpenTree({{folder.wstring(), LabelParts(L"S:(ML;;NW;;;ME)")},
              {b.wstring(), LabelParts(L"S:(ML;OICI;NW;;;LW)")},
              {c.wstring(), LabelParts(InheritedLabel)},
              {L"", LabelParts(EmptyParts)}});
    SelectFolder();
    paths.clear();
    Scan();

    const std::vector<std::wstring> expected = {folder.wstring() + L";" + medium,
                                                b.wstring() + L";" + low, c.wstring() + L";" + low};
    EXPECT_EQ(MemoLines(*form->Memo1), expected);
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_EQ(Screen.Cursor(), crDefault);
    for (const std::wstring& path : paths)
        EXPECT_EQ(path.find(L"file.txt"), std::wstring::npos) << "files are not examined";
    EXPECT_EQ(paths.size(), 6u) << "every folder is examined once";

    // A second scan appends its lines.
    Scan();
    std::vector<std::wstring> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(MemoLines(*form->Memo1), twice);
    EXPECT_TRUE(errors.empty());
}

TEST_F(FolderScan, LongPathsAndNamesOutsideTheCodePageAreFound)
{
    // Nested names until the path passes the classic limit of 260 characters.
    std::wstring relative;
    while ((folder.wstring() + relative).size() < 300)
        relative += L"\\" + std::wstring(40, L'n');
    std::wstring path = folder.wstring();
    for (size_t at = 1; at <= relative.size();) {
        const size_t next = relative.find(L'\\', at);
        path += L"\\" + relative.substr(at, next - at);
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr) ||
                    ::GetLastError() == ERROR_ALREADY_EXISTS);
        if (next == std::wstring::npos)
            break;
        at = next + 1;
    }
    const std::wstring longFolder = path;
    ASSERT_GT(longFolder.size(), 260u);
    const std::filesystem::path foreign = Make(L"Cl\u00e9-\u0394\u03b9\u03ba-\u4e2d\u6587");

    OpenTree({{longFolder, LabelParts(LabelSddl)},
              {foreign.wstring(), LabelParts(LabelSddl)},
              {L"", LabelParts(EmptyParts)}});
    SelectFolder();
    Scan();
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    std::vector<std::wstring> lines = MemoLines(*form->Memo1);
    std::sort(lines.begin(), lines.end());
    std::vector<std::wstring> expected = {longFolder + L";" + low, foreign.wstring() + L";" + low};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(FolderScan, AnUnnamedLevelShowsItsSidAndEachSidIsLookedUpOncePerScan)
{
    for (const wchar_t* name : {L"a", L"b", L"c"})
        Make(name);
    std::map<std::wstring, int> calls;
    TForm3Options options;
    // The lookup of the low level fails as on a system that cannot name it.
    options.MakeAccount = [&calls] {
        return std::make_unique<FakeAccount>(
            std::map<std::wstring, DWORD>{{L"S-1-16-4096", ERROR_NONE_MAPPED}}, calls);
    };
    OpenTree({{L"", LabelParts(LabelSddl)}}, std::move(options));

    // What one lookup of each SID costs, measured on an account of the same kind.
    std::map<std::wstring, int> oneLookup;
    for (const wchar_t* text : {L"S-1-16-4096"}) {
        PSID sid = nullptr;
        CheckWin32(::ConvertStringSidToSidW(text, &sid));
        unique_hlocal owner(sid);
        FakeAccount account({{L"S-1-16-4096", ERROR_NONE_MAPPED}}, oneLookup);
        account.SetSid(sid);
        EXPECT_THROW(account.GetFullName(), EFileAccess);
    }

    SelectFolder();
    calls.clear();
    ClickButton(*form->Button1);
    Pump();
    const std::vector<std::wstring> lines = MemoLines(*form->Memo1);
    ASSERT_EQ(lines.size(), 4u) << "the folder and its three subfolders";
    for (const std::wstring& line : lines)
        EXPECT_EQ(line.substr(line.find(L';')), L";S-1-16-4096");
    EXPECT_EQ(calls, oneLookup);

    calls.clear();
    ClickButton(*form->Button1);
    Pump();
    EXPECT_EQ(calls, oneLookup) << "a new scan looks the names up again";
}

TEST_F(FolderScan, AClickInsideThePumpRunsAWholeNestedScanUnderTheHourglass)
{
    Make(L"a");
    const std::filesystem::path c = Make(L"c");
    OpenTree({{folder.wstring(), LabelParts(LabelSddl)},
              {c.wstring(), LabelParts(L"S:(ML;;NW;;;ME)")},
              {L"", LabelParts(EmptyParts)}});
    SelectFolder();
    Screen.SetCursor(crDefault);

    // Inside the outer scan's first pump: the user selects c, which reads its parts through
    // the same reader, and clicks the button.
    TCursor atFirstPump = crDefault;
    TCursor afterNested = crDefault;
    std::wstring nestedEnd;
    AtFirstPump user([&] {
        atFirstPump = Screen.Cursor();
        form->ShellTreeView1->SetPath(c.wstring());
        form->Button1->Click();
        nestedEnd = form->StatusText();
        afterNested = Screen.Cursor();
    });
    Scan();

    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    const std::wstring medium = FakeAccountName(L"S-1-16-8192");
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{c.wstring() + L";" + medium, folder.wstring() + L";" + low,
                                         c.wstring() + L";" + medium}))
        << "the nested scan's line, then the whole outer scan's, each read after the pump";
    EXPECT_EQ(nestedEnd, L"Termin\u00e9");
    EXPECT_EQ(atFirstPump, crHourGlass);
    EXPECT_EQ(afterNested, crHourGlass) << "the nested scan gives back the cursor it found";
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_TRUE(errors.empty());
}

TEST_F(FolderScan, EscapeStopsTheScanAtTheNextItemAndKeepsItsLines)
{
    const std::filesystem::path a = Make(L"a");
    const std::filesystem::path b = Make(L"a\\b");
    const std::filesystem::path c = Make(L"a\\b\\c");
    OpenTree({{L"", LabelParts(LabelSddl)}});
    SelectFolder();
    Screen.SetCursor(crDefault);

    // Outside a scan, Escape reaches the focused control and stops nothing.
    std::vector<WORD> memoKeys;
    form->Memo1->OnKeyDown = [&](TObject&, WORD& key, TShiftState) { memoKeys.push_back(key); };
    EscapeAtNextItem(*form->Memo1);
    Pump();
    EXPECT_EQ(memoKeys, std::vector<WORD>{VK_ESCAPE});

    // The user presses Escape while the scan reads a.
    fileLog.OnRead = [&] {
        if (paths.back() == a.wstring())
            EscapeAtNextItem(*form->Memo1);
    };
    paths.clear();
    Scan();

    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{folder.wstring() + L";" + low, a.wstring() + L";" + low}));
    EXPECT_EQ(paths, (std::vector<std::wstring>{folder.wstring(), a.wstring()}))
        << "nothing is read after the item during which Escape came";
    EXPECT_EQ(memoKeys, std::vector<WORD>{VK_ESCAPE}) << "the scan's Escape stops there";
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_EQ(Screen.Cursor(), crDefault);

    // The next scan runs to its end.
    fileLog.OnRead = nullptr;
    Scan();
    EXPECT_EQ(MemoLines(*form->Memo1).size(), 2u + 4u);
    EXPECT_EQ(MemoLines(*form->Memo1).back(), c.wstring() + L";" + low);
    EXPECT_TRUE(errors.empty());
}

TEST_F(FolderScan, AnExceptionLeavingTheScanStillRestoresTheCursorAndEnds)
{
    const std::filesystem::path bad = Make(L"bad");
    OpenTree({{bad.wstring(), {{16, Part(L"", L"!")}}}, {L"", LabelParts(EmptyParts)}});
    SelectFolder();
    Screen.SetCursor(crDefault);
    ClickButton(*form->Button1);
    Pump();
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_EQ(errors, std::vector<std::wstring>{L"not an Exception."});
}

// ---------------------------------------------------------------------------------------
// Keys

class KeyScan : public RegistryWindow {
  protected:
    // Selects the node (its lists fill) and runs the scan from it; false, and no scan, for an
    // empty node.
    bool ScanFrom(TTreeNode node)
    {
        if (!SelectKey(node))
            return false;
        Scan();
        return true;
    }

    bool SelectKey(TTreeNode node)
    {
        if (!node)
            return false;
        node.Select();
        Pump();
        return true;
    }

    // Selects the scratch key and gives its subkey c, where a nested scan starts; an empty
    // node when either is missing.
    TTreeNode SelectScratchBesideC()
    {
        const TTreeNode scratch = ScratchNode();
        const TTreeNode c = ScratchNode({L"c"});
        return SelectKey(scratch) ? c : TTreeNode();
    }

    void Scan()
    {
        ClickButton(*form->Button1);
        Pump();
    }
};

TEST_F(KeyScan, LabelledKeysInDepthFirstOrderAndAFailingKeySkippedWithItsSubkeys)
{
    CreateKey(L"a", {{L"TestLabel", LabelSddl}});
    CreateKey(L"a\\x", {{L"TestLabel", InheritedLabel}});
    CreateKey(L"a\\x\\plain");
    CreateKey(L"b", {{L"TestFailure", L"denied"}});
    CreateKey(L"b\\y", {{L"TestLabel", LabelSddl}});
    CreateKey(L"c\\z", {{L"TestLabel", L"S:(ML;;NW;;;ME)"}});
    // An exception of another kind than the program's skips its key all the same.
    CreateKey(L"d", {{L"TestFailure", L"!"}});
    CreateKey(L"d\\w", {{L"TestLabel", LabelSddl}});
    OpenRegistry();
    ASSERT_TRUE(ScanFrom(ScratchNode()));

    const std::wstring base = L"HKCU\\" + scratchPath + L"\\";
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{base + L"a\\;" + low, base + L"a\\x\\;" + low,
                                         base + L"c\\z\\;" + FakeAccountName(L"S-1-16-8192")}));
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_TRUE(errors.empty());
}

// The scan's operation called by itself, with no click running, is a whole scan of its own.
TEST_F(KeyScan, ScanKeyLabelsCalledOutsideAClickRunsAScanOfItsOwn)
{
    CreateKey(L"a", {{L"TestLabel", LabelSddl}});
    OpenRegistry();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    const TKeyItem key = KeyOfNode(*form->TVReg(), scratch);
    form->ScanKeyLabels(key.Hive, key.Path);

    const std::wstring base = L"HKCU\\" + scratchPath + L"\\";
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{base + L"a\\;" + FakeAccountName(L"S-1-16-4096")}));
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyScan, AClickInsideThePumpRunsAWholeNestedScanBeforeTheOuterOneGoesOn)
{
    CreateKey(L"a", {{L"TestLabel", LabelSddl}});
    CreateKey(L"a\\x", {{L"TestLabel", InheritedLabel}});
    CreateKey(L"c\\z", {{L"TestLabel", L"S:(ML;;NW;;;ME)"}});
    OpenRegistry();
    const TTreeNode c = SelectScratchBesideC();
    ASSERT_TRUE(c);

    // Inside the outer scan's first pump: the user selects c, which shows its lists through
    // the same registry object and reader, and clicks the button.
    std::wstring nestedEnd;
    AtFirstPump user([&] {
        c.Select();
        form->Button1->Click();
        nestedEnd = form->StatusText();
    });
    Scan();

    const std::wstring base = L"HKCU\\" + scratchPath + L"\\";
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    const std::wstring medium = FakeAccountName(L"S-1-16-8192");
    EXPECT_EQ(nestedEnd, L"Termin\u00e9");
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{base + L"c\\z\\;" + medium, base + L"a\\;" + low,
                                         base + L"a\\x\\;" + low, base + L"c\\z\\;" + medium}))
        << "the nested scan's lines, then the whole outer scan's";
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyScan, EscapeInANestedScanStopsItAndTheOuterOne)
{
    CreateKey(L"a", {{L"TestLabel", LabelSddl}});
    CreateKey(L"c", {{L"TestLabel", LabelSddl}});
    CreateKey(L"c\\z", {{L"TestLabel", LabelSddl}});
    CreateKey(L"c\\z\\deeper", {{L"TestLabel", LabelSddl}});
    // The user presses Escape while the nested scan reads its second key's label.
    bool nested = false;
    int nestedLabels = 0;
    OpenRegistry([&] {
        if (nested && regReads.back() == LABEL_SECURITY_INFORMATION && ++nestedLabels == 2)
            EscapeAtNextItem(*form->TVReg());
    });
    const TTreeNode c = SelectScratchBesideC();
    ASSERT_TRUE(c);

    std::wstring nestedEnd;
    TCursor afterNested = crDefault;
    AtFirstPump user([&] {
        c.Select();
        nested = true;
        form->Button1->Click();
        nestedEnd = form->StatusText();
        afterNested = Screen.Cursor();
    });
    Screen.SetCursor(crDefault);
    Scan();

    const std::wstring base = L"HKCU\\" + scratchPath + L"\\";
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{base + L"c\\;" + low, base + L"c\\z\\;" + low}))
        << "the nested scan's lines so far; the outer scan reads nothing more";
    EXPECT_EQ(nestedLabels, 2);
    EXPECT_EQ(nestedEnd, L"Termin\u00e9");
    EXPECT_EQ(afterNested, crHourGlass);
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_EQ(Screen.Cursor(), crDefault);
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyScan, AClickAfterEscapeInTheSamePumpStillRunsAWholeNestedScan)
{
    CreateKey(L"a", {{L"TestLabel", LabelSddl}});
    CreateKey(L"c", {{L"TestLabel", LabelSddl}});
    CreateKey(L"c\\z", {{L"TestLabel", LabelSddl}});
    OpenRegistry();
    const TTreeNode c = SelectScratchBesideC();
    ASSERT_TRUE(c);

    // Inside the outer scan's first pump: Escape, then the user selects c and clicks.
    AtFirstPump user([&] {
        EscapeAtNextItem(*form->TVReg());
        Application.ProcessMessages();
        c.Select();
        form->Button1->Click();
    });
    Scan();

    const std::wstring base = L"HKCU\\" + scratchPath + L"\\";
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{base + L"c\\;" + low, base + L"c\\z\\;" + low}))
        << "the nested scan runs whole; the outer one, stopped, reads nothing";
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyScan, TheStatusFollowsTheItems)
{
    CreateKey(L"a\\x");
    CreateKey(L"c");
    OpenRegistry();
    ASSERT_TRUE(SelectKey(ScratchNode()));
    // The fixture's scans draw every item: each label is read under its key's status.
    std::vector<std::wstring> seen;
    keyLog.OnRead = [&] { seen.push_back(form->StatusText()); };
    Scan();
    const std::wstring base = L"\\Software\\" + scratchName + L"\\";
    EXPECT_EQ(seen,
              (std::vector<std::wstring>{base, base + L"a\\", base + L"a\\x\\", base + L"c\\"}));
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
}

TEST_F(KeyScan, ThePumpAndTheStatusWaitTheirPeriodsOnTheScansClockAndEveryScanShowsItsStart)
{
    using std::chrono::milliseconds;
    for (const wchar_t* name : {L"a", L"b", L"c", L"d"})
        CreateKey(name);
    // The program's periods, on a clock that moves only when the test moves it.
    std::chrono::nanoseconds now = std::chrono::seconds(1000);
    TForm3Options options;
    options.ScanClock = [&now] { return now; };
    const milliseconds pump = options.ScanPumpPeriod;
    const milliseconds status = options.ScanStatusPeriod;
    ASSERT_EQ(pump, milliseconds(20));
    ASSERT_EQ(status, milliseconds(250));
    options.MakeRegAcl = [this]() -> std::unique_ptr<TRegACLSpec> {
        return std::make_unique<FakeKeyReader>(KeyValueAnswer, &keyLog);
    };
    Open({}, std::move(options));
    form->PageControl1->SetActivePageIndex(1);
    Pump();
    ASSERT_TRUE(SelectKey(ScratchNode()));

    // At each key's label read: what the status shows and how many of the messages posted
    // before the click and at each read so far were handled; then the clock moves on by that
    // key's step.
    const milliseconds steps[] = {milliseconds(1), pump, status - pump, pump, milliseconds(0)};
    std::vector<std::wstring> shown;
    std::vector<int> handled;
    int pumped = 0;
    AtFirstPump pumps([&] { ++pumped; });
    keyLog.OnRead = [&] {
        shown.push_back(form->StatusText());
        handled.push_back(pumped);
        pumps.Post();
        if (shown.size() <= std::size(steps))
            now += steps[shown.size() - 1];
    };
    Scan();

    const std::wstring base = L"\\Software\\" + scratchName + L"\\";
    EXPECT_EQ(shown, (std::vector<std::wstring>{base, base, base, base + L"c\\", base + L"c\\"}))
        << "the first key shows at once, the next one a status period later";
    EXPECT_EQ(handled, (std::vector<int>{1, 1, 3, 4, 5}))
        << "the first key pumps at once, the next ones each a pump period after the last pump";

    // Scans in quick succession, the clock standing still: each shows its own start and pumps
    // at its first item.
    keyLog.OnRead = nullptr;
    ASSERT_TRUE(SelectKey(ScratchNode({L"c"})));
    for (int round = 0; round < 3; ++round) {
        std::wstring atStart;
        AtFirstPump probe([&] { atStart = form->StatusText(); });
        Scan();
        EXPECT_EQ(atStart, base + L"c\\") << "round " << round;
        EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    }
}

// The lines a scan of the scratch key gives for MakeHostileKeys' keys, sorted.
std::vector<std::wstring> HostileLines(const std::wstring& scratchPath,
                                       const std::vector<HostileKey>& keys)
{
    std::vector<std::wstring> lines;
    for (const auto& key : keys)
        lines.push_back(L"HKCU\\" + scratchPath + L"\\" + key.Shown + L"\\;" +
                        FakeAccountName(key.LevelSid));
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(KeyScan, KeysNamedWithANulAreExaminedByTheirOwnNameWithTheirSubkeys)
{
    const std::vector<HostileKey> keys = MakeHostileKeys();
    OpenRegistry();
    ASSERT_TRUE(ScanFrom(ScratchNode()));
    std::vector<std::wstring> lines = MemoLines(*form->Memo1);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, HostileLines(scratchPath, keys));
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeyScan, TheHiveItselfGivesItsAbbreviationAndABackslash)
{
    OpenRegistry();
    // The hive's own line, from a label value on the hive's root, removed again.
    const std::wstring value = L"TestLabel";
    wchar_t old[8];
    DWORD size = sizeof old;
    if (::RegQueryValueExW(HKEY_CURRENT_USER, value.c_str(), nullptr, nullptr,
                           reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS)
        GTEST_SKIP() << "the hive already holds a value of that name";
    ASSERT_TRUE(testsupport::SetKeyValue(HKEY_CURRENT_USER, value, LabelSddl)) << ::GetLastError();
    CreateKey(L"k", {{L"TestLabel", LabelSddl}});
    ASSERT_TRUE(ScanFrom(Hive(L"HKEY_CURRENT_USER")));
    ::RegDeleteValueW(HKEY_CURRENT_USER, value.c_str());

    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    const std::vector<std::wstring> lines = MemoLines(*form->Memo1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), L"HKCU\\;" + low);
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"HKCU\\" + scratchPath + L"\\k\\;" + low),
              lines.end());
}

TEST_F(KeyScan, WithNoKeySelectedTheScanShowsTheRootPathThenEnds)
{
    OpenRegistry();
    form->TVReg()->Select(TTreeNode());
    Pump();
    std::vector<std::wstring> seen;
    AtFirstPump probe([&] { seen.push_back(form->StatusText()); });
    Scan();
    EXPECT_EQ(seen, std::vector<std::wstring>{L"\\"});
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_TRUE(MemoLines(*form->Memo1).empty());
    EXPECT_TRUE(errors.empty());
}

} // namespace
