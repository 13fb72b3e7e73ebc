#include "console/ConsoleWatch.h"

#include "registry/KeyNames.h"

TConsoleWatch::TConsoleWatch(std::unique_ptr<TProgressConsole> console, TProgressClock clock)
    : console_(std::move(console)), progress_(console_.get(), std::move(clock))
{
}

void TConsoleWatch::Examined(const TWalkItem& item)
{
    progress_.Examined(
        [&] { return item.Kind == TItemKind::Key ? ShownKeyName(item.Path) : item.Path; });
}

bool TConsoleWatch::StopRequested()
{
    if (!stop_)
        stop_.emplace();
    return stop_->Requested();
}

std::optional<std::wstring> TConsoleWatch::Finish(bool stopped)
{
    std::wstring summary = progress_.Finish(stopped);
    // A redirected run's standard error is for scripts: it gets the summary only when the run
    // was stopped, which they must know.
    if (console_ || stopped)
        return summary;
    return std::nullopt;
}
