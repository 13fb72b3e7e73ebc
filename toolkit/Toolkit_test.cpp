// The window layer in-process: placement, splitters, the exception boundary, the
// controls' own behaviour and the shell tree.
#include "toolkit/Clipbrd.h"
#include "toolkit/ComCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"
#include "toolkit/ShellCtrls.h"
#include "toolkit/StdCtrls.h"

#include "ui/res/resource.h"
#include "toolkit/shell/ShellNamespace.h"
#include "common/SysError.h"
#include "toolkit/TestSupport.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------
// Placement without windows

TEST(AlignItems, PlacesTopBottomLeftRightThenClientInItemOrder)
{
    const RECT area{0, 0, 200, 100};
    const RECT none{5, 6, 15, 16};
    const struct {
        const char* Name;
        std::vector<TAlignItem> Items;
        std::vector<RECT> Expected;
    } cases[] = {
        {"tops stack in order",
         {{alTop, true, {0, 0, 0, 10}}, {alTop, true, {0, 0, 0, 20}}, {alClient, true, {}}},
         {{0, 0, 200, 10}, {0, 10, 200, 30}, {0, 30, 200, 100}}},
        {"bottom before left, whatever the item order",
         {{alLeft, true, {0, 0, 30, 0}}, {alBottom, true, {0, 0, 0, 19}}, {alClient, true, {}}},
         {{0, 0, 30, 81}, {0, 81, 200, 100}, {30, 0, 200, 81}}},
        {"lefts from the left edge in order, rights from the right",
         {{alLeft, true, {0, 0, 3, 0}},
          {alLeft, true, {0, 0, 50, 0}},
          {alRight, true, {0, 0, 40, 0}},
          {alClient, true, {}}},
         {{0, 0, 3, 100}, {3, 0, 53, 100}, {160, 0, 200, 100}, {53, 0, 160, 100}}},
        {"invisible and unaligned items keep their bounds and take no room",
         {{alTop, false, {0, 0, 0, 10}}, {alNone, true, none}, {alTop, true, {0, 0, 0, 7}}},
         {{0, 0, 0, 10}, none, {0, 0, 200, 7}}},
    };
    for (const auto& c : cases) {
        std::vector<TAlignItem> items = c.Items;
        AlignItems(area, items);
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(Describe(items[i].Bounds), Describe(c.Expected[i]))
                << c.Name << ", item " << i;
    }
}

TEST(ExceptionText, AddsAFullStopUnlessTheMessageEndsWithOne)
{
    const struct {
        const char* Message;
        const wchar_t* Text;
    } cases[] = {
        {"Erreur de lecture de la cl\xc3\xa9", L"Erreur de lecture de la cl\u00e9."},
        {"Done.", L"Done."},
        {"", L""},
    };
    for (const auto& c : cases) {
        const auto e = std::make_exception_ptr(std::runtime_error(c.Message));
        EXPECT_EQ(TApplication::ExceptionText(e), c.Text);
    }
    EXPECT_EQ(TApplication::ExceptionText(std::make_exception_ptr(42)),
              L"Exception de type inconnu.");
    // The program's own exceptions give their wide message as it is.
    EXPECT_EQ(TApplication::ExceptionText(std::make_exception_ptr(Exception(L"Acc\u00e8s refus\u00e9"))),
              L"Acc\u00e8s refus\u00e9.");
}

// ---------------------------------------------------------------------------------------
// Windows

// A form that tests build like the program's forms.
class TestForm : public TForm {
  public:
    using TForm::FinishCreate;
};

