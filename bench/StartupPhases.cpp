// The program's start phase by phase: the program's own sources, started as StartupProbe
// starts the program, timed at each phase boundary from inside and, through hooks of its
// thread, at each window created, each move of the placement, each item put into the shell
// tree, each first paint; and the first moment its queue is empty once the window shows.
//
//   StartupPhases [detail|plain|bare] [runs [timeline]]
//                                    starts itself runs times (5 by default, after one
//                                    start not counted) and prints the phases of each
//                                    start and their medians; timeline: also every event
//                                    of the last start. The hooks cost time under Wine: by
//                                    default only the windows' creation and the queued
//                                    messages are seen; detail: also the sent messages
//                                    (placement, shell tree, paints), slower by a third;
//                                    plain: none, only the phases the code itself marks;
//                                    bare: a window of the same size with nothing in it
//                                    instead of the program's
//   StartupPhases trace              one start's events, with every message sent to its
//                                    windows that took a millisecond or more
//   StartupPhases pieces             the pieces of the start, each timed alone in this
//                                    fresh process (COM, common controls, the desktop's
//                                    item and listing, the system's icons, the account
//                                    and privilege objects)
//   StartupPhases controls           the kinds of controls the window holds, each alone:
//                                    creation, setup steps, paints with the theme and
//                                    without, moves one by one and in one batch
//   StartupPhases window|detail-window|plain-window|bare-window|window-trace
//                                    one start: the window, then its events on stdout, as
//                                    milliseconds since the process was created
#include "bench/BenchSupport.h"
#include "common/SysError.h"
#include "toolkit/Handles.h"
#include "ui/UTestFileACL.h"
#include "toolkit/shell/ShellNamespace.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Event {
    double Ms;
    std::wstring What;
};

ULONGLONG Ticks(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

double TicksToMs(LONGLONG ticks)
{
    return static_cast<double>(ticks) / 10000.0;
}

ULONGLONG SystemTicks()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return Ticks(now);
}

ULONGLONG CreationTicks(HANDLE process)
{
    FILETIME created{};
    FILETIME unused{};
    ::GetProcessTimes(process, &created, &unused, &unused, &unused);
    return Ticks(created);
}

// Milliseconds since this process was created: the system clock once, then the
// performance counter.
class Clock {
  public:
    Clock()
        : atStart_(TicksToMs(
              static_cast<LONGLONG>(SystemTicks() - CreationTicks(::GetCurrentProcess())))),
          start_(bench::Now())
    {
    }

    double Ms() const { return atStart_ + bench::Seconds(bench::Now() - start_) * 1000; }

  private:
    double atStart_;
    LONGLONG start_;
};

const Clock* clock_ = nullptr;
std::vector<Event> events;

void Mark(std::wstring what)
{
    events.push_back({clock_->Ms(), std::move(what)});
}

std::wstring Hex(UINT value)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%04X", value);
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return name;
}

// What the hooks have seen so far.
struct Seen {
    HWND ShellTree = nullptr; // the first tree view made
    bool AllCreated = false;  // the status bar, the last control, is there
    int Moves = 0;            // placement moves after that, up to the shell tree's root
    double LastMove = 0;
    int ShellInserts = 0;
    double LastShellInsert = 0;
    bool Showing = false; // from Show on
    bool Idle = false;
    double LastPaintDone = 0; // before idle
    std::map<HWND, bool> Painted;
    std::map<UINT, bool> ShowMessages;
    std::map<UINT_PTR, bool> Timers;
    int IconsReady = 0;
};
Seen seen;

// With a trace, every message sent to the thread's windows that took a millisecond or more.
struct Sending {
    UINT Message;
    HWND Window;
    double Start;
};
bool tracing = false;
std::vector<Sending> sending; // the messages being handled now, innermost last

constexpr UINT IconsReadyMessage = WM_APP + 0x51; // the shell tree's, posted by its loader

LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    if (code == HCBT_CREATEWND) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        const std::wstring name = ClassOf(window);
        if (name == WC_TREEVIEWW && !seen.ShellTree)
            seen.ShellTree = window;
        Mark(L"window " + name + L": creating");
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK OnSent(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    const auto& sent = *reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code != HC_ACTION)
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    if (tracing)
        sending.push_back({sent.message, sent.hwnd, clock_->Ms()});
    if (sent.message == WM_WINDOWPOSCHANGED && seen.AllCreated && seen.ShellInserts == 0) {
        ++seen.Moves;
        seen.LastMove = clock_->Ms();
    }
    if (sent.hwnd == seen.ShellTree && seen.ShellTree) {
        if (sent.message == TVM_INSERTITEMW) {
            // The root, then its first child: the desktop's listing lies between the two.
            if (++seen.ShellInserts == 1) {
                events.push_back({seen.LastMove, L"placement: last move (" +
                                                     std::to_wstring(seen.Moves) + L" moves)"});
                Mark(L"shell tree: root item in");
            }
            else if (seen.ShellInserts == 2)
                Mark(L"shell tree: first desktop item in");
            seen.LastShellInsert = clock_->Ms();
        }
        else if (sent.message == TVM_EXPAND && seen.ShellInserts > 1) {
            events.push_back({seen.LastShellInsert, L"shell tree: last desktop item in (" +
                                                        std::to_wstring(seen.ShellInserts - 1) +
                                                        L" items)"});
            Mark(L"shell tree: root expanding");
        }
        else if (sent.message == TVM_SELECTITEM)
            Mark(L"shell tree: root selecting");
    }
    if (!seen.Showing || seen.Idle)
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    switch (sent.message) {
    case WM_PAINT:
        if (seen.Painted.empty())
            Mark(L"paint: first");
        if (!seen.Painted[sent.hwnd]) {
            seen.Painted[sent.hwnd] = true;
            Mark(L"paint: " + ClassOf(sent.hwnd));
        }
        break;
    case WM_SHOWWINDOW:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_SIZE:
        if (!seen.ShowMessages[sent.message]) {
            seen.ShowMessages[sent.message] = true;
            Mark(L"first message " + std::to_wstring(sent.message) + L" to " + ClassOf(sent.hwnd));
        }
        break;
    default:
        break;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK OnSentReturned(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    const auto& sent = *reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && sent.message == WM_PAINT && !seen.Idle)
        seen.LastPaintDone = clock_->Ms();
    if (code == HC_ACTION && tracing && !sending.empty()) {
        const Sending done = sending.back();
        sending.pop_back();
        if (const double ms = clock_->Ms() - done.Start; ms >= 1)
            events.push_back({done.Start, std::wstring(sending.size() * 2, L' ') + L"message 0x" +
                                              Hex(done.Message) + L" to " + ClassOf(done.Window) +
                                              L": " + std::to_wstring(ms).substr(0, 5) + L" ms"});
    }
    if (code == HC_ACTION && sent.message == WM_CREATE) {
        const std::wstring name = ClassOf(sent.hwnd);
        if (name == STATUSCLASSNAMEW)
            seen.AllCreated = true;
        Mark(L"window " + name + L": created");
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK OnTaken(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    const auto& taken = *reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        if (taken.message == WM_PAINT && !seen.Idle) {
            if (seen.Painted.empty())
                Mark(L"paint: first");
            if (!seen.Painted[taken.hwnd]) {
                seen.Painted[taken.hwnd] = true;
                Mark(L"paint: " + ClassOf(taken.hwnd) + L" (queued)");
            }
        }
        else if (taken.message == WM_TIMER && !seen.Timers[taken.wParam]) {
            seen.Timers[taken.wParam] = true;
            Mark(L"first timer " + std::to_wstring(taken.wParam) + L": " + ClassOf(taken.hwnd));
        }
        else if (taken.message == IconsReadyMessage && ++seen.IconsReady <= 3)
            Mark(L"icons ready (" + std::to_wstring(seen.IconsReady) + L")");
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The libraries in the process now.
std::wstring Modules()
{
    HMODULE modules[256];
    DWORD size = 0;
    ::EnumProcessModules(::GetCurrentProcess(), modules, sizeof modules, &size);
    std::wstring names;
    for (DWORD i = 1; i < size / sizeof(HMODULE) && i < 256; ++i) {
        wchar_t name[MAX_PATH];
        if (::GetModuleBaseNameW(::GetCurrentProcess(), modules[i], name, MAX_PATH))
            names += (names.empty() ? L"" : L" ") + std::wstring(name);
    }
    return names;
}

LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A window of the program's size with nothing in it, shown as the form shows: what any
// window costs here.
void ShowBareWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = BareWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"TestFileACL.Form"; // found as the program's window is
    ::RegisterClassW(&windowClass);
    RECT frame{0, 0, 621, 431};
    ::AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const HWND window = ::CreateWindowExW(
        0, windowClass.lpszClassName, L"bare", WS_OVERLAPPEDWINDOW, 0, 0, frame.right - frame.left,
        frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    Mark(L"form constructed");
    seen.Showing = true;
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    Mark(L"form shown");
}

// The window as the program makes it (or a bare one), and its message loop
// (Application.Run's, less the form's keys, which no one presses here) until it has been
// quiet for a second.
// How much the hooks see. Under Wine each call of a hook is a round trip to the server, so
// the hooks of sent messages, called for each message, slow the start by a third: None for
// the true times, Light (windows created, queued messages) for the phases, Full for the
// phases within them.
enum class Hooks { None, Light, Full };

void Window(bool bare, Hooks level)
{
    const double atMain = clock_->Ms();
    Mark(L"wWinMain");
    const DWORD thread = ::GetCurrentThreadId();
    std::vector<bench::unique_hhook> hooks;
    if (level != Hooks::None) {
        hooks.emplace_back(::SetWindowsHookExW(WH_CBT, OnCbt, nullptr, thread));
        hooks.emplace_back(::SetWindowsHookExW(WH_GETMESSAGE, OnTaken, nullptr, thread));
    }
    if (level == Hooks::Full) {
        hooks.emplace_back(::SetWindowsHookExW(WH_CALLWNDPROC, OnSent, nullptr, thread));
        hooks.emplace_back(::SetWindowsHookExW(WH_CALLWNDPROCRET, OnSentReturned, nullptr, thread));
    }
    Application.Initialize();
    Mark(L"Application.Initialize done");
    if (bare)
        ShowBareWindow();
    else {
        TForm3& form = Application.CreateForm<TForm3>();
        Form3 = &form;
        Mark(L"form constructed");
        seen.Showing = true;
        form.Show();
        Mark(L"form shown");
    }

    double idle = 0;
    double quietSince = clock_->Ms();
    const double shown = quietSince;
    std::map<std::wstring, int> later; // what the loop took once idle, by kind
    for (;;) {
        // Empty: GetMessage would wait here.
        if (idle == 0 && HIWORD(::GetQueueStatus(QS_ALLINPUT)) == 0) {
            idle = clock_->Ms();
            seen.Idle = true;
            if (seen.LastPaintDone > 0)
                events.push_back({seen.LastPaintDone, L"paints done"});
            Mark(L"idle: queue empty");
        }
        const double now = clock_->Ms();
        if ((idle != 0 && now - quietSince > 1000) || now - shown > 10000)
            break;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            const std::wstring kind = std::to_wstring(msg.message) + L" to " + ClassOf(msg.hwnd);
            if (idle != 0 && ++later[kind] == 1)
                Mark(L"after idle: message " + kind);
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            quietSince = clock_->Ms();
            if (msg.message == WM_PAINT && !seen.Idle)
                seen.LastPaintDone = quietSince;
        }
    }
    hooks.clear(); // the timeline is complete: printing it is not watched
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.Ms < b.Ms; });
    std::wprintf(L"%.3f\tprocess created\n", 0.0);
    std::wprintf(L"%.3f\tlibraries at wWinMain: %ls\n", atMain, Modules().c_str());
    for (const Event& event : events)
        std::wprintf(L"%.3f\t%ls\n", event.Ms, event.What.c_str());
}

