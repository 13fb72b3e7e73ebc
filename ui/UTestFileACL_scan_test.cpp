// The label scan of folders and keys, with readers that hand out crafted label parts.
#include "ui/MainWindowTestSupport.h"

#include <algorithm>
#include <cwctype>

namespace {

using namespace mainwindow_test;

// The ID flag marks the entry as inherited, and LW is the low level. The tests expect an item with
// this label to give a line just as one with its own label does.
const wchar_t* const InheritedLabel = L"S:(ML;OICIID;NW;;;LW)";
// A SACL without any entry: an item whose label part is this text gives no line.
const wchar_t* const EmptyParts = L"S:";

// The keys are SECURITY_INFORMATION bits: 16 the label, 4 the DACL, 8 the SACL. Just the label
// part varies, so whether an item gives a line, and with which level, depends on the argument
// alone.
Answers LabelParts(const wchar_t* label)
{
    return {{16, Part(label)}, {4, Part(L"D:")}, {8, Part(EmptyParts)}};
}

// Runs an action at the scan's first pump of the message queue, through a message posted
// before the click: as a user's click or selection would run in the middle of a scan.
class AtFirstPump {
  public:
    // The message is posted here, so the object must be built right before the scan: any pump in
    // between would run the action too early. The pointer to this object is stored before the post
    // because Proc reads it for WM_APP.
    explicit AtFirstPump(std::function<void()> action) : action_(std::move(action))
    {
        // A window class can be registered under one name once per process, while several tests
        // build such an object, so the flag outlives the objects.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"AtFirstPump";
            ::RegisterClassW(&wc);
            registered = true;
        }
        // A message-only window is never shown and cannot take the focus, yet its posted messages
        // come through the thread's ordinary queue, which is the one the scan pumps.
        window_ = ::CreateWindowW(L"AtFirstPump", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ::PostMessageW(window_, WM_APP, 0, 0);
    }
    // Destroying the window also drops a message still waiting for it, so the action cannot run
    // once the locals it captured by reference are gone.
    ~AtFirstPump() { ::DestroyWindow(window_); }

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        // The action runs on the stack of whoever pumps, that is, within the scan. There is just
        // one post, so a nested scan started by the action pumps without running it again.
        if (msg == WM_APP) {
            reinterpret_cast<AtFirstPump*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))->action_();
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }

    std::function<void()> action_;
    HWND window_ = nullptr;
};

// Records the status text whenever the scan pumps the queue, through a short timer: its
// message comes at the first pump after each period, and only in a pump.
class StatusAtPumps {
  public:
    // A timer procedure gets no user pointer, so Tick finds its object through the static member.
    // For that reason only one recorder may exist at a time.
    explicit StatusAtPumps(const TForm3& form) : form_(form)
    {
        current_ = this;
        timer_ = ::SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &Tick);
    }
    ~StatusAtPumps()
    {
        ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    // A copy would kill the same timer and clear the same static pointer a second time.
    StatusAtPumps(const StatusAtPumps&) = delete;
    StatusAtPumps& operator=(const StatusAtPumps&) = delete;

    // The texts seen, each once for as long as it stayed.
    std::vector<std::wstring> Seen;

  private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        // KillTimer does not take back a WM_TIMER message already in the queue, so Tick may still
        // be called after the destructor has run.
        if (!current_)
            return;
        // Only neighbouring repeats are merged: texts A, A, B, A at four ticks are kept as A, B,
        // A, so a return to an earlier text would still show.
        const std::wstring text = current_->form_.StatusText();
        if (current_->Seen.empty() || current_->Seen.back() != text)
            current_->Seen.push_back(text);
    }

    // Held by reference: the form must outlive this recorder, since each tick reads its status.
    const TForm3& form_;
    UINT_PTR timer_ = 0;
    static inline StatusAtPumps* current_ = nullptr;
};

// Escape as the keyboard sends it to the window with the focus, posted for the scan's next
// pump; the wait makes sure that the next item pumps (the scan pumps every few milliseconds).
void EscapeAtNextItem(const TControl& focused)
{
    // The low word of lParam is the repeat count 1 and bits 16 to 23 hold the scan code. The
    // release also sets bits 30 and 31, for a key that was down and is going up: with scan code 1
    // the two values are 0x00010001 and 0xC0010001.
    const UINT scan = ::MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC);
    ::PostMessageW(focused.Handle(), WM_KEYDOWN, VK_ESCAPE, static_cast<LPARAM>(1 | (scan << 16)));
    ::PostMessageW(focused.Handle(), WM_KEYUP, VK_ESCAPE,
                   static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000u));
    ::Sleep(30);
}

