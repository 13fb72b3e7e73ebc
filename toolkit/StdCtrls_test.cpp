// The standard controls: panels, splitters and the memo.
#include "toolkit/StdCtrls.h"

#include "toolkit/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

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

// Whatever its side, a splitter resizes the control on that side by the mouse's move toward
// the rest of the form, within the same limits.
TEST_F(Toolkit, ASplitterOnEachSideResizesItsControlTheWayTheMouseDragsIt)
{
    const struct {
        const char* Case;
        TAlign Align;
        int Dx, Dy; // the mouse's move that makes the control larger by one pixel
    } sides[] = {
        {"left", alLeft, 1, 0},
        {"right", alRight, -1, 0},
        {"top", alTop, 0, 1},
        {"bottom", alBottom, 0, -1},
    };
    for (const auto& side : sides) {
        SCOPED_TRACE(side.Case);
        form = std::make_unique<TestForm>();
        form->SetClientSize(400, 300);
        const bool across = side.Dx != 0; // the control's width changes
        const int room = across ? 400 : 300;
        TPanel* resized = form->MakeComponent<TPanel>(*form);
        resized->SetAlign(side.Align);
        TSplitter* splitter = form->MakeComponent<TSplitter>(*form);
        if (across) {
            resized->SetWidth(100);
            splitter->SetBounds(0, 0, 3, 100);
        }
        else {
            resized->SetHeight(100);
            splitter->SetBounds(0, 0, 100, 3);
        }
        splitter->SetAlign(side.Align);
        TPanel* client = form->MakeComponent<TPanel>(*form);
        client->SetAlign(alClient);
        form->FinishCreate();
        ASSERT_EQ(splitter->ResizedControl(), resized);

        const struct {
            int Grow; // pixels of the mouse's move toward the rest of the form
            int Size;
        } moves[] = {
            {50, 150},
            {-40, 60},
            {-1000, 30},           // MinSize
            {1000, room - 30 - 3}, // the client keeps MinSize
        };
        SplitterDrag drag(*splitter);
        for (const auto& move : moves) {
            drag.MoveBy(move.Grow * side.Dx, move.Grow * side.Dy);
            const RECT s = RectIn(*splitter, form->Handle());
            if (across) {
                EXPECT_EQ(resized->Width(), move.Size) << "moved by " << move.Grow;
                EXPECT_EQ(s.left, side.Dx > 0 ? move.Size : room - move.Size - 3);
            }
            else {
                EXPECT_EQ(resized->Height(), move.Size) << "moved by " << move.Grow;
                EXPECT_EQ(s.top, side.Dy > 0 ? move.Size : room - move.Size - 3);
            }
        }
    }
}

// The text of the tip that a button's tip window holds for it.
std::wstring TipText(const TButton& button)
{
    wchar_t text[256] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = button.Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(button.Handle());
    tool.lpszText = text;
    ::SendMessageW(button.HintWindow(), TTM_GETTEXTW, std::size(text),
                   reinterpret_cast<LPARAM>(&tool));
    return text;
}