// The starts, from a process of their own

// One start: its events, as milliseconds since CreateProcessW was called.
struct Start {
    std::vector<Event> Events;
    double ProbeIdle = 0; // idle as StartupProbe sees it from outside

    // The time of the first event whose text begins with what; NaN when there is none.
    double At(const std::wstring& what) const
    {
        for (const Event& event : Events)
            if (event.What.starts_with(what))
                return event.Ms;
        return std::nan("");
    }
};

Start StartOnce(const std::wstring& self, const std::wstring& mode)
{
    Start start;
    double created = 0;
    const ULONGLONG before = SystemTicks();
    const LONGLONG counterBefore = bench::Now();
    // As StartupProbe: idle, a visible window, and an answer from its thread.
    const auto probe = [&](const PROCESS_INFORMATION& info) {
        created = TicksToMs(static_cast<LONGLONG>(CreationTicks(info.hProcess) - before));
        ::WaitForInputIdle(info.hProcess, 60000);
        for (int i = 0; i < 6000; ++i) {
            const HWND window = ::FindWindowW(L"TestFileACL.Form", nullptr);
            DWORD owner = 0;
            if (window && ::GetWindowThreadProcessId(window, &owner) && owner == info.dwProcessId &&
                ::IsWindowVisible(window)) {
                ::UpdateWindow(window);
                DWORD_PTR ignored = 0;
                ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 60000, &ignored);
                start.ProbeIdle = bench::Seconds(bench::Now() - counterBefore) * 1000;
                return;
            }
            ::Sleep(1);
        }
    };
    const std::optional<std::string> run =
        bench::RunForOutput(self, L"\"" + self + L"\" " + mode, probe);
    if (!run)
        std::exit(1);
    const std::string& output = *run;

    // The child counts from its creation; the creation comes some time after the call.
    start.Events.push_back({0, L"CreateProcessW called"});
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(at, end - at);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            start.Events.push_back({created + std::atof(line.c_str()),
                                    FromUtf8(line.substr(tab + 1, line.find('\r') - tab - 1))});
        at = end + 1;
    }
    return start;
}

