#pragma once
// The program's watch over a long run: the progress line on standard error when it is a
// console, and the stop that Ctrl+C or Ctrl+Break asks for.
#include "console/Interrupt.h"
#include "console/Output.h"
#include "console/Progress.h"
#include "console/Verbs.h"

#include <memory>
#include <optional>

class TConsoleWatch final : public TRunWatch {
  public:
    // console: standard error's console, null when it is redirected (no line, and a summary only
    // for a stopped run).
    explicit TConsoleWatch(
        std::unique_ptr<TProgressConsole> console,
        TProgressClock clock = [] { return std::chrono::steady_clock::now(); });

    // The item's name is written only when the line shows it.
    void Examined(const TWalkItem& item) override;
    void Found() override { progress_.Found(); }
    void Skipped() override { progress_.Skipped(); }
    // The first question installs the handler: only a scan or a search asks, and any other
    // command stays stoppable by Ctrl+C as any program is.
    bool StopRequested() override;
    std::optional<std::wstring> Finish(bool stopped) override;

    // Erases the line before other text goes to the console.
    void Erase() { progress_.Erase(); }

  private:
    std::unique_ptr<TProgressConsole> console_;
    TProgress progress_;
    std::optional<TStopOnCtrl> stop_;
};

// A sink whose text takes the place of the progress line: standard output and standard error
// share the console's screen with it.
class TBesideProgress final : public TTextOut {
  public:
    TBesideProgress(TTextOut& sink, TConsoleWatch& watch) noexcept : sink_(sink), watch_(watch) {}
    void Write(std::wstring_view text) override
    {
        watch_.Erase();
        sink_.Write(text);
    }

  private:
    TTextOut& sink_;
    TConsoleWatch& watch_;
};