TEST_F(Toolkit, AButtonShowsItsHintOnlyWhenAskedAndMakesItsTipOnTheFirstHover)
{
    TButton* asked = form->MakeComponent<TButton>(*form);
    TButton* plain = form->MakeComponent<TButton>(*form);
    for (TButton* button : {asked, plain})
        button->SetHint(L"Cliquez ; \u00c9chap");
    asked->SetShowHint(true);
    EXPECT_EQ(asked->HintWindow(), nullptr) << "no tip before the mouse comes";

    for (TButton* button : {asked, plain})
        ::SendMessageW(button->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(plain->HintWindow(), nullptr);
    ASSERT_NE(asked->HintWindow(), nullptr);
    EXPECT_EQ(::SendMessageW(asked->HintWindow(), TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(TipText(*asked), L"Cliquez ; \u00c9chap");
    const HWND tip = asked->HintWindow();
    ::SendMessageW(asked->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
    EXPECT_EQ(asked->HintWindow(), tip) << "one tip for the button's life";

    asked->SetHint(L"autre");
    EXPECT_EQ(TipText(*asked), L"autre");
}

TEST_F(Toolkit, MemoLinesAreAppendedAtTheEnd)
{
    TMemo* memo = form->MakeComponent<TMemo>(*form, ssVertical);
    memo->SetAlign(alClient);
    form->FinishCreate();
    const struct {
        const char* Name;
        std::wstring Text;  // before the lines are added
        std::wstring Typed; // by the user, after SetText
        std::vector<std::wstring> Added;
        std::vector<std::wstring> Lines;
    } cases[] = {
        {"an empty memo", L"", L"", {}, {}},
        {"two lines", L"", L"", {L"C:\\a;Low", L"HKCU\\b\\;Low"}, {L"C:\\a;Low", L"HKCU\\b\\;Low"}},
        {"an empty line between two", L"", L"", {L"a", L"", L"b"}, {L"a", L"", L"b"}},
        {"an empty line first and last", L"", L"", {L"", L"a", L""}, {L"", L"a", L""}},
        {"text without a final break",
         L"typed by hand",
         L"",
         {L"next"},
         {L"typed by hand", L"next"}},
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

TEST_F(Toolkit, MemoLinesThatComeTogetherShowTogether)
{
    TMemo* memo = form->MakeComponent<TMemo>(*form, ssVertical);
    form->FinishCreate();
    EXPECT_EQ(memo->GetShowPeriod(), TMemo::ShowPeriod) << "the period by default";
    // The memo's clock stands still unless the test moves it: lines that come together stay
    // together, whatever the machine's speed.
    ULONGLONG now = 1'000'000;
    memo->SetShowClock([&now] { return now; });

    memo->Lines().Add(L"first");
    EXPECT_EQ(EditText(memo->Handle()), L"first\r\n") << "after a quiet spell a line shows at once";

    const auto shownWithoutARead = [&](const std::wstring& text) {
        PumpUntil([&] { return EditText(memo->Handle()) == text; });
        return EditText(memo->Handle());
    };
    memo->Lines().Add(L"second");
    memo->Lines().Add(L"third");
    EXPECT_EQ(EditText(memo->Handle()), L"first\r\n") << "lines within the period wait";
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
    EXPECT_EQ(EditText(memo->Handle()), L"new") << "new text replaces the lines that wait too";
    now += TMemo::MaxShowPeriod;
    memo->Lines().Add(L"after");
    EXPECT_EQ(EditText(memo->Handle()), L"new\r\nafter\r\n") << "a line due shows at once";
    EXPECT_EQ(memo->Text(), L"new\r\nafter\r\n");
}

// How long a line waits after the last lines shown, measured on the memo's clock: the
// memo's own period, twice a slow insertion's time up to the longest wait, or no wait at all.
TEST_F(Toolkit, TheMemosShowPeriodIsItsOwnAndZeroShowsEveryLineAtOnce)
{
    TMemo* memo = form->MakeComponent<TMemo>(*form, ssVertical);
    form->FinishCreate();
    const struct {
        const char* Name;
        std::optional<ULONGLONG> Period; // none: as the memo comes
        ULONGLONG InsertionTakes;
        ULONGLONG Wait; // after the insertion's end
    } cases[] = {
        {"the period by default", std::nullopt, 0, TMemo::ShowPeriod},
        {"a period of its own", 200, 0, 200},
        {"a period past the longest wait", 3000, 0, 3000},
        {"no period", 0, 0, 0},
        {"a slow insertion", std::nullopt, 300, 600},
        {"a slower one", std::nullopt, 800, TMemo::MaxShowPeriod},
        {"a slow insertion with no period", 0, 800, 0},
    };
    // Each reading of the clock moves it on by step: with an insertion's time, the line's
    // coming, then the insertion's start and its end.
    ULONGLONG now = 0;
    ULONGLONG step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Period)
            memo->SetShowPeriod(*c.Period);
        now = 1'000'000;
        step = c.InsertionTakes;
        memo->SetShowClock([&] { return std::exchange(now, now + step); });
        memo->SetText(L"");
        memo->Lines().Add(L"a");
        ASSERT_EQ(EditText(memo->Handle()), L"a\r\n");
        const ULONGLONG shownAt = now - step;
        step = 0;
        if (c.Wait > 0) {
            now = shownAt + c.Wait - 1;
            memo->Lines().Add(L"b");
            EXPECT_EQ(EditText(memo->Handle()), L"a\r\n") << "a line within the wait waits";
        }
        now = shownAt + c.Wait;
        memo->Lines().Add(L"c");
        EXPECT_EQ(EditText(memo->Handle()), c.Wait > 0 ? L"a\r\nb\r\nc\r\n" : L"a\r\nc\r\n")
            << "the first line after the wait shows at once, with those that waited";
        memo->SetShowPeriod(TMemo::ShowPeriod);
    }
    memo->SetShowClock({});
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

TEST_F(Toolkit, ADoubleClickOnAMemoSelectsTheWordAndTellsItsLine)
{
    TMemo* memo = form->MakeComponent<TMemo>(*form, ssVertical);
    memo->SetAlign(alClient);
    form->FinishCreate();
    form->Show();
    memo->SetText(L"alpha beta\r\ngamma delta\r\nepsilon\r\n");
    std::vector<int> told;
    memo->OnDblClick = [&](TObject& sender, int line) {
        EXPECT_EQ(&sender, memo);
        told.push_back(line);
    };
    const struct {
        int Line;
        int Column; // a character inside the word
        const wchar_t* Word;
        int WordStart; // in the text, line breaks counted
    } cases[] = {
        {0, 1, L"alpha", 0},
        {1, 8, L"delta", 18},
        {2, 3, L"epsilon", 25},
        {0, 7, L"beta", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.Line << ", column " << c.Column);
        told.clear();
        DoubleClick(memo->Handle(), PointOnLine(*memo, c.Line, c.Column));
        EXPECT_EQ(told, std::vector<int>{c.Line});
        EXPECT_EQ(memo->SelStart(), c.WordStart) << "the edit selects the word as ever";
        const std::wstring selected = memo->Text().substr(static_cast<size_t>(memo->SelStart()),
                                                          static_cast<size_t>(memo->SelLength()));
        EXPECT_EQ(selected.substr(0, std::wstring(c.Word).size()), c.Word);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(Toolkit, TheLineAtAPointOfAMemoCountsPastSixteenBits)
{
    TMemo* memo = form->MakeComponent<TMemo>(*form, ssVertical);
    memo->SetAlign(alClient);
    form->FinishCreate();
    // The edit's answer to a point holds the line in 16 bits: beyond 65,535 they wrap. Only
    // the lines clicked hold text: an edit measures each line that has some.
    const int targets[] = {3, 65535, 65536, 65900};
    std::vector<std::wstring> lines(66000);
    for (int target : targets)
        for (int line : {target, target + 2})
            lines[static_cast<size_t>(line)] = L"line " + std::to_wstring(line);
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\r\n";
    memo->SetText(text);
    form->Show();
    for (int target : targets) {
        SCOPED_TRACE(testing::Message() << "line " << target);
        const auto first = ::SendMessageW(memo->Handle(), EM_GETFIRSTVISIBLELINE, 0, 0);
        ::SendMessageW(memo->Handle(), EM_LINESCROLL, 0, target - first);
        ASSERT_EQ(::SendMessageW(memo->Handle(), EM_GETFIRSTVISIBLELINE, 0, 0), target);
        EXPECT_EQ(memo->LineAt(PointOnLine(*memo, target, 1)), target);
        EXPECT_EQ(memo->LineAt(PointOnLine(*memo, target + 2, 1)), target + 2);
        EXPECT_EQ(memo->Lines()[memo->LineAt(PointOnLine(*memo, target, 1))],
                  L"line " + std::to_wstring(target));
    }
}

} // namespace
