// Starts Windows programs one after the other and measures each start until the program is
// idle with its window on screen: the time, and the peak working set of its process.
//
//   StartupProbe <runs> <program.exe>...
//
// The programs are started in turn, runs times each after one start each that is not
// counted; the medians of the first program are the yardstick of the others.
#include <windows.h>
#include <psapi.h>

#include "common/Owned.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Start {
    double milliseconds = 0;
    double peakMiB = 0;
};

// Any failure ends the whole measurement: figures from a failed start would mislead.
[[noreturn]] void Fail(const std::wstring& what)
{
    std::fwprintf(stderr, L"StartupProbe: %ls (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

double Now()
{
    static const double ticksPerMs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / ticksPerMs;
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK TakeVisibleWindow(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId || !IsWindowVisible(window))
        return TRUE;
    search.found = window;
    return FALSE;
}

// A visible top-level window of the process, or null after the bound.
HWND WaitForVisibleWindow(DWORD processId, HANDLE process, DWORD boundMs)
{
    const double end = Now() + boundMs;
    while (Now() < end) {
        WindowSearch search{processId, nullptr};
        EnumWindows(TakeVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0)
            return nullptr; // ended without a window
    }
    return nullptr;
}

// Idle with its window on screen: the process waits for input (as WaitForInputIdle tells),
// it shows a top-level window, that window is painted, and its thread answers a message.
Start MeasureStart(const std::wstring& program)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};

    const double begin = Now();
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        Fail(L"cannot start " + program);
    const unique_handle process(info.hProcess);
    const unique_handle thread(info.hThread);

    constexpr DWORD boundMs = 60000;
    if (WaitForInputIdle(process.get(), boundMs) != 0)
        Fail(program + L" did not become idle");
    const HWND window = WaitForVisibleWindow(info.dwProcessId, process.get(), boundMs);
    if (window == nullptr)
        Fail(program + L" showed no window");
    UpdateWindow(window);
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, boundMs, &ignored))
        Fail(program + L" does not answer");
    const double end = Now();

    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(process.get(), &memory, sizeof memory))
        Fail(L"no memory figures for " + program);

    PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 10000);
    }
    return {end - begin, static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0)};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::wstring BaseName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int runs = argc >= 3 ? _wtoi(argv[1]) : 0;
    if (runs < 1) {
        std::fwprintf(stderr, L"usage: StartupProbe <runs> <program.exe>...\n");
        return 2;
    }
    const std::vector<std::wstring> programs(argv + 2, argv + argc);

    for (const std::wstring& program : programs)
        MeasureStart(program); // warm-up: file caches, Wine's first loads

    std::vector<std::vector<Start>> starts(programs.size());
    for (int run = 0; run < runs; ++run)
        for (size_t p = 0; p < programs.size(); ++p)
            starts[p].push_back(MeasureStart(programs[p]));

    std::wprintf(L"Start until idle with the window shown, %d runs each, in turn:\n", runs);
    for (int run = 0; run < runs; ++run) {
        std::wprintf(L"  run %2d:", run + 1);
        for (size_t p = 0; p < programs.size(); ++p)
            std::wprintf(L"  %-16ls %7.1f ms %6.1f MiB", BaseName(programs[p]).c_str(),
                         starts[p][run].milliseconds, starts[p][run].peakMiB);
        std::wprintf(L"\n");
    }

    std::wprintf(L"\n%-20ls %14ls %18ls %12ls %12ls\n", L"program", L"median time",
                 L"median peak memory", L"time ratio", L"memory ratio");
    double baseTime = 0, baseMemory = 0;
    std::vector<double> medians;
    for (size_t p = 0; p < programs.size(); ++p) {
        std::vector<double> times, memories;
        for (const Start& start : starts[p]) {
            times.push_back(start.milliseconds);
            memories.push_back(start.peakMiB);
        }
        const double time = Median(times), memory = Median(memories);
        medians.push_back(time);
        if (p == 0) {
            baseTime = time;
            baseMemory = memory;
        }
        std::wprintf(L"%-20ls %11.1f ms %14.1f MiB %12.2f %12.2f\n", BaseName(programs[p]).c_str(),
                     time, memory, time / baseTime, memory / baseMemory);
    }
    std::wprintf(L"(peak memory: peak working set of the program's process; ratios to the "
                 L"first program)\n");
    // The last program measured against the one before it: the yardstick of its own kind.
    if (programs.size() >= 3) {
        const size_t last = programs.size() - 1;
        std::wprintf(L"%ls / %ls: time ratio %.2f\n", BaseName(programs[last]).c_str(),
                     BaseName(programs[last - 1]).c_str(), medians[last] / medians[last - 1]);
    }
    return 0;
}