class Toolkit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Application.Initialize(); }

    void SetUp() override
    {
        Application.OnException = [this](std::exception_ptr e) {
            errors.push_back(TApplication::ExceptionText(e));
        };
        form = std::make_unique<TestForm>();
        form->SetClientSize(400, 300);
    }

    void TearDown() override
    {
        form.reset();
        Application.OnException = nullptr;
    }

    // A tree that fills the form, shown: keys reach it as the user's do.
    TTreeView* ShownTree()
    {
        TTreeView* tree = form->MakeComponent<TTreeView>(*form);
        tree->SetAlign(alClient);
        form->FinishCreate();
        form->Show();
        return tree;
    }

    static RECT RectIn(const TControl& control, HWND reference)
    {
        RECT r{};
        ::GetWindowRect(control.Handle(), &r);
        ::MapWindowPoints(nullptr, reference, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    std::unique_ptr<TestForm> form;
    std::vector<std::wstring> errors;
};

TEST_F(Toolkit, ResizingTheFormPlacesTheControlsAgain)
{
    TPanel* left = form->MakeComponent<TPanel>(*form);
    left->SetWidth(100);
    left->SetAlign(alLeft);
    TStatusBar* status = form->MakeComponent<TStatusBar>(*form);
    TPanel* client = form->MakeComponent<TPanel>(*form);
    client->SetAlign(alClient);
    TPanel* inner = form->MakeComponent<TPanel>(*client);
    inner->SetHeight(20);
    inner->SetAlign(alTop);
    form->FinishCreate();

    EXPECT_EQ(Describe(RectIn(*left, form->Handle())), Describe({0, 0, 100, 281}));
    EXPECT_EQ(Describe(RectIn(*status, form->Handle())), Describe({0, 281, 400, 300}));
    EXPECT_EQ(Describe(RectIn(*inner, form->Handle())), Describe({101, 1, 399, 21}))
        << "inside the raised bevel";

    form->SetClientSize(500, 200);
    EXPECT_EQ(Describe(RectIn(*left, form->Handle())), Describe({0, 0, 100, 181}));
    EXPECT_EQ(Describe(RectIn(*status, form->Handle())), Describe({0, 181, 500, 200}));
    EXPECT_EQ(Describe(RectIn(*client, form->Handle())), Describe({100, 0, 500, 181}));
    EXPECT_EQ(Describe(RectIn(*inner, form->Handle())), Describe({101, 1, 499, 21}));
}

// The messages of one kind that a window receives, in order: the wParam of each.
class MessageLog {
  public:
    using Match = bool (*)(UINT msg, LPARAM lParam);
    MessageLog(const TControl& control, Match match) : window_(control.Handle()), match_(match)
    {
        ::SetWindowSubclass(window_, &MessageLog::Proc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    ~MessageLog() { ::RemoveWindowSubclass(window_, &MessageLog::Proc, 0); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    const std::vector<WPARAM>& Seen() const noexcept { return seen_; }

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR self) noexcept
    {
        auto& log = *reinterpret_cast<MessageLog*>(self);
        if (log.match_(msg, lParam))
            log.seen_.push_back(wParam);
        return ::DefSubclassProc(hwnd, msg, wParam, lParam);
    }

    HWND window_;
    Match match_;
    std::vector<WPARAM> seen_;
};

// Counts the times a window is moved or resized.
class MoveCounter : public MessageLog {
  public:
    explicit MoveCounter(const TControl& control) : MessageLog(control, &IsMove) {}
    int Moves() const noexcept { return static_cast<int>(Seen().size()); }

  private:
    static bool IsMove(UINT msg, LPARAM lParam)
    {
        if (msg != WM_WINDOWPOSCHANGED)
            return false;
        const auto& pos = *reinterpret_cast<const WINDOWPOS*>(lParam);
        return (pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE);
    }
};

TEST_F(Toolkit, ThePlacementWaitsForFinishCreateThenMovesEachWindowOnce)
{
    // Built as a derived form's constructor builds: every change would have placed the
    // siblings again.
    TPanel* top = form->MakeComponent<TPanel>(*form);
    MoveCounter topMoves(*top);
    top->SetAlign(alTop);
    top->SetHeight(30);
    TPanel* left = form->MakeComponent<TPanel>(*form);
    MoveCounter leftMoves(*left);
    left->SetAlign(alLeft);
    left->SetWidth(80);
    TPanel* client = form->MakeComponent<TPanel>(*form);
    MoveCounter clientMoves(*client);
    client->SetAlign(alClient);
    TPanel* inner = form->MakeComponent<TPanel>(*client);
    MoveCounter innerMoves(*inner);
    inner->SetAlign(alTop);
    inner->SetHeight(20);
    client->SetBevelOuter(bvLowered);

    const struct {
        const char* Name;
        TControl* Control;
        const MoveCounter* Counter;
        RECT Bounds; // in the form's client area
    } expected[] = {
        {"top", top, &topMoves, {0, 0, 400, 30}},
        {"left", left, &leftMoves, {0, 30, 80, 300}},
        {"client", client, &clientMoves, {80, 30, 400, 300}},
        {"inner", inner, &innerMoves, {81, 31, 399, 51}},
    };
    for (const auto& e : expected)
        EXPECT_EQ(e.Counter->Moves(), 0) << e.Name << " moved before FinishCreate";
    EXPECT_EQ(top->Height(), 30) << "the size is kept while the placement waits";

    form->FinishCreate();
    for (const auto& e : expected) {
        EXPECT_EQ(Describe(RectIn(*e.Control, form->Handle())), Describe(e.Bounds)) << e.Name;
        EXPECT_EQ(e.Counter->Moves(), 1) << e.Name;
    }

    // Once the form is complete, a change is placed at once.
    TStatusBar* status = form->MakeComponent<TStatusBar>(*form);
    EXPECT_EQ(Describe(RectIn(*status, form->Handle())), Describe({0, 281, 400, 300}));
    EXPECT_EQ(Describe(RectIn(*left, form->Handle())), Describe({0, 30, 80, 281}));
    EXPECT_EQ(Describe(RectIn(*client, form->Handle())), Describe({80, 30, 400, 281}));
    top->SetHeight(40);
    EXPECT_EQ(Describe(RectIn(*inner, form->Handle())), Describe({81, 41, 399, 61}));
}

TEST_F(Toolkit, ADisabledContainerHoldsItsPlacementUntilTheMatchingEnable)
{
    TPanel* client = form->MakeComponent<TPanel>(*form);
    client->SetAlign(alClient);
    form->FinishCreate();
    TPanel* inner = form->MakeComponent<TPanel>(*client);
    MoveCounter innerMoves(*inner);

    client->DisableAlign();
    client->DisableAlign();
    inner->SetAlign(alBottom);
    inner->SetHeight(25);
    client->EnableAlign();
    EXPECT_EQ(innerMoves.Moves(), 0) << "one DisableAlign still holds it";
    client->EnableAlign();
    EXPECT_EQ(Describe(RectIn(*inner, form->Handle())), Describe({1, 274, 399, 299}));
    EXPECT_EQ(innerMoves.Moves(), 1);
    client->EnableAlign(); // unmatched: nothing to do
    EXPECT_FALSE(client->AlignDisabled());
    EXPECT_EQ(innerMoves.Moves(), 1);
}

TEST_F(Toolkit, PanelsPlaceTheirChildrenInsideTheirBevel)
{
    TPanel* panel = form->MakeComponent<TPanel>(*form);
    panel->SetBounds(10, 10, 100, 50);
    for (auto [bevel, inset] : {std::pair{bvRaised, 1}, {bvLowered, 1}, {bvNone, 0}}) {
        panel->SetBevelOuter(bevel);
        EXPECT_EQ(Describe(panel->AlignRect()), Describe({inset, inset, 100 - inset, 50 - inset}));
    }
}

TEST_F(Toolkit, ASplitterResizesTheControlBeforeItWithinItsLimits)
{
    TSplitter* edge = form->MakeComponent<TSplitter>(*form);
    TPanel* left = form->MakeComponent<TPanel>(*form);
    left->SetWidth(100);
    left->SetAlign(alLeft);
    TSplitter* splitter = form->MakeComponent<TSplitter>(*form);
    TPanel* client = form->MakeComponent<TPanel>(*form);
    client->SetAlign(alClient);
    form->FinishCreate();
    ASSERT_EQ(splitter->ResizedControl(), left);
    EXPECT_EQ(edge->ResizedControl(), nullptr);

    const struct {
        int Dx;
        int Width;
    } moves[] = {
        {50, 150},
        {-40, 60},
        {-1000, 30},              // MinSize
        {1000, 400 - 30 - 3 - 3}, // the others keep MinSize
    };
    {
        SplitterDrag drag(*splitter);
        for (const auto& move : moves) {
            drag.MoveBy(move.Dx, 0);
            EXPECT_EQ(left->Width(), move.Width) << "moved by " << move.Dx;
            EXPECT_EQ(RectIn(*splitter, form->Handle()).left, 3 + move.Width);
            EXPECT_EQ(RectIn(*client, form->Handle()).left, 3 + move.Width + 3);
        }
    }
    left->SetWidth(100);
    {
        SplitterDrag drag(*edge); // nothing lies to its left
        drag.MoveBy(60, 0);
    }
    EXPECT_EQ(RectIn(*edge, form->Handle()).left, 0);
    EXPECT_EQ(left->Width(), 100);
    EXPECT_EQ(RectIn(*client, form->Handle()).left, 106);
}

TEST_F(Toolkit, NoExceptionLeavesAWindowProcedure)
{
    TButton* button = form->MakeComponent<TButton>(*form);
    form->FinishCreate();
    const struct {
        const char* Name;
        std::function<void()> Throw;
        const wchar_t* Text;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("boom"); }, L"boom."},
        {"anything else", [] { throw 7; }, L"Exception de type inconnu."},
    };
    for (const auto& c : cases) {
        errors.clear();
        button->OnClick = [&](TObject&) { c.Throw(); };
        ::SendMessageW(button->Handle(), BM_CLICK, 0, 0);
        EXPECT_EQ(errors, std::vector<std::wstring>{c.Text}) << c.Name;
    }
}

TEST_F(Toolkit, AFailingOnCreateIsReportedAndTheFormStillCompletes)
{
    TPanel* panel = form->MakeComponent<TPanel>(*form);
    panel->SetAlign(alClient);
    bool shown = false;
    form->OnCreate = [](TObject&) { throw std::runtime_error("no privilege"); };
    form->OnShow = [&](TObject&) { shown = true; };
    form->FinishCreate();
    EXPECT_EQ(errors, std::vector<std::wstring>{L"no privilege."});
    EXPECT_EQ(panel->Width(), 400) << "laid out all the same";
    form->Show();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));
}

