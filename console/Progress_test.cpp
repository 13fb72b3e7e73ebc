// The progress line of a long run: the cells that text takes on a console, the shortening of
// an item to what is left of the line, when the line is drawn and how it is erased, the
// summary, and that only a console gets a line.
#include "console/Progress.h"

#include "common/Owned.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A console of a width the test sets, which keeps each write.
class TFakeConsole final : public TProgressConsole {
  public:
    explicit TFakeConsole(int width) : Cells(width) {}
    int Width() override { return Cells; }
    void Write(std::wstring_view text) override { Writes.emplace_back(text); }
    int Cells;
    std::vector<std::wstring> Writes;
};

// Time that the test moves on.
struct TFakeClock {
    Clock::time_point Now = Clock::time_point{} + 1h;
    TProgressClock Get()
    {
        return [this] { return Now; };
    }
};

const std::wstring Nbsp = L"\u00A0";

struct CellsCase {
    const wchar_t* Text;
    int Cells;
};

TEST(ProgressCells, CountEachCharacterAsAConsoleDrawsIt)
{
    const CellsCase cases[] = {
        {L"", 0},
        {L"C:\\Data", 7},
        {L"Donn\u00e9es \u00c9t\u00e9", 11},    // accented Latin
        {L"\u03a9\u03bc\u03ad\u03b3\u03b1", 5}, // Greek
        {L"e\u0301", 2},                        // a combining mark keeps its cell
        {L"\u6f22\u5b57", 4},                   // Han
        {L"\ud55c\uad6d", 4},                   // Hangul syllables
        {L"\u3042\u30a2", 4},                   // kana
        {L"\uff21\uff22", 4},                   // fullwidth Latin
        {L"\uffe5", 2},                         // fullwidth yen sign
        {L"\uff76", 1},                         // halfwidth katakana
        {L"\u231a", 2},                         // watch, an emoji of the basic plane
        {L"\u2026", 1},                         // the ellipsis
        {L"\U00020000", 2},                     // CJK Extension B
        {L"\U0001F600", 2},                     // emoji
        {L"\U0001D400", 2},                     // a pair that is not wide
        {L"\xD800", 1},                         // lone high surrogate
        {L"\xDC00", 1},                         // lone low surrogate
        {L"a\xD800"
         L"b",
         3},                  // a high one before a letter
        {L"\xDC00\xD800", 2}, // a low one then a high one: no pair
        {L"x\U0001F600\u6f22", 5},
    };
    for (const CellsCase& c : cases)
        EXPECT_EQ(CellsOf(std::wstring_view(c.Text)), c.Cells) << testing::PrintToString(c.Text);
}

struct ShownCase {
    std::wstring Text;
    std::wstring Shown;
};

TEST(ProgressCells, ControlCharactersAndLoneSurrogatesShowAsReplacements)
{
    const ShownCase cases[] = {
        {L"plain \u6f22", L"plain \u6f22"},
        {L"a\tb\r\nc", L"a\uFFFDb\uFFFD\uFFFDc"},
        {std::wstring(L"a\0b", 3), L"a\uFFFDb"},
        {L"a\x7F\x85"
         L"b",
         L"a\uFFFD\uFFFDb"},
        {L"a\xD800"
         L"b",
         L"a\uFFFDb"},
        {L"\xDC00\xD800", L"\uFFFD\uFFFD"},
        {L"\U0001F600", L"\U0001F600"},
    };
    for (const ShownCase& c : cases)
        EXPECT_EQ(Displayable(c.Text), c.Shown) << testing::PrintToString(c.Text);
}

struct CutCase {
    std::wstring Text;
    int Cells;
    std::wstring Shown;
};

TEST(ProgressCells, AnItemTooLongKeepsItsEndAfterAnEllipsis)
{
    const CutCase cases[] = {
        {L"C:\\Data", 7, L"C:\\Data"},
        {L"C:\\Data", 100, L"C:\\Data"},
        {L"C:\\Data\\Projets", 8, L"\u2026Projets"},
        {L"C:\\Donn\u00e9es\\\u00c9t\u00e9", 5, L"\u2026\\\u00c9t\u00e9"},
        {L"\u6f22\u5b57\u6f22\u5b57", 5, L"\u2026\u6f22\u5b57"},
        {L"\u6f22\u5b57\u6f22\u5b57", 4,
         L"\u2026\u5b57"},                   // a wide one that does not fit goes whole
        {L"ab\U0001F600cd", 4, L"\u2026cd"}, // the pair at the cut goes whole
        {L"ab\U0001F600cd", 5, L"\u2026\U0001F600cd"},
        {L"ab\U00020000", 3, L"\u2026\U00020000"},
        {L"a\xD800"
         L"bcd",
         4, L"\u2026bcd"},
        {L"x\xD800yz", 4, L"x\uFFFDyz"},
        {L"C:\\Data\\a\tb", 4, L"\u2026a\uFFFDb"},
        {L"C:\\Data", 1, L"\u2026"},
        {L"C:\\Data", 0, L""},
        {L"C:\\Data", -3, L""},
    };
    for (const CutCase& c : cases) {
        const std::wstring shown = EndInCells(c.Text, c.Cells);
        EXPECT_EQ(shown, c.Shown) << testing::PrintToString(c.Text) << " in " << c.Cells;
        EXPECT_LE(CellsOf(shown), std::max(c.Cells, 0));
    }
}