// The phases: from one event to the next one named.
const struct {
    const wchar_t* Name;
    const wchar_t* From;
    const wchar_t* To;
} Phases[] = {
    {L"process start (to wWinMain)", L"CreateProcessW called", L"wWinMain"},
    {L"Application.Initialize", L"wWinMain", L"Application.Initialize done"},
    {L"TForm3 constructor, all", L"Application.Initialize done", L"form constructed"},
    {L"  form window (TForm, frame, icon, size)", L"Application.Initialize done",
     L"window TestFileACL.Splitter: creating"},
    {L"  controls (CreateComponents)", L"window TestFileACL.Splitter: creating",
     L"window msctls_statusbar32: creating"},
    {L"  FinishCreate (placement, shell, FormCreate)", L"window msctls_statusbar32: creating",
     L"form constructed"},
    {L"    placement", L"window msctls_statusbar32: created", L"placement: last move"},
    {L"    shell tree: desktop item", L"placement: last move", L"shell tree: root item in"},
    {L"    shell tree: desktop listed", L"shell tree: root item in",
     L"shell tree: first desktop item in"},
    {L"    shell tree: items in, expanded, selected", L"shell tree: first desktop item in",
     L"shell tree: root selecting"},
    {L"    FormCreate (privilege, readers)", L"shell tree: root selecting", L"form constructed"},
    {L"Show, all", L"form constructed", L"form shown"},
    {L"  to the first paint (map, activate)", L"form constructed", L"paint: first"},
    {L"  paints", L"paint: first", L"paints done"},
    {L"after Show, to idle", L"form shown", L"idle: queue empty"},
    {L"total, to idle (inside)", L"CreateProcessW called", L"idle: queue empty"},
};

// The median of the values there are (a phase that a start lacks is NaN).
double MedianOfKnown(std::vector<double> values)
{
    std::erase_if(values, [](double v) { return std::isnan(v); });
    return values.empty() ? std::nan("") : bench::Median(values);
}

void PrintMs(double value)
{
    if (std::isnan(value))
        std::wprintf(L" %8ls", L"-");
    else
        std::wprintf(L" %8.1f", value);
}

void Runs(const std::wstring& mode, int runs, bool timeline)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    StartOnce(self, mode); // warm-up: file caches, Wine's first loads
    std::vector<Start> starts;
    for (int run = 0; run < runs; ++run)
        starts.push_back(StartOnce(self, mode));

    std::wprintf(L"%-42ls", L"phase (ms)");
    for (int run = 1; run <= runs; ++run)
        std::wprintf(L" %7ls%d", L"run ", run);
    std::wprintf(L" %8ls\n", L"median");
    const auto row = [&](const wchar_t* name, auto value) {
        std::vector<double> values;
        std::wprintf(L"%-42ls", name);
        for (const Start& start : starts) {
            values.push_back(value(start));
            PrintMs(values.back());
        }
        PrintMs(MedianOfKnown(values));
        std::wprintf(L"\n");
    };
    for (const auto& phase : Phases)
        row(phase.Name, [&](const Start& s) { return s.At(phase.To) - s.At(phase.From); });
    row(L"total, to idle (StartupProbe's way)", [](const Start& s) { return s.ProbeIdle; });
    row(L"first icons ready, after idle",
        [](const Start& s) { return s.At(L"icons ready (1)") - s.At(L"idle: queue empty"); });
    if (!timeline)
        return;
    std::wprintf(L"\nevents of the last start (ms since CreateProcessW was called):\n");
    double last = 0;
    for (const Event& event : starts.back().Events) {
        std::wprintf(L"%9.1f %+8.1f  %ls\n", event.Ms, event.Ms - last, event.What.c_str());
        last = event.Ms;
    }
}

