#pragma once
// A program started in a process of its own, as a user starts it, and its main window found
// from outside, as any other program finds it. The program is asked to close (WM_CLOSE to
// that window) when the object goes, and ended when it does not close in time.
#include <windows.h>

#include "common/Owned.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace testsupport {

class StartedProgram {
  public:
    // Running() tells whether the program started.
    explicit StartedProgram(const std::wstring& path)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring command = L"\"" + path + L"\"";
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &info))
            return;
        ::CloseHandle(info.hThread);
        process_.reset(info.hProcess);
        processId_ = info.dwProcessId;
    }
    ~StartedProgram()
    {
        if (!process_)
            return;
        if (window_)
            ::PostMessageW(window_, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process_.get(), 1);
            ::WaitForSingleObject(process_.get(), 10000);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool Running() const noexcept { return static_cast<bool>(process_); }
    HANDLE Process() const noexcept { return process_.get(); }
    HWND Window() const noexcept { return window_; }

    // The program's visible top-level window of the class given, once it shows, waiting at
    // most timeout; nullptr when it does not show in time or the program ends first.
    HWND WaitForWindow(const wchar_t* className, std::chrono::milliseconds timeout)
    {
        if (!process_)
            return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        ::WaitForInputIdle(process_.get(), static_cast<DWORD>(timeout.count()));
        while (!(window_ = Find(className))) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return nullptr;
            // Wakes at once when the program ends; otherwise looks again shortly.
            const DWORD wait = static_cast<DWORD>(std::min<long long>(left.count(), 50));
            if (::WaitForSingleObject(process_.get(), wait) == WAIT_OBJECT_0)
                return nullptr;
        }
        return window_;
    }

  private:
    struct Search {
        DWORD Process;
        const wchar_t* ClassName;
        HWND Found;
    };
    // A callback of the system's calling convention, which a lambda lacks on 32-bit Windows.
    static BOOL CALLBACK Match(HWND window, LPARAM data)
    {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        wchar_t className[64] = {};
        ::GetClassNameW(window, className, 64);
        if (process != s.Process || !::IsWindowVisible(window) ||
            std::wstring(className) != s.ClassName)
            return TRUE;
        s.Found = window;
        return FALSE;
    }

    HWND Find(const wchar_t* className) const
    {
        Search search{processId_, className, nullptr};
        ::EnumWindows(&Match, reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }

    unique_handle process_;
    DWORD processId_ = 0;
    HWND window_ = nullptr;
};

} // namespace testsupport