TEST(ProgressCells, CountersTooLongKeepTheirStart)
{
    const CutCase cases[] = {
        {L"Examin\u00e9s : 12", 7, L"Examin\u00e9"},
        {L"\u6f22\u5b57", 3, L"\u6f22"},
        {L"a\U0001F600", 2, L"a"},
        {L"abc", 10, L"abc"},
        {L"abc", 0, L""},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(StartInCells(c.Text, c.Cells), c.Shown) << testing::PrintToString(c.Text);
}

TEST(ProgressTexts, CountsGroupTheirThousandsAndTimesReadInFrench)
{
    const std::pair<unsigned long long, std::wstring> counts[] = {
        {0, L"0"},
        {999, L"999"},
        {1000, L"1" + Nbsp + L"000"},
        {12345, L"12" + Nbsp + L"345"},
        {1234567, L"1" + Nbsp + L"234" + Nbsp + L"567"},
        {ULLONG_MAX, L"18" + Nbsp + L"446" + Nbsp + L"744" + Nbsp + L"073" + Nbsp + L"709" + Nbsp +
                         L"551" + Nbsp + L"615"},
    };
    for (const auto& [count, text] : counts)
        EXPECT_EQ(GroupedCount(count), text) << count;

    const std::pair<Clock::duration, std::wstring> times[] = {
        {0ms, L"0,0 s"},      {4249ms, L"4,2 s"},    {59999ms, L"59,9 s"},
        {60s, L"1 min 00 s"}, {185s, L"3 min 05 s"}, {3725s, L"1 h 02 min 05 s"},
        {-5ms, L"0,0 s"},
    };
    for (const auto& [elapsed, text] : times)
        EXPECT_EQ(DurationText(elapsed), text) << testing::PrintToString(text);
}

// Each draw: a carriage return, then a line that fits the width less its last cell.
void ExpectDrawsFit(const std::vector<std::wstring>& writes, int width)
{
    for (const std::wstring& write : writes) {
        ASSERT_FALSE(write.empty());
        EXPECT_EQ(write.front(), L'\r');
        const std::wstring_view line = std::wstring_view(write).substr(1);
        EXPECT_EQ(line.find_first_of(L"\r\n"), std::wstring_view::npos);
        EXPECT_LE(CellsOf(line), width - 1) << testing::PrintToString(write);
    }
}

TEST(ProgressLine, IsDrawnAPeriodAfterTheStartAtTheEarliest)
{
    TFakeClock clock;
    TFakeConsole console(80);
    TProgress progress(&console, clock.Get());
    for (int i = 0; i < 1000; ++i)
        progress.Examined(L"C:\\Data\\a");
    clock.Now += 249ms;
    progress.Examined(L"C:\\Data\\b");
    EXPECT_TRUE(console.Writes.empty());
    clock.Now += 1ms;
    progress.Examined(L"C:\\Data\\c");
    ASSERT_EQ(console.Writes.size(), 1u);
    EXPECT_TRUE(console.Writes[0].ends_with(L"C:\\Data\\c"))
        << testing::PrintToString(console.Writes[0]);
}

TEST(ProgressLine, IsDrawnAtMostOncePerPeriodWhateverTheItems)
{
    TFakeClock clock;
    TFakeConsole console(80);
    TProgress progress(&console, clock.Get());
    const auto start = clock.Now;
    std::vector<Clock::time_point> drawn;
    // 2 s of run, 1,000 items every 10 ms.
    for (int step = 0; step < 200; ++step) {
        clock.Now += 10ms;
        for (int i = 0; i < 1000; ++i) {
            const size_t before = console.Writes.size();
            progress.Examined(L"C:\\Data\\item");
            if (console.Writes.size() != before)
                drawn.push_back(clock.Now);
        }
    }
    ASSERT_EQ(drawn.size(), 8u); // at 250, 500, ... 2,000 ms
    EXPECT_GE(drawn.front() - start, TProgress::Period);
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_GE(drawn[i] - drawn[i - 1], TProgress::Period);
    EXPECT_EQ(progress.ExaminedCount(), 200000u);
}

TEST(ProgressLine, NamesTheCountsTheRateAndTheItem)
{
    TFakeClock clock;
    TFakeConsole console(80);
    TProgress progress(&console, clock.Get());
    for (int i = 0; i < 3; ++i)
        progress.Found();
    for (int i = 0; i < 2; ++i)
        progress.Skipped();
    for (int i = 0; i < 499; ++i)
        progress.Examined(L"C:\\Data\\before");
    clock.Now += 250ms;
    progress.Examined(L"C:\\Data\\Projets");
    ASSERT_EQ(console.Writes.size(), 1u);
    EXPECT_EQ(console.Writes[0], L"\rExamin\u00e9s : 500, trouv\u00e9s : 3, ignor\u00e9s : 2, 2" +
                                     Nbsp + L"000/s | C:\\Data\\Projets");
}

TEST(ProgressLine, FitsTheWidthWhateverTheItemAndTheWidth)
{
    const std::wstring items[] = {
        L"C:\\" + std::wstring(300, L'a'),
        L"C:\\" + std::wstring(150, L'\u6f22'),
        L"C:\\\U0001F600\U0001F600\U0001F600\U00020000\u00e9\u0301\xD800\t\r\n" +
            std::wstring(100, L'x') + L"\U0001F600",
        L"HKCU\\Software\\`0hidden\\\ud55c\uad6d\uc5b4",
    };
    for (const int width : {120, 80, 60, 40, 20, 10, 5, 3, 2}) {
        for (const std::wstring& item : items) {
            TFakeClock clock;
            TFakeConsole console(width);
            TProgress progress(&console, clock.Get());
            for (int i = 0; i < 4; ++i) {
                clock.Now += 300ms;
                progress.Examined(item + std::wstring(static_cast<size_t>(i), L'z'));
            }
            EXPECT_EQ(console.Writes.size(), 4u) << width;
            ExpectDrawsFit(console.Writes, width);
            // With room for the counters the item's end shows, before the spaces that cover
            // a longer line drawn earlier.
            const std::wstring& last = console.Writes.back();
            if (width >= 80) {
                EXPECT_TRUE(last.substr(0, last.find_last_not_of(L' ') + 1).ends_with(L"zzz"))
                    << testing::PrintToString(last);
            }
        }
    }
}

TEST(ProgressLine, OnAConsoleNarrowerThanTheCountersShowsTheirStartAndNoItem)
{
    TFakeClock clock;
    TFakeConsole console(10);
    TProgress progress(&console, clock.Get());
    clock.Now += 250ms;
    progress.Examined(L"C:\\Data");
    ASSERT_EQ(console.Writes.size(), 1u);
    EXPECT_EQ(console.Writes[0], L"\rExamin\u00e9s "); // the 9 cells left of 10
}

TEST(ProgressLine, WithoutRoomNothingIsDrawn)
{
    for (const int width : {1, 0, -1}) {
        TFakeClock clock;
        TFakeConsole console(width);
        TProgress progress(&console, clock.Get());
        clock.Now += 1s;
        progress.Examined(L"C:\\Data");
        EXPECT_FALSE(progress.Finish(false).empty());
        EXPECT_TRUE(console.Writes.empty()) << width;
    }
}

TEST(ProgressLine, TheEndErasesExactlyWhatWasDrawn)
{
    TFakeClock clock;
    TFakeConsole console(80);
    TProgress progress(&console, clock.Get());
    clock.Now += 250ms;
    progress.Examined(L"C:\\Data\\a long name of a folder");
    clock.Now += 250ms;
    progress.Examined(L"C:\\b");
    ASSERT_EQ(console.Writes.size(), 2u);
    const int longest = CellsOf(console.Writes[0]) - 1;
    // The shorter line covers what the longer one left.
    EXPECT_EQ(CellsOf(console.Writes[1]) - 1, longest);
    EXPECT_TRUE(console.Writes[1].ends_with(L"C:\\b" + std::wstring(27, L' ')));
    progress.Finish(false);
    ASSERT_EQ(console.Writes.size(), 3u);
    EXPECT_EQ(console.Writes[2], L"\r" + std::wstring(static_cast<size_t>(longest), L' ') + L"\r");
    // Erased once: a second end writes nothing more.
    progress.Finish(false);
    EXPECT_EQ(console.Writes.size(), 3u);
}

// A console narrowed between two draws, or between a draw and the end: the spaces that
// cover the longer line drawn before stay within the narrower line, which never wraps.
TEST(ProgressLine, AConsoleThatNarrowsGetsNoMoreSpacesThanItsNewWidthHolds)
{
    const struct {
        int Narrowed;
        bool BeforeTheEnd; // narrowed after the second draw, before the erase
    } cases[] = {{79, false}, {40, false}, {20, false}, {3, false}, {40, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Narrowed << (c.BeforeTheEnd ? " at the end" : ""));
        TFakeClock clock;
        TFakeConsole console(80);
        TProgress progress(&console, clock.Get());
        clock.Now += 250ms;
        progress.Examined(L"C:\\" + std::wstring(200, L'a'));
        ASSERT_EQ(console.Writes.size(), 1u);
        ASSERT_EQ(CellsOf(console.Writes[0]) - 1, 79) << "the first line fills the console";
        if (!c.BeforeTheEnd)
            console.Cells = c.Narrowed;
        clock.Now += 250ms;
        progress.Examined(L"C:\\b");
        ASSERT_EQ(console.Writes.size(), 2u);
        ExpectDrawsFit({console.Writes[1]}, console.Cells);
        if (c.BeforeTheEnd)
            console.Cells = c.Narrowed;
        progress.Finish(false);
        ASSERT_EQ(console.Writes.size(), 3u);
        const std::wstring& erase = console.Writes[2];
        ASSERT_GE(erase.size(), 2u);
        EXPECT_EQ(erase.front(), L'\r');
        EXPECT_EQ(erase.back(), L'\r');
        EXPECT_LE(static_cast<int>(erase.size()) - 2, c.Narrowed - 1)
            << testing::PrintToString(erase);
    }
}

TEST(ProgressLine, AShortRunWritesNothing)
{
    TFakeClock clock;
    TFakeConsole console(80);
    TProgress progress(&console, clock.Get());
    for (int i = 0; i < 100; ++i) {
        clock.Now += 2ms;
        progress.Examined(L"C:\\Data");
    }
    progress.Found();
    const std::wstring summary = progress.Finish(false);
    EXPECT_TRUE(console.Writes.empty());
    EXPECT_EQ(summary,
              L"Examin\u00e9s : 100, trouv\u00e9s : 1, ignor\u00e9s : 0, dur\u00e9e : 0,2 s");
}

TEST(ProgressSummary, GivesTheCountsTheTimeAndWhetherTheRunWasStopped)
{
    for (const bool drawn : {false, true}) {
        TFakeClock clock;
        TFakeConsole console(80);
        TProgress progress(drawn ? &console : nullptr, clock.Get());
        for (int i = 0; i < 12345; ++i)
            progress.Examined(L"C:\\Data");
        for (int i = 0; i < 3; ++i)
            progress.Found();
        for (int i = 0; i < 2; ++i)
            progress.Skipped();
        clock.Now += 4249ms;
        EXPECT_EQ(progress.ExaminedCount(), 12345u);
        EXPECT_EQ(progress.FoundCount(), 3u);
        EXPECT_EQ(progress.SkippedCount(), 2u);
        const std::wstring counts = L"Examin\u00e9s : 12" + Nbsp +
                                    L"345, trouv\u00e9s : 3, ignor\u00e9s : 2, dur\u00e9e : 4,2 s";
        EXPECT_EQ(progress.Finish(false), counts);
        EXPECT_EQ(progress.Finish(true), L"Interrompu. " + counts);
        EXPECT_TRUE(console.Writes.empty()); // every item came before the first period
    }
}

TEST(ProgressConsole, IsNoneForAPipeAFileOrNoHandle)
{
    unique_handle readEnd;
    unique_handle writeEnd;
    ASSERT_TRUE(::CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 0));
    EXPECT_EQ(ConsoleOf(writeEnd.get()), nullptr);
    EXPECT_EQ(ConsoleOf(readEnd.get()), nullptr);

    testsupport::ScratchFolder scratch(L"TestFileACLCmd");
    const unique_hfile file(::CreateFileW(scratch.PathOf(L"err.txt").c_str(),
                                          GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    EXPECT_EQ(ConsoleOf(file.get()), nullptr);

    EXPECT_EQ(ConsoleOf(nullptr), nullptr);
    EXPECT_EQ(ConsoleOf(INVALID_HANDLE_VALUE), nullptr);
}

} // namespace