// The pieces alone

template <typename Work> void Time(const Clock& clock, const wchar_t* what, Work work)
{
    const double start = clock.Ms();
    work();
    std::wprintf(L"  %-48ls %8.1f ms\n", what, clock.Ms() - start);
}

// Each piece of the start alone, in the order the program meets them.
void Pieces(const Clock& clock)
{
    std::wprintf(L"process created to wWinMain: %.1f ms\n", clock.Ms());
    Time(clock, L"CoInitializeEx (apartment)",
         [] { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); });
    Time(clock, L"InitCommonControlsEx", [] {
        INITCOMMONCONTROLSEX controls{sizeof controls,
                                      ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES |
                                          ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES |
                                          ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
    });
    Time(clock, L"TAccount (the window's account lookup)", [] { TAccount account; });
    ShellItem desktop;
    Time(clock, L"DesktopItem, icons later (first)",
         [&] { desktop = DesktopItem(IconLookup::Later); });
    Time(clock, L"DesktopItem, icons later (again)",
         [&] { desktop = DesktopItem(IconLookup::Later); });
    std::vector<ShellItem> children;
    Time(clock, L"ChildrenOf(desktop), icons later (first)",
         [&] { children = ChildrenOf(desktop, IconLookup::Later); });
    Time(clock, L"ChildrenOf(desktop), icons later (again)",
         [&] { children = ChildrenOf(desktop, IconLookup::Later); });
    std::wprintf(L"  (the desktop lists %zu items)\n", children.size());
    Time(clock, L"TPrivilege, SeSecurityPrivilege enabled", [] {
        TPrivilege privilege;
        privilege.EnablePrivilege(6, false);
    });
    Time(clock, L"SystemSmallImageList (first)", [] { SystemSmallImageList(); });
    Time(clock, L"IconsOf each desktop item", [&] {
        for (const ShellItem& child : children)
            IconsOf(child.Pidl.get(), child.IsFolder);
    });
    ::CoUninitialize();
}

