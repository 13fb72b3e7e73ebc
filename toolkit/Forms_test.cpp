// The application and its forms: the exception boundary, the message loop, the busy
// cursor, and the keyboard and focus across a whole form.
#include "toolkit/Forms.h"
#include "toolkit/Clipbrd.h"
#include "toolkit/ComCtrls.h"
#include "toolkit/StdCtrls.h"

#include "toolkit/res/TestResources.h"
#include "common/SysError.h"
#include "toolkit/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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
    EXPECT_EQ(
        TApplication::ExceptionText(std::make_exception_ptr(Exception(L"Acc\u00e8s refus\u00e9"))),
        L"Acc\u00e8s refus\u00e9.");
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
    form->SetIcon(IDI_TEST_GREEN);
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

TEST_F(Toolkit, AnOwnedFormStaysWithItsOwnerAndHasNoTaskbarButton)
{
    form->FinishCreate();
    TestForm owned(form.get());
    owned.FinishCreate();
    EXPECT_EQ(::GetWindow(owned.Handle(), GW_OWNER), form->Handle());
    EXPECT_EQ(::GetAncestor(owned.Handle(), GA_ROOT), owned.Handle()) << "a top-level window";
    EXPECT_FALSE(::GetWindowLongPtrW(owned.Handle(), GWL_STYLE) & WS_CHILD);
    EXPECT_EQ(::GetWindow(form->Handle(), GW_OWNER), nullptr) << "a form of its own";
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
        {"Ctrl+A, Ctrl+C",
         [] {
             Press('A', true);
             Press('C', true);
         },
         copied, L""},
        {"the edit's own select all and copy",
         [&] {
             ::SendMessageW(memo->Handle(), EM_SETSEL, 0, -1);
             ::SendMessageW(memo->Handle(), WM_COPY, 0, 0);
         },
         copied, L""},
        {"a typed character", [] { Press('X'); }, text, L"x"},
        {"another window reads the text", [] {},
         [&] {
             std::wstring read(static_cast<size_t>(::GetWindowTextLengthW(memo->Handle())) + 1,
                               L'\0');
             read.resize(static_cast<size_t>(
                 ::GetWindowTextW(memo->Handle(), read.data(), static_cast<int>(read.size()))));
             return read;
         },
         L""},
        // As a screen reader or another program may: room enough, no length asked first.
        {"another window reads the text into a large buffer", [] {},
         [&] {
             std::wstring read(65536, L'\0');
             read.resize(static_cast<size_t>(::SendMessageW(
                 memo->Handle(), WM_GETTEXT, read.size(), reinterpret_cast<LPARAM>(read.data()))));
             return read;
         },
         L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        memo->SetText(L"");
        SetClipboardText(memo->Handle(), L"before");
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
         [&] {
             ::SendMessageW(lists[0]->Handle(), WM_CONTEXTMENU,
                            reinterpret_cast<WPARAM>(lists[0]->Handle()), MAKELPARAM(30, 40));
         },
         lists[0],
         {30, 40}},
        {"the menu key", [] { Press(VK_APPS); }, lists[0], {-1, -1}},
        {"Shift+F10", [] { PressSystemKey(VK_F10, true); }, lists[0], {-1, -1}},
        {"Shift+F10 in the tree",
         [&] {
             shellTree->SetFocus();
             PressSystemKey(VK_F10, true);
         },
         shellTree,
         {-1, -1}},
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
    EXPECT_EQ(::GetFocus(), shellTree->Handle()) << "a key left alone goes on to the control";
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

} // namespace
