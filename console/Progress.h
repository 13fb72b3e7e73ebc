#pragma once
// The progress line of a long run on standard error: drawn over itself with a carriage return
// at most four times a second, only when standard error is a console, so that a redirected
// run's output holds no carriage return; and the summary of the run when it ends.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Where the progress line is drawn: a console's width in cells, and text written as is.
class TProgressConsole {
  public:
    virtual ~TProgressConsole() = default;
    // Cells of one line of the console's window (its buffer's width when the window tells
    // none); 0 when unknown, and then nothing is drawn.
    virtual int Width() = 0;
    virtual void Write(std::wstring_view text) = 0;
};

// The console behind handle (standard error), or null when the handle is not a console (a
// file, a pipe, none): then no progress is drawn.
std::unique_ptr<TProgressConsole> ConsoleOf(HANDLE handle);

// Cells that a character takes on a console: two for the wide and fullwidth characters of East
// Asian scripts and the emoji, and for any character outside the basic plane (the classic
// console gives each half of a pair its own cell, so two never lets a line wrap); one for the
// rest, combining marks and lone surrogates included.
int CellsOf(char32_t c) noexcept;
int CellsOf(std::wstring_view text) noexcept;

// The text as the progress line shows it: each control character (a line break or a tab in a
// name would move the line) and each lone surrogate becomes U+FFFD, one cell.
std::wstring Displayable(std::wstring_view text);

// The displayable text in at most cells cells: whole when it fits, else its end, which names
// the item, after "…"; a pair of surrogates is never parted. Empty when cells < 1.
std::wstring EndInCells(std::wstring_view text, int cells);

// The displayable text in at most cells cells: its beginning, cut at a character.
std::wstring StartInCells(std::wstring_view text, int cells);

using TProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// The counts of a run and its progress line. The line is drawn 250 ms after the run's start at
// the earliest and then at most once per 250 ms, so that a short run draws nothing and a long
// one costs a few writes a second.
class TProgress {
  public:
    static constexpr std::chrono::milliseconds Period{250};

    // console null: only counts are kept.
    explicit TProgress(
        TProgressConsole* console,
        TProgressClock clock = [] { return std::chrono::steady_clock::now(); });

    // One more item examined; item is the current one, which the line names.
    void Examined(const std::wstring& item);
    // The same, the item's name made only when the line is drawn.
    void Examined(const std::function<std::wstring()>& item);
    void Found() noexcept;
    void Skipped() noexcept;

    // Erases the line if one is drawn, so that other text can be written in its place; the next
    // item draws it again.
    void Erase();

    // Erases the line if one was drawn (nothing is written otherwise) and gives the summary,
    // without a line break: the counts and the time taken, and that the run was stopped.
    std::wstring Finish(bool stopped);

    unsigned long long ExaminedCount() const noexcept { return examined_; }
    unsigned long long FoundCount() const noexcept { return found_; }
    unsigned long long SkippedCount() const noexcept { return skipped_; }

  private:
    void Draw(const std::wstring& item, std::chrono::steady_clock::time_point now);

    TProgressConsole* console_;
    TProgressClock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    int drawnCells_ = 0; // of the line on the console now; 0 when none is
    unsigned long long examined_ = 0;
    unsigned long long found_ = 0;
    unsigned long long skipped_ = 0;
};

// A count with its thousands apart, as French writes them ("12 345", a no-break space).
std::wstring GroupedCount(unsigned long long count);

// A time taken, French: "4,2 s", "3 min 05 s", "1 h 02 min 05 s".
std::wstring DurationText(std::chrono::steady_clock::duration elapsed);
