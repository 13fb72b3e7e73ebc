#include "console/Interrupt.h"

#include <atomic>

namespace {

// The system runs the handler on a thread it makes for the signal, beside the scan's.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

BOOL WINAPI OnConsoleCtrl(DWORD ctrlType) noexcept
{
    return StopOnCtrl(ctrlType) ? TRUE : FALSE;
}

} // namespace

bool StopOnCtrl(DWORD ctrlType) noexcept
{
    if (ctrlType != CTRL_C_EVENT && ctrlType != CTRL_BREAK_EVENT)
        return false;
    RequestStop();
    return true;
}

void RequestStop() noexcept
{
    stopRequested.store(true);
}

void ClearStopRequest() noexcept
{
    stopRequested.store(false);
}

bool StopRequested() noexcept
{
    return stopRequested.load();
}

TStopOnCtrl::TStopOnCtrl()
{
    ClearStopRequest();
    // A process started in a new process group (CREATE_NEW_PROCESS_GROUP), or by a parent that
    // ignores Ctrl+C, inherits the attribute that ignores Ctrl+C: the handler would then see
    // only Ctrl+Break. Clearing it lets Ctrl+C reach the handler too.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(&OnConsoleCtrl, TRUE);
}

TStopOnCtrl::~TStopOnCtrl()
{
    ::SetConsoleCtrlHandler(&OnConsoleCtrl, FALSE);
}

bool TStopOnCtrl::Requested() const noexcept
{
    return StopRequested();
}