TEST_F(Toolkit, AToolWindowStaysOnTopCentredAtItsClientSize)
{
    form->SetBorderStyle(bsToolWindow);
    form->SetBorderIcons(0);
    form->SetFormStyle(fsStayOnTop);
    form->SetPosition(poScreenCenter);
    form->SetClientSize(484, 24);
    form->SetFont(L"MS Sans Serif", -11);
    form->SetIcon(IDI_PROGRESS);
    form->FinishCreate();
    form->Show();

    RECT client{};
    ::GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, 484);
    EXPECT_EQ(client.bottom, 24);
    const LONG_PTR style = ::GetWindowLongPtrW(form->Handle(), GWL_STYLE);
    const LONG_PTR exStyle = ::GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_FALSE(style & WS_SYSMENU) << "no border icons";
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_NE(::SendMessageW(form->Handle(), WM_GETICON, ICON_BIG, 0), 0);

    RECT window{};
    ::GetWindowRect(form->Handle(), &window);
    EXPECT_NEAR((window.left + window.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((window.top + window.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST_F(Toolkit, TheBusyCursorCoversTheControlsAndIsRestored)
{
    TListView* list = form->MakeComponent<TListView>(*form);
    list->SetAlign(alClient);
    form->FinishCreate();
    const auto setCursor = [&] {
        ::SendMessageW(list->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(list->Handle()),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return ::GetCursor();
    };
    HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    Screen.SetCursor(crHourGlass);
    EXPECT_EQ(Screen.Cursor(), crHourGlass);
    EXPECT_EQ(setCursor(), wait);
    Screen.SetCursor(crDefault);
    EXPECT_EQ(Screen.CursorHandle(), nullptr);
    EXPECT_NE(setCursor(), wait);
}

TEST_F(Toolkit, PageControlShowsOnlyTheActivePage)
{
    TPageControl* pages = form->MakeComponent<TPageControl>(*form);
    pages->SetAlign(alClient);
    TTabSheet* first = form->MakeComponent<TTabSheet>(*pages);
    first->SetCaption(L"Fichiers");
    TTabSheet* second = form->MakeComponent<TTabSheet>(*pages);
    second->SetCaption(L"Registre");
    int changes = 0;
    pages->OnChange = [&](TObject&) { ++changes; };
    form->FinishCreate();

    EXPECT_EQ(pages->ActivePageIndex(), 0);
    EXPECT_EQ(second->PageIndex(), 1);
    EXPECT_TRUE(::IsWindowVisible(first->Handle()) || !::IsWindowVisible(form->Handle()));
    EXPECT_TRUE(::GetWindowLongPtrW(first->Handle(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(::GetWindowLongPtrW(second->Handle(), GWL_STYLE) & WS_VISIBLE);
    const RECT display = pages->AlignRect();
    EXPECT_GT(display.top, 0) << "below the tabs";
    EXPECT_EQ(Describe(first->BoundsRect()), Describe(display));
    EXPECT_EQ(Describe(second->BoundsRect()), Describe(display)) << "hidden pages are placed too";

    TabCtrl_SetCurFocus(pages->Handle(), 1); // as a click on the tab does
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(::GetWindowLongPtrW(first->Handle(), GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(::GetWindowLongPtrW(second->Handle(), GWL_STYLE) & WS_VISIBLE);
}

TEST_F(Toolkit, TreeViewRaisesChangeAndLetsExpandingRefuse)
{
    TTreeView* tree = form->MakeComponent<TTreeView>(*form);
    tree->SetAlign(alClient);
    form->FinishCreate();
    const TTreeNode a = tree->AddChild(TTreeNode(), L"a", 0, 1);
    tree->AddChild(a, L"", 0, 0);
    const TTreeNode b = tree->AddChild(TTreeNode(), L"b", 0, 1);
    tree->AddChild(b, L"", 0, 0);

    std::vector<std::wstring> changes;
    tree->OnChange = [&](TObject& sender, TTreeNode node) {
        EXPECT_EQ(&sender, tree);
        changes.push_back(node ? node.Text() : L"<none>");
    };
    tree->Select(b);
    tree->Select(TTreeNode());
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"b", L"<none>"}));

    int expansions = 0;
    tree->OnExpanding = [&](TObject&, TTreeNode node, bool& allow) {
        ++expansions;
        if (node == a) {
            allow = false;
            throw std::runtime_error("cannot list");
        }
    };
    a.Expand();
    EXPECT_FALSE(a.Expanded()) << "refused, and the failure reported";
    EXPECT_EQ(errors, std::vector<std::wstring>{L"cannot list."});
    b.Expand();
    EXPECT_TRUE(b.Expanded());
    b.Collapse();
    b.Expand();
    EXPECT_EQ(expansions, 3) << "every expansion asks, not only the first";

    b.DeleteChildren();
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(tree->RootCount(), 2);
}

TEST_F(Toolkit, ListViewRowsAreBuiltCellByCell)
{
    TListView* list = form->MakeComponent<TListView>(*form);
    list->AddColumn(L"Account", 150);
    list->AddColumn(L"Masque", 100);
    form->FinishCreate();
    EXPECT_EQ(list->ColumnCount(), 2);
    EXPECT_EQ(list->ColumnCaption(1), L"Masque");
    EXPECT_EQ(list->ColumnWidth(0), 150);

    const int first = list->AddItem();
    EXPECT_EQ(list->Caption(first), L"") << "a new row is empty";
    list->SetCaption(first, L"SYSTEM");
    list->SetSubItem(first, 0, L"001F01FF");
    const int second = list->AddItem();
    EXPECT_EQ(second, 1) << "rows are appended";
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Caption(0), L"SYSTEM");
    EXPECT_EQ(list->SubItem(0, 0), L"001F01FF");
    EXPECT_EQ(list->SubItem(1, 0), L"");
    for (int rows : {2, 1, 0}) {
        list->Clear();
        for (int i = 0; i < rows; ++i)
            list->AddItem();
        ASSERT_EQ(list->Count(), rows);
        list->Clear();
        EXPECT_EQ(list->Count(), 0) << "a list of " << rows << " rows cleared";
    }
}

TEST_F(Toolkit, MemoLinesAreAppendedAtTheEnd)
{
    TMemo* memo = form->MakeComponent<TMemo>(*form, ssVertical);
    memo->SetAlign(alClient);
    form->FinishCreate();
    const struct {
        const char* Name;
        std::wstring Text; // before the lines are added
        std::wstring Typed; // by the user, after SetText
        std::vector<std::wstring> Added;
        std::vector<std::wstring> Lines;
    } cases[] = {
        {"an empty memo", L"", L"", {}, {}},
        {"two lines", L"", L"", {L"C:\\a;Low", L"HKCU\\b\\;Low"}, {L"C:\\a;Low", L"HKCU\\b\\;Low"}},
        {"an empty line between two", L"", L"", {L"a", L"", L"b"}, {L"a", L"", L"b"}},
        {"an empty line first and last", L"", L"", {L"", L"a", L""}, {L"", L"a", L""}},
        {"text without a final break", L"typed by hand", L"", {L"next"}, {L"typed by hand", L"next"}},
        {"text with a final break", L"x\r\n", L"", {L"y"}, {L"x", L"y"}},
        {"a line typed by the user", L"x\r\n", L"z", {L"y"}, {L"x", L"z", L"y"}},
        {"a line typed with its break", L"x\r\n", L"z\r", {L"y"}, {L"x", L"z", L"y"}},
    };
    for (const auto& c : cases) {
        memo->SetText(c.Text);
        const auto end = static_cast<WPARAM>(c.Text.size());
        ::SendMessageW(memo->Handle(), EM_SETSEL, end, static_cast<LPARAM>(end));
        for (wchar_t ch : c.Typed)
            ::SendMessageW(memo->Handle(), WM_CHAR, ch, 1);
        for (const std::wstring& line : c.Added)
            memo->Lines().Add(line);
        std::vector<std::wstring> lines;
        for (int i = 0; i < memo->Lines().Count(); ++i)
            lines.push_back(memo->Lines()[i]);
        EXPECT_EQ(lines, c.Lines) << c.Name;
    }
    memo->Lines().Clear();
    EXPECT_EQ(memo->Text(), L"");
    EXPECT_EQ(memo->Lines().Count(), 0);
}

// What the edit itself holds, not what the memo would tell after showing waiting lines:
// read line by line, since a read of the whole text shows them.
std::wstring EditText(HWND edit)
{
    std::wstring text;
    for (WPARAM line = 0; ::SendMessageW(edit, EM_LINEINDEX, line, 0) >= 0; ++line) {
        wchar_t buffer[1024] = {};
        buffer[0] = static_cast<wchar_t>(std::size(buffer) - 1);
        const LRESULT copied =
            ::SendMessageW(edit, EM_GETLINE, line, reinterpret_cast<LPARAM>(buffer));
        text += (line > 0 ? L"\r\n" : L"") + std::wstring(buffer, static_cast<size_t>(copied));
    }
    return text;
}

TEST_F(Toolkit, MemoLinesThatComeTogetherShowTogether)
{
    TMemo* memo = form->MakeComponent<TMemo>(*form, ssVertical);
    form->FinishCreate();
    ::Sleep(TMemo::ShowPeriod + 10);

    memo->Lines().Add(L"first");
    EXPECT_EQ(EditText(memo->Handle()), L"first\r\n") << "after a quiet spell a line shows at once";

    const auto shownWithoutARead = [&](const std::wstring& text) {
        const ULONGLONG deadline = ::GetTickCount64() + 5000;
        while (EditText(memo->Handle()) != text && ::GetTickCount64() < deadline) {
            ::Sleep(5);
            Application.ProcessMessages();
        }
        return EditText(memo->Handle());
    };
    memo->Lines().Add(L"second");
    memo->Lines().Add(L"third");
    const std::wstring three = L"first\r\nsecond\r\nthird\r\n";
    EXPECT_EQ(shownWithoutARead(three), three)
        << "lines that came together show when the period has passed, without a read";
    memo->Lines().Add(L"fourth");
    memo->Lines().Add(L"fifth");
    const std::wstring five = three + L"fourth\r\nfifth\r\n";
    EXPECT_EQ(shownWithoutARead(five), five) << "and so do those of the next burst";

    memo->Lines().Add(L"sixth");
    EXPECT_EQ(memo->Lines().Count(), 6) << "a read sees a line that waits";
    memo->Lines().Add(L"seventh");
    EXPECT_EQ(memo->Lines()[6], L"seventh");
    memo->Lines().Add(L"eighth");
    EXPECT_EQ(memo->Text(), five + L"sixth\r\nseventh\r\neighth\r\n");

    memo->Lines().Add(L"dropped");
    memo->SetText(L"new");
    ::Sleep(TMemo::ShowPeriod + 10);
    Application.ProcessMessages();
    EXPECT_EQ(EditText(memo->Handle()), L"new") << "new text replaces the lines that wait too";
    memo->Lines().Add(L"after");
    EXPECT_EQ(memo->Text(), L"new\r\nafter\r\n");
}

TEST_F(Toolkit, TheMemoKeepsTextBeyondTheEditsDefaultLimit)
{
    TMemo* memo = form->MakeComponent<TMemo>(*form, ssVertical);
    form->FinishCreate();
    const auto lifted = [&] {
        return static_cast<DWORD>(::SendMessageW(memo->Handle(), EM_GETLIMITTEXT, 0, 0)) >=
               0x7FFFFFFEu;
    };
    EXPECT_TRUE(lifted());
    const std::wstring line(99, L'x'); // 101 characters with its break
    const int lines = 1000;            // 101,000 characters: beyond 32K and 64K

    memo->SetText(std::wstring(40000, L'y'));
    EXPECT_EQ(memo->Text().size(), 40000u);
    EXPECT_TRUE(lifted()) << "after SetText";

    memo->Lines().Clear();
    EXPECT_TRUE(lifted()) << "after Clear";
    for (int i = 0; i < lines; ++i)
        memo->Lines().Add(line);
    EXPECT_TRUE(lifted()) << "after Add";
    EXPECT_EQ(memo->Text().size(), static_cast<size_t>(lines) * 101);
    EXPECT_EQ(memo->Lines().Count(), lines);
    EXPECT_EQ(memo->Lines()[lines - 1], line);
}

TEST_F(Toolkit, StatusBarProgressBarAndImageList)
{
    TStatusBar* status = form->MakeComponent<TStatusBar>(*form);
    status->AddPanel(500);
    TProgressBar* progress = form->MakeComponent<TProgressBar>(*form);
    progress->SetAlign(alClient);
    progress->SetMin(0);
    progress->SetMax(100);
    progress->SetStep(100);
    TImageList* images = form->MakeComponent<TImageList>(16, 16);
    form->FinishCreate();

    EXPECT_EQ(status->Align(), alBottom);
    EXPECT_EQ(status->Height(), 19);
    int edges[2] = {};
    EXPECT_EQ(::SendMessageW(status->Handle(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 1);
    EXPECT_EQ(edges[0], 500);
    status->SetPanelText(0, L"Termin\u00e9");
    EXPECT_EQ(status->PanelText(0), L"Termin\u00e9");

    EXPECT_EQ(progress->Min(), 0);
    EXPECT_EQ(progress->Max(), 100);
    EXPECT_EQ(progress->Step(), 100);
    progress->StepIt();
    EXPECT_EQ(progress->Position(), 100);

    EXPECT_EQ(images->AddIcon(IDI_FOLDER_CLOSED), 0);
    EXPECT_EQ(images->AddIcon(IDI_FOLDER_OPEN), 1);
    EXPECT_EQ(images->Count(), 2);
    int width = 0, height = 0;
    ASSERT_TRUE(::ImageList_GetIconSize(images->Handle(), &width, &height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
}

TEST_F(Toolkit, AFailedWin32CallRaisesTheSystemsTextForItsCode)
{
    try {
        form->SetIcon(0x7A7A); // no such icon among the resources
        FAIL() << "no exception";
    }
    catch (const EFileAccess& e) {
        EXPECT_NE(e.Code(), 0u);
        EXPECT_EQ(e.Message(), SystemErrorText(e.Code()));
    }
}

bool loopTimedOut = false;

void CALLBACK EndTheLoop(HWND, UINT, UINT_PTR, DWORD)
{
    loopTimedOut = true;
    ::PostQuitMessage(0);
}

TEST_F(Toolkit, ClosingWhileAHandlerPumpsWaitsForTheHandlerThenEndsTheLoop)
{
    TButton* button = form->MakeComponent<TButton>(*form);
    form->FinishCreate();
    Application.SetMainForm(form.get());
    bool clicked = false;
    bool closeArrived = false;
    bool visibleThroughout = true;
    button->OnClick = [&](TObject&) {
        clicked = true;
        // The user clicks the close box while the work goes on, pumping per item.
        ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
        for (int item = 0; item < 1000 && !closeArrived; ++item) {
            Application.ProcessMessages();
            closeArrived = Application.Terminated();
            visibleThroughout = visibleThroughout && ::IsWindowVisible(form->Handle());
        }
        for (int item = 0; item < 10; ++item) {
            Application.ProcessMessages();
            visibleThroughout = visibleThroughout && ::IsWindowVisible(form->Handle());
        }
    };
    ::PostMessageW(button->Handle(), BM_CLICK, 0, 0);
    // A bound for a loop that would not end: the test then fails instead of hanging.
    loopTimedOut = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 30000, &EndTheLoop);
    Application.Run();
    ::KillTimer(nullptr, timer);
    Application.SetMainForm(nullptr);

    EXPECT_FALSE(loopTimedOut);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(closeArrived) << "the close request was taken inside the handler's pump";
    EXPECT_TRUE(visibleThroughout) << "the window stays while the handler runs";
    EXPECT_FALSE(::IsWindowVisible(form->Handle())) << "and goes once the loop has ended";
}

TEST_F(Toolkit, TreeViewExpandingAndItsRefusal)
{
    TTreeView* tree = ShownTree();
    const TTreeNode a = tree->AddChild(TTreeNode(), L"a", 0, 1);
    tree->AddChild(a, L"a1", 0, 0);
    const TTreeNode b = tree->AddChild(TTreeNode(), L"b", 0, 1);
    tree->AddChild(b, L"b1", 0, 0);
    int asked = 0;
    std::function<void(TTreeNode, bool&)> handler;
    tree->OnExpanding = [&](TObject&, TTreeNode node, bool& allow) {
        ++asked;
        handler(node, allow);
    };

    const struct {
        const char* Name;
        std::function<void(TTreeNode, bool&)> Handler;
        int Children; // of a, after the refusal
    } refusals[] = {
        {"refused as it is", [](TTreeNode, bool& allow) { allow = false; }, 1},
        {"children listed again, then refused",
         [&](TTreeNode node, bool& allow) {
             node.DeleteChildren();
             tree->AddChild(node, L"again", 0, 0);
             allow = false;
         },
         1},
        {"children removed, then refused",
         [](TTreeNode node, bool& allow) {
             node.DeleteChildren();
             allow = false;
         },
         0},
    };
    for (const auto& r : refusals) {
        handler = r.Handler;
        a.Expand();
        EXPECT_FALSE(a.Expanded()) << r.Name;
        EXPECT_TRUE(a.HasChildren()) << r.Name << ": the expand button stays";
        EXPECT_EQ(a.Count(), r.Children) << r.Name;
    }

    handler = [](TTreeNode node, bool&) { node.DeleteChildren(); };
    tree->AddChild(a, L"a1", 0, 0);
    a.Expand();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_FALSE(a.HasChildren()) << "allowed but left empty: the expand button goes";

    handler = [](TTreeNode, bool&) {};
    asked = 0;
    b.Expand();
    ASSERT_TRUE(b.Expanded());
    b.Collapse();
    EXPECT_FALSE(b.Expanded());
    EXPECT_EQ(asked, 1) << "collapsing asks nobody";
}

std::vector<std::wstring> ChildNames(TTreeNode node)
{
    std::vector<std::wstring> names;
    for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling())
        names.push_back(child.Text());
    return names;
}

// Whether the tree shows the node: it lies in no collapsed node.
bool Shown(TTreeNode node)
{
    for (TTreeNode up = node.Parent(); up; up = up.Parent()) {
        if (!up.Expanded())
            return false;
    }
    return true;
}

TEST_F(Toolkit, DeleteChildrenKeepsTheNodeAsItWas)
{
    TTreeView* tree = ShownTree();
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "expanded" : "collapsed");
        const TTreeNode node = tree->AddChild(TTreeNode(), L"key", 0, 0);
        for (const wchar_t* name : {L"old1", L"old2", L"old3"})
            tree->AddChild(tree->AddChild(node, name, 0, 0), L"", 0, 0);
        const TTreeNode sibling = tree->AddChild(TTreeNode(), L"sibling", 0, 0);
        tree->AddChild(sibling, L"", 0, 0);
        if (expanded)
            node.Expand();

        node.DeleteChildren();
        EXPECT_EQ(node.Count(), 0);
        EXPECT_EQ(tree->FirstRoot(), node) << "the node stays";
        EXPECT_EQ(node.Expanded(), expanded);
        EXPECT_EQ(sibling.Count(), 1);
        const TTreeNode added = tree->AddChild(node, L"new", 0, 0);
        EXPECT_EQ(Shown(added), expanded) << "a child added now shows as it would have";
        tree->Clear();
    }
}

TEST_F(Toolkit, DeleteChildrenInOnExpandingLeavesTheNewChildrenShown)
{
    TTreeView* tree = ShownTree();
    tree->SetFocus();
    // As the main window lists a key: the children of the last listing and their
    // placeholders go, and this expansion's come, numbered after it.
    int asked = 0;
    const auto listed = [&](int expansion) {
        const std::wstring prefix = std::to_wstring(expansion) + L".";
        return std::vector<std::wstring>{prefix + L"1", prefix + L"2"};
    };
    tree->OnExpanding = [&](TObject&, TTreeNode node, bool&) {
        ++asked;
        tree->BeginUpdate();
        node.DeleteChildren();
        for (const std::wstring& name : listed(asked))
            tree->AddChild(tree->AddChild(node, name, 0, 0), L"", 0, 0);
        tree->EndUpdate();
    };
    const struct {
        const char* Name;
        bool ExpandedBefore; // and collapsed by the user
        std::function<void(TTreeNode)> Expand;
    } cases[] = {
        {"never expanded, the right arrow", false, [](TTreeNode) { Press(VK_RIGHT); }},
        {"expanded before, the right arrow", true, [](TTreeNode) { Press(VK_RIGHT); }},
        {"expanded before, Expand", true, [](TTreeNode node) { node.Expand(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        asked = 0;
        const TTreeNode node = tree->AddChild(TTreeNode(), L"key", 0, 0);
        for (const wchar_t* name : {L"old1", L"old2", L"old3"})
            tree->AddChild(tree->AddChild(node, name, 0, 0), L"", 0, 0);
        tree->Select(node);
        if (c.ExpandedBefore) {
            Press(VK_RIGHT);
            ASSERT_TRUE(node.Expanded());
            Press(VK_LEFT);
            ASSERT_FALSE(node.Expanded());
        }

        c.Expand(node);
        EXPECT_EQ(ChildNames(node), listed(asked)) << "exactly this expansion's children";
        EXPECT_EQ(asked, c.ExpandedBefore ? 2 : 1);
        EXPECT_TRUE(node.Expanded());
        for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling()) {
            RECT r{};
            EXPECT_TRUE(TreeView_GetItemRect(tree->Handle(), child.ItemId(), &r, TRUE))
                << "shown: " << testing::PrintToString(child.Text());
            EXPECT_FALSE(child.Expanded());
        }
        tree->Clear();
    }
}

// Whether node or any node below it is expanded.
bool AnyExpanded(TTreeNode node)
{
    if (node.Expanded())
        return true;
    for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (AnyExpanded(child))
            return true;
    }
    return false;
}

// The numpad * on the selected node, however the key reaches the tree, expands nothing and
// asks nobody, while the numpad + and the right arrow still expand the node.
void ExpectNumpadStarDoesNothing(TTreeView& tree, TTreeNode node)
{
    int asked = 0;
    tree.OnExpanding = [&](TObject&, TTreeNode, bool&) { ++asked; };
    tree.SetFocus();
    tree.Select(node);
    const auto sendStar = [&] {
        const UINT scan = ::MapVirtualKeyW(VK_MULTIPLY, MAPVK_VK_TO_VSC);
        ::SendMessageW(tree.Handle(), WM_KEYDOWN, VK_MULTIPLY,
                       static_cast<LPARAM>(1 | (scan << 16)));
    };
    const struct {
        const char* Name;
        std::function<void()> Key;
        bool Expands;
    } keys[] = {
        {"numpad * as the keyboard posts it", [] { Press(VK_MULTIPLY); }, false},
        {"numpad * sent straight to the tree", sendStar, false},
        {"numpad +", [] { Press(VK_ADD); }, true},
        {"right arrow", [] { Press(VK_RIGHT); }, true},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.Name);
        node.Collapse();
        asked = 0;
        k.Key();
        Application.ProcessMessages();
        EXPECT_EQ(node.Expanded(), k.Expands);
        EXPECT_EQ(asked, k.Expands ? 1 : 0);
        for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling())
            EXPECT_FALSE(AnyExpanded(child)) << "nothing below the node opens";
        EXPECT_TRUE(node.Selected()) << "the selection stays";
    }
    tree.OnExpanding = nullptr;
}

TEST_F(Toolkit, TheNumpadStarExpandsNothingInATree)
{
    TTreeView* tree = ShownTree();
    const TTreeNode node = tree->AddChild(TTreeNode(), L"a", 0, 0);
    for (const wchar_t* name : {L"a1", L"a2"})
        tree->AddChild(tree->AddChild(node, name, 0, 0), L"deep", 0, 0);
    // A caption that a typed '*' would select, as HKEY_CLASSES_ROOT\* is.
    tree->AddChild(TTreeNode(), L"*", 0, 0);
    ExpectNumpadStarDoesNothing(*tree, node);
}

TEST_F(Toolkit, TreeViewUpdatesTurnRedrawOffOnceAndBackOn)
{
    TTreeView* tree = ShownTree();
    const auto isSetRedraw = [](UINT msg, LPARAM) { return msg == WM_SETREDRAW; };
    for (int depth : {1, 3}) {
        SCOPED_TRACE(testing::Message() << depth << " nested updates");
        MessageLog redraws(*tree, isSetRedraw);
        for (int i = 0; i < depth; ++i)
            tree->BeginUpdate();
        tree->AddChild(TTreeNode(), L"item", 0, 0);
        for (int i = 0; i < depth; ++i)
            tree->EndUpdate();
        EXPECT_EQ(redraws.Seen(), (std::vector<WPARAM>{FALSE, TRUE}));
    }
    MessageLog redraws(*tree, isSetRedraw);
    tree->EndUpdate();
    EXPECT_TRUE(redraws.Seen().empty()) << "an EndUpdate without its BeginUpdate does nothing";
}

TEST_F(Toolkit, ARightClickSelectsInATreeThatAsksForIt)
{
    TTreeView* tree = form->MakeComponent<TTreeView>(*form);
    tree->SetAlign(alClient);
    form->FinishCreate();
    const TTreeNode a = tree->AddChild(TTreeNode(), L"a", 0, 0);
    const TTreeNode b = tree->AddChild(TTreeNode(), L"b", 0, 0);
    tree->Select(a);
    EXPECT_FALSE(tree->RightClickSelect()) << "off unless asked for";
    ASSERT_TRUE(RightClick(*tree, b));
    EXPECT_EQ(tree->Selected(), a);
    tree->SetRightClickSelect(true);
    ASSERT_TRUE(RightClick(*tree, b));
    EXPECT_EQ(tree->Selected(), b);
}

// The main window's layout in small: a page control with a tree on each page, three lists,
// a button and a memo, created in the order a user reads them.
class Keyboard : public Toolkit {
  protected:
    void SetUp() override
    {
        Toolkit::SetUp();
        form->MakeComponent<TSplitter>(*form);
        pages = form->MakeComponent<TPageControl>(*form);
        pages->SetAlign(alLeft);
        pages->SetWidth(150);
        TTabSheet* files = form->MakeComponent<TTabSheet>(*pages);
        files->SetCaption(L"Fichiers");
        shellTree = form->MakeComponent<TTreeView>(*files);
        shellTree->SetAlign(alClient);
        TTabSheet* registry = form->MakeComponent<TTabSheet>(*pages);
        registry->SetCaption(L"Registre");
        regTree = form->MakeComponent<TTreeView>(*registry);
        regTree->SetAlign(alClient);
        form->MakeComponent<TSplitter>(*form);
        TPanel* right = form->MakeComponent<TPanel>(*form);
        right->SetAlign(alClient);
        for (TListView*& list : lists) {
            list = form->MakeComponent<TListView>(*right);
            list->SetAlign(alTop);
            list->SetHeight(40);
        }
        button = form->MakeComponent<TButton>(*right);
        button->SetAlign(alTop);
        memo = form->MakeComponent<TMemo>(*right, ssVertical);
        memo->SetAlign(alClient);
        pages->OnChange = [this](TObject&) { ++pageChanges; };
        form->FinishCreate();

        a = shellTree->AddChild(TTreeNode(), L"a", 0, 0);
        shellTree->AddChild(a, L"a1", 0, 0);
        b = shellTree->AddChild(TTreeNode(), L"b", 0, 0);
        regTree->AddChild(TTreeNode(), L"HKEY_CURRENT_USER", 0, 0);
        form->Show();
    }

    TPageControl* pages = nullptr;
    TTreeView* shellTree = nullptr;
    TTreeView* regTree = nullptr;
    TListView* lists[3] = {};
    TButton* button = nullptr;
    TMemo* memo = nullptr;
    TTreeNode a;
    TTreeNode b;
    int pageChanges = 0;
};

TEST_F(Keyboard, TheFirstTreeHasTheFocusAndTabVisitsTheControlsInReadingOrder)
{
    EXPECT_EQ(::GetFocus(), shellTree->Handle());
    EXPECT_EQ(form->ActiveControl(), shellTree);

    const std::vector<TControl*> order = {lists[0], lists[1], lists[2], button, memo, shellTree};
    for (const TControl* expected : order) {
        Press(VK_TAB);
        EXPECT_EQ(::GetFocus(), expected->Handle()) << "Tab, the tree on the hidden page skipped";
    }
    for (auto it = order.rbegin() + 1; it != order.rend(); ++it) {
        Press(VK_TAB, false, true);
        EXPECT_EQ(::GetFocus(), (*it)->Handle()) << "Shift+Tab goes back";
    }
    Press(VK_TAB, false, true);
    EXPECT_EQ(::GetFocus(), shellTree->Handle()) << "and wraps around";
}

TEST_F(Keyboard, CtrlTabSwitchesThePagesAndTheFocusFollowsToTheShownTree)
{
    Press(VK_TAB, true);
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    EXPECT_EQ(pageChanges, 1);
    EXPECT_EQ(::GetFocus(), regTree->Handle());
    Press(VK_TAB, false, true);
    EXPECT_EQ(::GetFocus(), memo->Handle()) << "the tree of the hidden page is skipped";
    Press(VK_TAB, true, true);
    EXPECT_EQ(pages->ActivePageIndex(), 0);
    EXPECT_EQ(pageChanges, 2);
    EXPECT_EQ(::GetFocus(), memo->Handle()) << "a focus outside the pages stays";
    Press(VK_TAB);
    EXPECT_EQ(::GetFocus(), shellTree->Handle());
}

TEST_F(Keyboard, ArrowKeysMoveTheSelectionAndExpandThroughOnExpanding)
{
    std::vector<std::wstring> changes;
    shellTree->OnChange = [&](TObject&, TTreeNode node) { changes.push_back(node.Text()); };
    int asked = 0;
    shellTree->OnExpanding = [&](TObject&, TTreeNode, bool&) { ++asked; };
    shellTree->Select(b);
    changes.clear();

    Press(VK_UP);
    EXPECT_EQ(shellTree->Selected(), a);
    EXPECT_EQ(changes, std::vector<std::wstring>{L"a"}) << "the view follows as for a click";

    Press(VK_RIGHT);
    EXPECT_TRUE(a.Expanded());
    EXPECT_EQ(asked, 1);
    a.Collapse();
    Press(VK_ADD);
    EXPECT_TRUE(a.Expanded());
    EXPECT_EQ(asked, 2);
    a.Collapse();

    RECT item{};
    ASSERT_TRUE(TreeView_GetItemRect(shellTree->Handle(), a.ItemId(), &item, TRUE));
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ::SendMessageW(shellTree->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::SendMessageW(shellTree->Handle(), WM_LBUTTONUP, 0, at);
    EXPECT_TRUE(a.Expanded()) << "a double click expands";
    EXPECT_EQ(asked, 3);
}

TEST_F(Keyboard, SpaceAndEnterClickTheFocusedButton)
{
    int clicks = 0;
    button->OnClick = [&](TObject&) { ++clicks; };
    button->SetFocus();
    Press(VK_SPACE);
    EXPECT_EQ(clicks, 1);
    Press(VK_RETURN);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(::GetFocus(), button->Handle());
}

TEST_F(Keyboard, TheMemoBreaksLinesOnEnterSelectsAllOnCtrlAAndTabLeavesIt)
{
    memo->SetText(L"ab");
    memo->SetFocus();
    ::SendMessageW(memo->Handle(), EM_SETSEL, 1, 1);
    Press(VK_RETURN);
    EXPECT_EQ(memo->Text(), L"a\r\nb");

    Press('A', true);
    EXPECT_EQ(memo->SelStart(), 0);
    EXPECT_EQ(memo->SelLength(), 4);
    EXPECT_EQ(memo->Text(), L"a\r\nb") << "Ctrl+A types nothing";

    Press(VK_TAB);
    EXPECT_EQ(::GetFocus(), shellTree->Handle());
    EXPECT_EQ(memo->Text(), L"a\r\nb") << "Tab types nothing";
}

// Adds numbered lines to the memo, as a scan does, until one of them waits to be shown;
// returns the text of all of them.
std::wstring AddABurst(TMemo& memo)
{
    std::wstring all;
    for (int i = 1; i <= 100; ++i) {
        const std::wstring line = L"ligne " + std::to_wstring(i);
        memo.Lines().Add(line);
        all += line + L"\r\n";
        if (EditText(memo.Handle()) != all)
            break;
    }
    return all;
}

TEST_F(Keyboard, TheUsersSelectAllCopyAndKeysFindEveryLineAdded)
{
    memo->SetFocus();
    const auto copied = [] { return ClipboardText(); };
    const auto text = [&] { return memo->Text(); };
    const struct {
        const char* Name;
        std::function<void()> Act;
        std::function<std::wstring()> Result;
        const wchar_t* After; // what follows the lines in the result
    } cases[] = {
        {"Ctrl+A, Ctrl+C", [] { Press('A', true); Press('C', true); }, copied, L""},
        {"the edit's own select all and copy",
         [&] {
             ::SendMessageW(memo->Handle(), EM_SETSEL, 0, -1);
             ::SendMessageW(memo->Handle(), WM_COPY, 0, 0);
         },
         copied, L""},
        {"a typed character", [] { Press('X'); }, text, L"x"},
        {"another window reads the text", [] {},
         [&] {
             std::wstring read(static_cast<size_t>(::GetWindowTextLengthW(memo->Handle())) + 1, L'\0');
             read.resize(static_cast<size_t>(
                 ::GetWindowTextW(memo->Handle(), read.data(), static_cast<int>(read.size()))));
             return read;
         },
         L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        memo->SetText(L"");
        SetClipboardText(L"before");
        const std::wstring all = AddABurst(*memo);
        ASSERT_NE(EditText(memo->Handle()), all) << "some lines wait";
        c.Act();
        EXPECT_EQ(c.Result(), all + c.After);
    }
}

TEST_F(Keyboard, TheFocusComesBackWhenTheFormIsActivatedAgain)
{
    lists[1]->SetFocus();
    TestForm other;
    other.FinishCreate();
    other.Show();
    ASSERT_EQ(::GetActiveWindow(), other.Handle());
    ::SetActiveWindow(form->Handle());
    EXPECT_EQ(::GetFocus(), lists[1]->Handle());
    EXPECT_EQ(form->ActiveControl(), lists[1]);

    form->SetActiveControl(button);
    EXPECT_EQ(::GetFocus(), button->Handle());
}

TEST_F(Keyboard, ContextMenusComeFromTheMouseAndTheKeyboardOnceEach)
{
    struct Request {
        TObject* Sender;
        POINT At;
    };
    std::vector<Request> requests;
    const auto record = [&](TObject& sender, POINT at) { requests.push_back({&sender, at}); };
    lists[0]->OnContextMenu = record;
    shellTree->OnContextMenu = record;
    lists[0]->SetFocus();

    const struct {
        const char* Name;
        std::function<void()> Ask;
        TControl* Expected;
        POINT At;
    } cases[] = {
        {"the mouse on the list",
         [&] { ::SendMessageW(lists[0]->Handle(), WM_CONTEXTMENU,
                              reinterpret_cast<WPARAM>(lists[0]->Handle()), MAKELPARAM(30, 40)); },
         lists[0], {30, 40}},
        {"the menu key", [] { Press(VK_APPS); }, lists[0], {-1, -1}},
        {"Shift+F10", [] { PressSystemKey(VK_F10, true); }, lists[0], {-1, -1}},
        {"Shift+F10 in the tree",
         [&] {
             shellTree->SetFocus();
             PressSystemKey(VK_F10, true);
         },
         shellTree, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        requests.clear();
        c.Ask();
        Application.ProcessMessages();
        ASSERT_EQ(requests.size(), 1u) << "one request, not one more when the key comes up";
        EXPECT_EQ(requests[0].Sender, c.Expected);
        EXPECT_EQ(requests[0].At.x, c.At.x);
        EXPECT_EQ(requests[0].At.y, c.At.y);
    }

    requests.clear();
    lists[1]->SetFocus();
    Press(VK_APPS);
    EXPECT_TRUE(requests.empty()) << "a control without a handler is not asked for";
}

TEST_F(Keyboard, TheMemoKeepsItsOwnContextMenu)
{
    int asked = 0;
    for (TListView* list : lists)
        list->OnContextMenu = [&](TObject&, POINT) { ++asked; };
    form->OnContextMenu = [&](TObject&, POINT) { ++asked; };
    memo->SetFocus();
    RECT r{};
    ::GetWindowRect(memo->Handle(), &r);
    EXPECT_TRUE(MenuShowsDuring([&] {
        ::SendMessageW(memo->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(memo->Handle()),
                       MAKELPARAM(r.left + 5, r.top + 5));
    })) << "the edit's own menu";
    EXPECT_EQ(asked, 0);
}

TEST_F(Keyboard, OnKeyDownSeesTheKeyFirstAndMayUseItUp)
{
    std::vector<WORD> seen;
    bool ctrl = false;
    memo->OnKeyDown = [&](TObject& sender, WORD& key, TShiftState shift) {
        EXPECT_EQ(&sender, memo);
        seen.push_back(key);
        ctrl = shift.Ctrl;
        if (key == 'A')
            key = 0;
    };
    memo->SetText(L"ab");
    memo->SetFocus();
    ::SendMessageW(memo->Handle(), EM_SETSEL, 1, 1);
    Press('A', true);
    EXPECT_TRUE(ctrl);
    EXPECT_EQ(memo->SelLength(), 0) << "used up: the memo's Ctrl+A did not run";
    Press(VK_TAB);
    EXPECT_EQ(seen, (std::vector<WORD>{'A', VK_TAB}));
    EXPECT_EQ(::GetFocus(), shellTree->Handle()) << "a key left alone goes on as before";
}

TEST_F(Keyboard, F1ShowsTheFocusedRowsTipUntilTheNextKey)
{
    TListView* list = lists[0];
    list->AddColumn(L"Account", 150);
    for (int i = 0; i < 3; ++i)
        list->SetCaption(list->AddItem(), L"row " + std::to_wstring(i));
    list->OnInfoTip = [](int row) {
        return row == 2 ? std::wstring() : L"tip of\r\nrow " + std::to_wstring(row);
    };
    list->SetFocus();
    list->SetFocusedRow(1);
    EXPECT_EQ(list->KeyboardTip(), L"") << "none before F1";
    Press(VK_F1);
    EXPECT_EQ(list->KeyboardTip(), L"tip of\r\nrow 1");
    Press(VK_DOWN);
    EXPECT_EQ(list->FocusedRow(), 2);
    EXPECT_EQ(list->KeyboardTip(), L"") << "the next key hides it";
    Press(VK_F1);
    EXPECT_EQ(list->KeyboardTip(), L"") << "a row without a tip shows none";
    Press(VK_UP);
    Press(VK_F1);
    EXPECT_EQ(list->KeyboardTip(), L"tip of\r\nrow 1");
    lists[1]->SetFocus();
    EXPECT_EQ(list->KeyboardTip(), L"") << "leaving the list hides it";
    list->SetFocus();
    Press(VK_F1);
    list->Clear();
    EXPECT_EQ(list->KeyboardTip(), L"") << "clearing the list hides it";
}

TEST_F(Toolkit, ListViewRowImagesSelectionAndInfoTips)
{
    TListView* list = form->MakeComponent<TListView>(*form);
    list->AddColumn(L"Account", 150);
    TImageList* images = form->MakeComponent<TImageList>(16, 16);
    images->AddIcon(IDI_ACE_ALLOWED);
    images->AddIcon(IDI_ACE_DENIED);
    form->FinishCreate();
    list->SetSmallImages(images);
    EXPECT_EQ(ListView_GetImageList(list->Handle(), LVSIL_SMALL), images->Handle());
    for (int i = 0; i < 4; ++i)
        list->SetCaption(list->AddItem(), L"row " + std::to_wstring(i));
    list->SetItemImage(1, 1);
    list->SetItemImage(2, 0);
    EXPECT_EQ(list->ItemImage(1), 1);
    EXPECT_EQ(list->ItemImage(2), 0);
    EXPECT_EQ(list->Caption(1), L"row 1") << "the image leaves the caption as it is";
    EXPECT_EQ(list->ColumnWidth(0), 150);

    EXPECT_TRUE(list->SelectedRows().empty());
    list->SetSelected(3, true);
    list->SetSelected(1, true);
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{1, 3})) << "in the order shown";
    list->SetSelected(3, false);
    EXPECT_EQ(list->SelectedRows(), std::vector<int>{1});

    // The tip as the list asks its container for it when the mouse rests on a row.
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(list->Handle()) & LVS_EX_INFOTIP);
    list->OnInfoTip = [](int row) { return L"tip " + std::to_wstring(row); };
    const auto infoTip = [&](int row, int room) {
        std::wstring buffer(static_cast<size_t>(room), L'?');
        NMLVGETINFOTIPW tip{};
        tip.hdr = {list->Handle(), 0, static_cast<UINT>(LVN_GETINFOTIPW)};
        tip.pszText = buffer.data();
        tip.cchTextMax = room;
        tip.iItem = row;
        ::SendMessageW(form->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
        return std::wstring(buffer.c_str());
    };
    EXPECT_EQ(infoTip(2, 80), L"tip 2");
    EXPECT_EQ(infoTip(0, 4), L"tip") << "cut to the room the list gives";
}

TEST_F(Toolkit, APopupMenuClicksTheChosenItem)
{
    form->FinishCreate();
    TPopupMenu menu(*form);
    std::vector<std::wstring> clicked;
    EXPECT_EQ(menu.Add(L"Copier", [&](TObject&) { clicked.push_back(L"Copier"); }), 0);
    EXPECT_EQ(menu.Add(L"Copier le chemin", [&](TObject&) { clicked.push_back(L"chemin"); }), 1);
    EXPECT_EQ(menu.Count(), 2);
    EXPECT_EQ(menu.Caption(1), L"Copier le chemin");

    menu.Click(1);
    EXPECT_EQ(clicked, std::vector<std::wstring>{L"chemin"});

    POINT shownAt{};
    for (int choice : {0, -1}) {
        clicked.clear();
        menu.Chooser = [&](const TPopupMenu& shown, POINT at) {
            EXPECT_EQ(&shown, &menu);
            shownAt = at;
            return choice;
        };
        menu.Popup({12, 34});
        EXPECT_EQ(shownAt.x, 12);
        EXPECT_EQ(shownAt.y, 34);
        EXPECT_EQ(clicked, choice == 0 ? std::vector<std::wstring>{L"Copier"}
                                       : std::vector<std::wstring>{})
            << "choice " << choice;
    }

    // Without a chooser the system's menu shows; closed without a choice, nothing runs.
    menu.Chooser = nullptr;
    form->Show();
    clicked.clear();
    EXPECT_TRUE(MenuShowsDuring([&] { menu.Popup({50, 50}); }));
    EXPECT_TRUE(clicked.empty());
}

TEST(Clipboard, TextComesBackAsItWasPut)
{
    const std::wstring cases[] = {
        L"",
        L"SYSTEM\t001F01FF\t00000013",
        L"a\r\nb\r\n",
        L"HKCU\\Software\\Cl\u00e9\\",
        std::wstring(100000, L'x'),
    };
    for (const std::wstring& text : cases) {
        SetClipboardText(text);
        EXPECT_EQ(ClipboardText(), text) << text.size() << " characters";
    }
}

// ---------------------------------------------------------------------------------------
// Shell tree

class ShellTree : public Toolkit {
  protected:
    void SetUp() override
    {
        Toolkit::SetUp();
        tree = form->MakeComponent<TShellTreeView>(*form);
        tree->SetAlign(alClient);
        tree->OnChange = [this](TObject&, TTreeNode) {
            events.push_back(L"change " + tree->Path());
        };
        form->OnCreate = [this](TObject&) { events.push_back(L"create"); };
        form->FinishCreate();

        ASSERT_TRUE(scratch.Created());
        folder = scratch.Path();
        ASSERT_TRUE(scratch.AddFolder(L"inner"));
        ASSERT_TRUE(scratch.AddFile(L"file.txt", FILE_ATTRIBUTE_HIDDEN));
    }

    // Dispatches messages until condition holds; false after 30 s without.
    static bool PumpUntil(const std::function<bool()>& condition)
    {
        const DWORD start = ::GetTickCount();
        while (!condition()) {
            if (::GetTickCount() - start > 30000)
                return false;
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            Application.ProcessMessages();
        }
        return true;
    }

    bool ImagesAttached() const
    {
        return TreeView_GetImageList(tree->Handle(), TVSIL_NORMAL) != nullptr;
    }

    TShellTreeView* tree = nullptr;
    std::vector<std::wstring> events;
    testsupport::ScratchFolder scratch{L"TestFileACL_tree"};
    std::filesystem::path folder;
};

TEST_F(ShellTree, BuildsTheDesktopRootAndSelectsItBeforeOnCreate)
{
    const TTreeNode root = tree->RootNode();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root.NextSibling()) << "one root";
    const ShellItem desktop = DesktopItem();
    EXPECT_EQ(root.Text(), desktop.DisplayName);
    EXPECT_TRUE(root.Selected());
    EXPECT_TRUE(root.Expanded());
    EXPECT_GT(root.Count(), 0);
    EXPECT_EQ(events, (std::vector<std::wstring>{L"change " + PathOf(&desktop), L"create"}));
    EXPECT_FALSE(::GetWindowLongPtrW(tree->Handle(), GWL_STYLE) & TVS_LINESATROOT);
    EXPECT_EQ(tree->Indent(), 19);
    // The image list comes from the icon thread once it is built.
    ASSERT_TRUE(PumpUntil([this] { return ImagesAttached(); }));
    EXPECT_EQ(TreeView_GetImageList(tree->Handle(), TVSIL_NORMAL), SystemSmallImageList());
}

TEST_F(ShellTree, ThePaintedItemsGetTheirSystemIcons)
{
    form->Show();
    const TTreeNode root = tree->RootNode();
    std::vector<TTreeNode> shown = {root};
    const TTreeNode first = root.FirstChild();
    ASSERT_TRUE(first);
    shown.push_back(first);
    const auto iconsArrived = [&] {
        return std::all_of(shown.begin(), shown.end(),
                           [](TTreeNode node) { return node.ImageIndex() != I_IMAGECALLBACK; });
    };
    ASSERT_TRUE(PumpUntil(iconsArrived)) << "icons still missing after 30 s";

    for (TTreeNode node : shown) {
        const ShellItem& item = *tree->ItemOf(node);
        SCOPED_TRACE(testing::Message() << "item " << node.Text());
        const ItemIcons expected = IconsOf(item.Pidl.get(), item.IsFolder);
        EXPECT_GE(expected.Icon, 0);
        EXPECT_EQ(node.ImageIndex(), expected.Icon);
        EXPECT_EQ(node.SelectedIndex(), expected.OpenIcon);
        EXPECT_EQ(item.IconIndex, expected.Icon) << "the item learns its icons too";
        EXPECT_EQ(item.OpenIconIndex, expected.OpenIcon);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShellTree, DestroyingTheTreeWhileIconsAreWaitedForIsSafe)
{
    form->Show();
    ASSERT_TRUE(PumpUntil([this] { return ImagesAttached(); }));
    ::UpdateWindow(tree->Handle()); // paints now: asks for the icons of the items on screen
    const HWND treeHandle = tree->Handle();
    form.reset();
    EXPECT_FALSE(::IsWindow(treeHandle));
    // Whatever the icon thread posted before it ended finds no window and no item.
    bool drained = false;
    const HWND probe = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    ::PostMessageW(probe, WM_NULL, 0, 0);
    MSG msg{};
    while (!drained && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        drained = msg.hwnd == probe;
        ::DispatchMessageW(&msg);
    }
    ::DestroyWindow(probe);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShellTree, SetPathExpandsTheChainListsFilesAndHiddenItemsAndSelects)
{
    events.clear();
    tree->SetPath(folder.wstring());
    EXPECT_EQ(tree->Path(), folder.wstring());
    EXPECT_EQ(events, std::vector<std::wstring>{L"change " + folder.wstring()});
    const TTreeNode selected = tree->Selected();
    for (TTreeNode up = selected.Parent(); up; up = up.Parent())
        EXPECT_TRUE(up.Expanded()) << "the chain above the item is open";

    selected.Expand(); // lists the children as a click on the button does
    auto names = ChildNames(selected);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << "a folder and a hidden file";
    EXPECT_EQ(names[1], L"inner");
    EXPECT_EQ(names[0].rfind(L"file", 0), 0u);

    tree->SetPath((folder / L"inner").wstring());
    EXPECT_EQ(tree->Path(), (folder / L"inner").wstring());
    EXPECT_TRUE(tree->Selected().HasChildren()) << "a folder has a button until listed";
    tree->Selected().Expand();
    EXPECT_FALSE(tree->Selected().HasChildren()) << "an empty folder loses its button once listed";

    EXPECT_ANY_THROW(tree->SetPath((folder / L"missing").wstring()));
    EXPECT_EQ(tree->Path(), (folder / L"inner").wstring()) << "a failed SetPath changes nothing";
}

TEST_F(ShellTree, TheNumpadStarExpandsNothing)
{
    ASSERT_TRUE(scratch.AddFolder(L"outer\\middle\\deep"));
    form->Show();
    tree->SetPath(folder.wstring());
    ExpectNumpadStarDoesNothing(*tree, tree->Selected());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShellTree, ARightClickSelectsTheItemUnderTheMouse)
{
    tree->SetPath(folder.wstring());
    tree->Selected().Expand();
    const TTreeNode target = tree->Selected().FirstChild();
    ASSERT_TRUE(target);
    RightClick(*tree, target);
    EXPECT_EQ(tree->Selected(), target);
}

} // namespace
