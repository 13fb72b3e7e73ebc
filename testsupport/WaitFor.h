#pragma once
// Waiting for something another thread, process or timer does: the condition is looked at
// again and again until it holds or the bound has passed, never for a fixed time.
#include <windows.h>

#include <functional>

namespace testsupport {

// Long enough for a loaded machine, short enough that a test that fails still ends.
inline constexpr DWORD WaitBoundMs = 30000;

// Whether condition came to hold within boundMs; between two looks, between() runs (a pump
// of the message queue, say) or, without it, the thread waits 10 ms.
inline bool WaitFor(const std::function<bool()>& condition, DWORD boundMs = WaitBoundMs,
                    const std::function<void()>& between = {})
{
    const ULONGLONG start = ::GetTickCount64();
    while (!condition()) {
        if (::GetTickCount64() - start > boundMs)
            return condition();
        if (between)
            between();
        else
            ::Sleep(10);
    }
    return true;
}

} // namespace testsupport
