#pragma once
// Ctrl+C and Ctrl+Break ask a running scan to stop at its next item instead of ending the
// process, so that what was found so far is still written and the run says it was stopped.
#include <windows.h>

// While it lives, Ctrl+C and Ctrl+Break sent to the process's console set the stop request
// instead of ending the process. Made, it clears an earlier request.
class TStopOnCtrl {
  public:
    TStopOnCtrl();
    ~TStopOnCtrl();
    TStopOnCtrl(const TStopOnCtrl&) = delete;
    TStopOnCtrl& operator=(const TStopOnCtrl&) = delete;

    bool Requested() const noexcept;
};

// What the handler does with a console's control signal: Ctrl+C and Ctrl+Break request the
// stop and are handled (true); the others (the console closed, log-off, shut-down) are left to
// the next handler, the system's, which ends the process.
bool StopOnCtrl(DWORD ctrlType) noexcept;

// The stop request, which the handler sets from a thread of its own: tests set it where the
// system delivers no control signal.
void RequestStop() noexcept;
void ClearStopRequest() noexcept;
bool StopRequested() noexcept;