// The costs of the kinds of controls the window holds, each alone in this fresh process
// on a window shown as the form is: their creation (with and without the tree's tooltips),
// a list view's setup step by step, their paints with the theme and without, and moving
// several list views one by one or in one batch.
void Controls(const Clock& clock)
{
    Application.Initialize();
    // The font outlives the window and its controls, which use it.
    const unique_hfont font(::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
    const unique_hwnd hostWindow(::CreateWindowExW(
        0, WC_STATICW, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 640, 480,
        nullptr, nullptr, nullptr, nullptr));
    const HWND host = hostWindow.get();
    ::UpdateWindow(host);
    const auto make = [&](const wchar_t* kind, DWORD style, DWORD exStyle, int top) {
        return ::CreateWindowExW(exStyle, kind, L"", WS_CHILD | WS_VISIBLE | style, 0, top, 400, 80,
                                 host, nullptr, nullptr, nullptr);
    };
    const auto paint = [](HWND window) {
        ::RedrawWindow(window, nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    };
    HWND tree = nullptr;
    Time(clock, L"tree view", [&] {
        tree = make(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | WS_TABSTOP, WS_EX_CLIENTEDGE, 0);
    });
    Time(clock, L"tree view, TVS_NOTOOLTIPS", [&] {
        make(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_NOTOOLTIPS | WS_TABSTOP,
             WS_EX_CLIENTEDGE, 0);
    });
    std::vector<HWND> lists;
    for (int i = 0; i < 3; ++i) {
        std::wprintf(L" list view %d:\n", i + 1);
        HWND list = nullptr;
        Time(clock, L"  created", [&] {
            list = make(WC_LISTVIEWW, LVS_REPORT | LVS_SHAREIMAGELISTS | WS_TABSTOP,
                        WS_EX_CLIENTEDGE, 100 + 90 * i);
        });
        const auto columns = [&] {
            for (const wchar_t* caption : {L"Account", L"Masque", L"Flags"}) {
                LVCOLUMNW column{};
                column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
                column.cx = 100;
                column.pszText = const_cast<wchar_t*>(caption);
                column.iSubItem = Header_GetItemCount(ListView_GetHeader(list));
                ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column.iSubItem),
                               reinterpret_cast<LPARAM>(&column));
            }
        };
        // The first as the window makes it; then the columns before the font, then with
        // the drawing held back.
        if (i == 2)
            Time(clock, L"  3 columns, no redraw", [&] {
                ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
                columns();
                ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
            });
        if (i == 1)
            Time(clock, L"  3 columns, before the font", columns);
        Time(clock, L"  WM_SETFONT",
             [&] { ::SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), 0); });
        Time(clock, L"  LVS_EX_INFOTIP",
             [&] { ListView_SetExtendedListViewStyleEx(list, LVS_EX_INFOTIP, LVS_EX_INFOTIP); });
        Time(clock, L"  LVM_GETTOOLTIPS, TTM_SETMAXTIPWIDTH",
             [&] { ::SendMessageW(ListView_GetToolTips(list), TTM_SETMAXTIPWIDTH, 0, 480); });
        if (i == 0)
            Time(clock, L"  3 columns", columns);
        lists.push_back(list);
    }
    const HWND tabs = make(WC_TABCONTROLW, WS_CLIPCHILDREN, 0, 370);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    for (const wchar_t* caption : {L"Fichiers", L"Registre"}) {
        item.pszText = const_cast<wchar_t*>(caption);
        ::SendMessageW(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
    }
    const HWND edit = make(WC_EDITW, ES_MULTILINE | ES_READONLY | WS_VSCROLL, WS_EX_CLIENTEDGE, 0);
    for (const bool themed : {true, false}) {
        const wchar_t* how = themed ? L"themed" : L"classic";
        std::wprintf(L" paints, %ls:\n", how);
        for (const HWND window : {tree, lists[0], lists[1], tabs, edit}) {
            if (!themed) {
                ::SetWindowTheme(window, L"", L"");
                if (const HWND header = ListView_GetHeader(window))
                    ::SetWindowTheme(header, L"", L"");
            }
            Time(clock, (L"  " + ClassOf(window)).c_str(), [&] { paint(window); });
        }
    }
    Time(clock, L"3 list views moved one by one", [&] {
        for (size_t i = 0; i < lists.size(); ++i)
            ::SetWindowPos(lists[i], nullptr, 0, 100 + 70 * static_cast<int>(i), 380, 65,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    });
    Time(clock, L"3 list views moved in one batch", [&] {
        HDWP batch = ::BeginDeferWindowPos(3);
        for (size_t i = 0; i < lists.size(); ++i)
            batch = ::DeferWindowPos(batch, lists[i], nullptr, 0, 100 + 72 * static_cast<int>(i),
                                     390, 66, SWP_NOZORDER | SWP_NOACTIVATE);
        ::EndDeferWindowPos(batch);
    });
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const Clock clock;
    clock_ = &clock;
    _setmode(_fileno(stdout), _O_U8TEXT);
    int argc = 0;
    const unique_hlocal argvBlock(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    const auto argv = static_cast<LPWSTR*>(argvBlock.get());
    const std::vector<std::wstring> args(argv + 1, argv + argc);

    const std::wstring mode = args.empty() ? L"" : args[0];
    if (mode.ends_with(L"window") || mode == L"window-trace") {
        events.reserve(65536);
        tracing = mode == L"window-trace";
        const Hooks level = mode == L"plain-window"               ? Hooks::None
                            : mode == L"detail-window" || tracing ? Hooks::Full
                                                                  : Hooks::Light;
        Window(mode == L"bare-window", level);
    }
    else if (mode == L"pieces")
        Pieces(clock);
    else if (mode == L"controls")
        Controls(clock);
    else if (mode == L"trace")
        Runs(L"window-trace", 1, true);
    else {
        const bool kind = mode == L"bare" || mode == L"plain" || mode == L"detail";
        const size_t at = kind ? 1 : 0;
        const int runs = args.size() > at ? std::max(1, _wtoi(args[at].c_str())) : 5;
        const bool timeline = args.size() > at + 1 && args[at + 1] == L"timeline";
        Runs(kind ? mode + L"-window" : L"window", runs, timeline);
    }
    return 0;
}