// ---------------------------------------------------------------------------------------
// Folders

class FolderScan : public MainWindow {
  protected:
    // Missing parents are created too and an existing folder is no error, so a test may make b
    // first and b\c afterwards, or a\inner alone.
    std::filesystem::path Make(const std::filesystem::path& relative)
    {
        const std::filesystem::path path = folder / relative;
        std::filesystem::create_directories(path);
        return path;
    }

    // The scan runs inside the click itself; the pump afterwards handles what is still queued
    // before the test looks at the results.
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
        // A plain file beside the folders, to show that the walk leaves files out. It is closed at
        // once because only its presence matters.
        std::FILE* f = _wfopen((folder / L"file.txt").c_str(), L"w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    const std::wstring medium = FakeAccountName(L"S-1-16-8192");

    // Paths without an entry of their own get the answer under the empty path. Here a, a\inner and
    // d therefore carry no label, and three of the six folders give a line.
    OpenTree({{folder.wstring(), LabelParts(L"S:(ML;;NW;;;ME)")},
              {b.wstring(), LabelParts(L"S:(ML;OICI;NW;;;LW)")},
              {c.wstring(), LabelParts(InheritedLabel)},
              {L"", LabelParts(EmptyParts)}});
    SelectFolder();
    // Selecting the folder reads descriptors as well; the list is emptied so that the count of six
    // below covers the scan alone.
    paths.clear();
    Scan();

    // A folder comes before its subfolders: the selected one, then b, then b\c. The inherited
    // label of c gives the same kind of line as the explicit one of b.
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
    // The memo is not cleared between scans, so the expected text is the first result twice in a
    // row.
    std::vector<std::wstring> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(MemoLines(*form->Memo1), twice);
    EXPECT_TRUE(errors.empty());
}

TEST_F(FolderScan, LongPathsAndNamesOutsideTheCodePageAreFound)
{
    // Nested names until the path passes the classic limit of 260 characters.
    std::wstring relative;
    // Each round adds 41 characters, a backslash and 40 letters. From a base of 50 characters, six
    // rounds reach 296 and the seventh ends the loop at 337.
    while ((folder.wstring() + relative).size() < 300)
        relative += L"\\" + std::wstring(40, L'n');
    std::wstring path = folder.wstring();
    // CreateDirectoryW makes one level at a time, so the path is rebuilt name by name from just
    // after each backslash. For the last name next is npos, and the oversized length makes substr
    // take all that is left.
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
    // Latin, Greek and Chinese letters in one name: a conversion through a code page that lacks
    // some of them would change the line.
    const std::filesystem::path foreign = Make(L"Cl\u00e9-\u0394\u03b9\u03ba-\u4e2d\u6587");

    OpenTree({{longFolder, LabelParts(LabelSddl)},
              {foreign.wstring(), LabelParts(LabelSddl)},
              {L"", LabelParts(EmptyParts)}});
    SelectFolder();
    Scan();
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    std::vector<std::wstring> lines = MemoLines(*form->Memo1);
    // Which of the two folders is met first depends on their names and the file system, so both
    // sides are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    std::vector<std::wstring> expected = {longFolder + L";" + low, foreign.wstring() + L";" + low};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(FolderScan, AnUnnamedLevelShowsItsSidAndEachSidIsLookedUpOncePerScan)
{
    for (const wchar_t* name : {L"a", L"b", L"c"})
        Make(name);
    // Counts the calls of the fake account. The factory below captures it by reference, so it has
    // to outlive the window's use of the accounts.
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
    // One lookup may take several calls, so the expected counts are measured with an identical
    // failing account instead of being written down as numbers.
    for (const wchar_t* text : {L"S-1-16-4096"}) {
        PSID sid = nullptr;
        CheckWin32(::ConvertStringSidToSidW(text, &sid));
        // ConvertStringSidToSidW allocates with LocalAlloc; the owner frees the SID at the end of
        // the round, after the account has finished with it.
        unique_hlocal owner(sid);
        FakeAccount account({{L"S-1-16-4096", ERROR_NONE_MAPPED}}, oneLookup);
        account.SetSid(sid);
        // The account itself throws for a SID without a name. Showing the SID's text in place of
        // the name is thus left to the scan.
        EXPECT_THROW(account.GetFullName(), EFileAccess);
    }

    SelectFolder();
    // Forgets the lookups made while the window opened and the folder was selected.
    calls.clear();
    ClickButton(*form->Button1);
    Pump();
    const std::vector<std::wstring> lines = MemoLines(*form->Memo1);
    ASSERT_EQ(lines.size(), 4u) << "the folder and its three subfolders";
    // The part from the semicolon on must be the bare SID text, whatever the folder's path is.
    for (const std::wstring& line : lines)
        EXPECT_EQ(line.substr(line.find(L';')), L";S-1-16-4096");
    // Four lines with the same level cost no more than one lookup. The failed answer is remembered
    // too, or the calls would be four times as many.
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
    // Starts as the opposite of the expected value, so the check fails if the action never ran.
    TCursor afterNested = crDefault;
    std::wstring nestedEnd;
    // The outer scan has announced its folder but not yet read it when this runs. The nested scan
    // therefore writes its line first, and the outer one then reads its own folder with nothing
    // lost to the changed selection.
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
    // Restoring the default cursor here would take the hourglass away from the outer scan, which
    // still has folders to read.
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

    // Outside a scan, Escape reaches the focused control as before and stops nothing.
    std::vector<WORD> memoKeys;
    // The handler stays in place for the whole test, so an Escape that got past the scan to the
    // memo would add a second entry to the list.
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
    // Two lines stay from the stopped scan, and the full one appends four: the folder, a, b and c.
    EXPECT_EQ(MemoLines(*form->Memo1).size(), 2u + 4u);
    EXPECT_EQ(MemoLines(*form->Memo1).back(), c.wstring() + L";" + low);
    EXPECT_TRUE(errors.empty());
}

TEST(ScanMask, TheSelectedPathFollowedByTheMaskAlways)
{
    // The mask is added without looking at the text before it, so an empty path and a display name
    // that is no path get it in the same way.
    const struct {
        const wchar_t* Path;
        const wchar_t* Mask;
    } cases[] = {
        {L"C:\\Users\\x", L"C:\\Users\\x\\*.*"},
        // A drive's root already ends with a backslash: the walker reads the two as one.
        {L"C:\\", L"C:\\\\*.*"},
        {L"", L"\\*.*"},
        {L"Poste de travail", L"Poste de travail\\*.*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderScanMask(c.Path), c.Mask) << ToUtf8(c.Path);
}

TEST_F(FolderScan, AnExceptionLeavingTheScanStillRestoresTheCursorAndEnds)
{
    const std::filesystem::path bad = Make(L"bad");
    // The second argument makes the reader throw something that is not the program's Exception. It
    // leaves the folder scan and reaches the error list, whereas the key scan skips a key failing
    // in this way.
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
    // Selects the scratch key and gives its subkey c, where a nested scan starts; an empty
    // node when either is missing.
    TTreeNode SelectScratchBesideC()
    {
        // Both nodes are looked up before the selection, so the scratch key ends up as the
        // selected one and the outer scan starts there.
        const TTreeNode scratch = ScratchNode();
        const TTreeNode c = ScratchNode({L"c"});
        if (!scratch || !c)
            return TTreeNode();
        scratch.Select();
        Pump();
        return c;
    }

    void Scan()
    {
        ClickButton(*form->Button1);
        Pump();
    }
};

TEST_F(KeyScan, LabelledKeysInDepthFirstOrderAndAFailingKeySkippedWithItsSubkeys)
{
    // The fake reader takes a key's label from its TestLabel value, and a TestFailure value makes
    // the read fail.
    CreateKey(L"a", {{L"TestLabel", LabelSddl}});
    CreateKey(L"a\\x", {{L"TestLabel", InheritedLabel}});
    CreateKey(L"a\\x\\plain");
    // The label under b would give a line if the scan went on below a failing key; its absence
    // from the result shows that the whole branch is left out.
    CreateKey(L"b", {{L"TestFailure", L"denied"}});
    CreateKey(L"b\\y", {{L"TestLabel", LabelSddl}});
    // Creating c\z also creates c, which has no label value. A key without a label gives no line,
    // yet its subkeys are still examined.
    CreateKey(L"c\\z", {{L"TestLabel", L"S:(ML;;NW;;;ME)"}});
    // An exception of another kind than the program's skips its key all the same.
    CreateKey(L"d", {{L"TestFailure", L"!"}});
    CreateKey(L"d\\w", {{L"TestLabel", LabelSddl}});
    OpenRegistry();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Select();
    Pump();
    Scan();

    const std::wstring base = L"HKCU\\" + scratchPath + L"\\";
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{base + L"a\\;" + low, base + L"a\\x\\;" + low,
                                         base + L"c\\z\\;" + FakeAccountName(L"S-1-16-8192")}));
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    // Skipped keys must not show up as error messages.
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
    // The nested scan moves the shared registry object to c. The outer scan has to open its own
    // keys again afterwards, or its lines for a and a\x would be wrong or absent.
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
    // The flag keeps out the label reads made while the window opens and nodes are selected. The
    // counter moves only on label reads, so 1 is c and 2 is c\z, where Escape is posted.
    OpenRegistry([&] {
        if (nested && regReads.back() == LABEL_SECURITY_INFORMATION && ++nestedLabels == 2)
            EscapeAtNextItem(*form->TVReg);
    });
    const TTreeNode c = SelectScratchBesideC();
    ASSERT_TRUE(c);

    std::wstring nestedEnd;
    TCursor afterNested = crDefault;
    AtFirstPump user([&] {
        c.Select();
        // Set after the selection, because showing c's lists reads its label as well and would
        // shift the count by one.
        nested = true;
        form->Button1->Click();
        nestedEnd = form->StatusText();
        afterNested = Screen.Cursor();
    });
    Screen.SetCursor(crDefault);
    Scan();

    const std::wstring base = L"HKCU\\" + scratchPath + L"\\";
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    // The line of c\z is still written, as its read had begun before Escape. The pump before the
    // deeper key stops the nested scan, and a is not read by the outer one.
    EXPECT_EQ(MemoLines(*form->Memo1),
              (std::vector<std::wstring>{base + L"c\\;" + low, base + L"c\\z\\;" + low}))
        << "the nested scan's lines so far; the outer scan reads nothing more";
    // The count would go on rising with the outer scan's reads too, so 2 shows that neither scan
    // read another label.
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
        // Escape is posted and then pumped at once, so the outer scan is already stopped when the
        // click starts the nested one. The stop must neither pass to the new scan nor be forgotten
        // when that one ends.
        EscapeAtNextItem(*form->TVReg);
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

TEST_F(KeyScan, TheStatusFollowsTheItemsAndEveryScanShowsItsStart)
{
    CreateKey(L"a\\x");
    CreateKey(L"c");
    // Each label read takes longer than the status's quiet period.
    OpenRegistry([this] {
        if (regReads.back() == 16)
            ::Sleep(2 * 50);
    });
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Select();
    Pump();
    // The status shows the path without the hive, unlike the memo lines, which start with the
    // abbreviation.
    const std::wstring base = L"\\Software\\" + scratchName + L"\\";
    {
        StatusAtPumps status(*form);
        ::Sleep(2 * USER_TIMER_MINIMUM); // the first pump finds the timer due
        // No pump follows the click, so the recorder sees only what the scan itself pumped and the
        // closing status is not among the texts.
        ClickButton(*form->Button1);
        EXPECT_EQ(status.Seen, (std::vector<std::wstring>{base, base + L"a\\", base + L"a\\x\\",
                                                          base + L"c\\"}));
    }

    // Scans in quick succession: each shows its own start at its first pump.
    OpenRegistry();
    const TTreeNode c = ScratchNode({L"c"});
    ASSERT_TRUE(c);
    c.Select();
    Pump();
    // A start that waited for the quiet period after the previous scan's last status would still
    // show the old text in rounds 1 and 2.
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
    // The order in which the registry lists these keys is not part of the expectation; callers
    // sort the memo's lines in the same way.
    std::vector<std::wstring> lines;
    for (const auto& key : keys)
        lines.push_back(L"HKCU\\" + scratchPath + L"\\" + key.Shown + L"\\;" +
                        FakeAccountName(key.LevelSid));
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(KeyScan, KeysNamedWithANulAreExaminedByTheirOwnNameWithTheirSubkeys)
{
    // A name holding a NUL would be cut short by the Win32 calls that take null-terminated
    // strings, so a scan using them would open another key or none.
    const std::vector<HostileKey> keys = MakeHostileKeys();
    OpenRegistry();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Select();
    Pump();
    Scan();
    std::vector<std::wstring> lines = MemoLines(*form->Memo1);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, HostileLines(scratchPath, keys));
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_TRUE(errors.empty());
}

// What the scan reports, in order.
class ScanRecord final : public TLabelScanEvents {
  public:
    // Returning true each time lets the scan run to its end.
    bool Examine(const std::wstring& item) override
    {
        Examined.push_back(item);
        return true;
    }
    void Line(const std::wstring& line) override { Lines.push_back(line); }
    void Skipped(const std::wstring& item, const Exception& reason) override
    {
        // The tab keeps the item and the reason apart in one string, so a test can compare both at
        // once.
        Skips.push_back(item + L"\t" + reason.Message());
    }
    std::vector<std::wstring> Examined, Lines, Skips;
};

TEST_F(KeyScan, TheScanNamesEveryKeyAsWrittenOutAndReadsEachThroughItsOwnOpen)
{
    const std::vector<HostileKey> keys = MakeHostileKeys();
    FakeKeyReader reader(KeyValueAnswer, &keyLog);
    NamingAccount lookup;
    TAccountNames names(lookup);
    TRegistryExt registry;
    ScanRecord record;
    // The start path has no closing backslash, but the scan reports every key with one, the start
    // key included.
    ASSERT_TRUE(TLabelScan(nullptr, &reader, &registry, names, record)
                    .Keys(HKEY_CURRENT_USER, L"\\" + scratchPath));
    const std::wstring base = L"\\" + scratchPath + L"\\";
    // The scratch key is examined although it has no label, so this list has one entry more than
    // the expected lines.
    std::vector<std::wstring> examined{base};
    for (const auto& key : keys)
        examined.push_back(base + key.Shown + L"\\");
    std::sort(examined.begin(), examined.end());
    std::sort(record.Examined.begin(), record.Examined.end());
    EXPECT_EQ(record.Examined, examined);
    std::sort(record.Lines.begin(), record.Lines.end());
    EXPECT_EQ(record.Lines, HostileLines(scratchPath, keys));
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(record.Skips.empty()) << ToUtf8(record.Skips.front());
    // The label scan opens no key with the right to its SACL, which is audited per key.
    EXPECT_EQ(registry.CurrentAccess(), static_cast<REGSAM>(KEY_READ));
}

TEST_F(KeyScan, AKeyThatMayNotBeListedGivesItsLabelAndIsReportedUnlisted)
{
    CreateKey(L"closed\\below");
    CreateKey(L"open");
    const std::wstring base = L"\\" + scratchPath + L"\\";
    // Every key's label part holds an entry: a key's values cannot be read through a handle
    // that may only read its descriptor.
    FakeKeyReader reader(Answers{{16, Part(LabelSddl)}});
    NamingAccount lookup;
    TAccountNames names(lookup);
    RefusingRegistry registry(base + L"closed");
    ScanRecord record;
    ASSERT_TRUE(TLabelScan(nullptr, &reader, &registry, names, record)
                    .Keys(HKEY_CURRENT_USER, L"\\" + scratchPath));
    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    std::sort(record.Lines.begin(), record.Lines.end());
    // The refused key keeps its own line, since its descriptor can still be read. Only what lies
    // below it is missing, and the single skip entry reports that.
    EXPECT_EQ(record.Lines, (std::vector<std::wstring>{L"HKCU" + base + L";" + low,
                                                       L"HKCU" + base + L"closed\\;" + low,
                                                       L"HKCU" + base + L"open\\;" + low}));
    ASSERT_EQ(record.Skips.size(), 1u);
    EXPECT_EQ(record.Skips[0], L"HKCU" + base +
                                   L"closed\\\tSous-cl\u00e9s non list\u00e9es : "
                                   L"la cl\u00e9 ne permet que la lecture de son descripteur");
    // Every open asked for the listing rights first, the refused one then for its descriptor.
    for (const REGSAM access : registry.Asked)
        EXPECT_TRUE(access == KEY_READ || access == READ_CONTROL) << std::hex << access;
    // One request for READ_CONTROL means that only the refused key fell back to the smaller right.
    EXPECT_EQ(
        std::count(registry.Asked.begin(), registry.Asked.end(), static_cast<REGSAM>(READ_CONTROL)),
        1);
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
    // The size is in bytes and includes the terminating null, as REG_SZ data requires.
    ASSERT_EQ(::RegSetValueExW(HKEY_CURRENT_USER, value.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(LabelSddl),
                               static_cast<DWORD>((wcslen(LabelSddl) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    CreateKey(L"k", {{L"TestLabel", LabelSddl}});
    Hive(L"HKEY_CURRENT_USER").Select();
    Pump();
    // The value is deleted straight after the scan and ahead of the checks, so a failed assertion
    // below does not leave it in the user's hive.
    Scan();
    ::RegDeleteValueW(HKEY_CURRENT_USER, value.c_str());

    const std::wstring low = FakeAccountName(L"S-1-16-4096");
    const std::vector<std::wstring> lines = MemoLines(*form->Memo1);
    ASSERT_GE(lines.size(), 2u);
    // The hive is the scan's first item. Its path is empty, which leaves just the abbreviation,
    // one backslash and the level.
    EXPECT_EQ(lines.front(), L"HKCU\\;" + low);
    // The scan covers the user's whole hive, whose other contents are unknown, so the test looks
    // for its own line instead of comparing the full list.
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"HKCU\\" + scratchPath + L"\\k\\;" + low),
              lines.end());
}

TEST_F(KeyScan, WithNoKeySelectedTheScanShowsTheRootPathThenEnds)
{
    OpenRegistry();
    // Selecting an empty node clears the selection.
    form->TVReg->Select(TTreeNode());
    Pump();
    std::vector<std::wstring> seen;
    AtFirstPump probe([&] { seen.push_back(form->StatusText()); });
    Scan();
    // The status is read once, at the first pump: with no key selected the path is the bare
    // backslash, and the scan still goes through its usual start and end.
    EXPECT_EQ(seen, std::vector<std::wstring>{L"\\"});
    EXPECT_EQ(form->StatusText(), L"Termin\u00e9");
    EXPECT_TRUE(MemoLines(*form->Memo1).empty());
    EXPECT_TRUE(errors.empty());
}

TEST(HiveAbbreviations, EveryPredefinedKeyAndAnyOther)
{
    // Besides the predefined keys, a null handle and 0x80000007, one past the last predefined
    // value, must give the placeholder instead of failing.
    const struct {
        HKEY Hive;
        const wchar_t* Text;
    } cases[] = {
        {HKEY_CLASSES_ROOT, L"HKCR"},
        {HKEY_CURRENT_USER, L"HKCU"},
        {HKEY_LOCAL_MACHINE, L"HKLM"},
        {HKEY_USERS, L"HKU"},
        {HKEY_PERFORMANCE_DATA, L"HKPD"},
        {HKEY_CURRENT_CONFIG, L"HKCC"},
        {HKEY_DYN_DATA, L"HKDD"},
        {nullptr, L"HK??"},
        {reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000007)), L"HK??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HiveAbbreviation(c.Hive), c.Text);
}

TEST(HiveNames, FullNameOrAbbreviationOfEveryHiveInAnyCase)
{
    // Runs over the program's own table, so a hive added there is covered without a change here.
    // Each of its two names is tried as written and in lower case.
    for (const THive& hive : Hives())
        for (const std::wstring name : {hive.Name, hive.Abbreviation}) {
            std::wstring lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
            SCOPED_TRACE(testing::PrintToString(name));
            EXPECT_EQ(HiveOfName(name), hive.Key);
            EXPECT_EQ(HiveOfName(lower), hive.Key);
        }
    // Near misses on both sides: names cut short, one letter too many, and a trailing backslash.
    // Only a whole name may match, and anything else gives a null key.
    for (const wchar_t* other :
         {L"", L"HK", L"HKCU\\", L"HKCUX", L"HKEY_CURRENT", L"HKEY_CURRENT_USERS"})
        EXPECT_EQ(HiveOfName(other), nullptr) << testing::PrintToString(other);
}

} // namespace
