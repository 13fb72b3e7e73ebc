#pragma once
// A console program run as far as a condition on its output, then sent Ctrl+Break as a user's
// key would send it, and waited for: the program runs in a process group of its own (so that
// the signal reaches it and not this process) on this process's console (a signal reaches only
// the processes that share the sender's console), its standard output and error into pipes.
#include <windows.h>

#include "testsupport/RedirectedStart.h"
#include "testsupport/WaitFor.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// What a run sent Ctrl+Break gave.
struct BrokenRun {
    bool Started = false;
    bool Sent = false;  // the condition held while the program ran, and the signal went out
    DWORD Signal = 0;   // the signal sent: CTRL_BREAK_EVENT, or CTRL_C_EVENT (below)
    bool Ended = false; // the program ended by itself (within the bound after the signal)
    DWORD Status = 0;
    std::string Out; // bytes of its standard output
    std::string Err; // and of its standard error
};

// Gives this process a console when it has none, its standard handles kept where they lead.
// Wine starts a program whose streams are no terminal with a console that neither signals nor
// lets AllocConsole make another until it is let go.
inline void EnsureConsole()
{
    DWORD attached[1];
    if (::GetConsoleProcessList(attached, 1) != 0)
        return;
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved[3];
    for (int i = 0; i < 3; ++i)
        saved[i] = ::GetStdHandle(kinds[i]);
    ::FreeConsole();
    ::AllocConsole();
    for (int i = 0; i < 3; ++i)
        if (saved[i] != nullptr && saved[i] != INVALID_HANDLE_VALUE)
            ::SetStdHandle(kinds[i], saved[i]);
}

// Runs program with arguments (as typed after its name), sends Ctrl+Break to it once
// sendWhen(output so far, error so far) holds, and waits for its end; each wait is bounded by
// boundMs, and a program still running after it is ended. A condition that does not hold while
// the program runs sends nothing.
//
// Wine 8 refuses Ctrl+Break (GenerateConsoleCtrlEvent fails) but delivers Ctrl+C to the group,
// which a program that handles Ctrl+C as it handles Ctrl+Break (and has cleared the ignore
// attribute that a new process group inherits) takes the same way; Windows delivers Ctrl+Break,
// so there the second signal never goes.
inline BrokenRun
RunAndBreak(const std::wstring& program, const std::wstring& arguments,
            const std::function<bool(const std::string& out, const std::string& err)>& sendWhen,
            DWORD boundMs = WaitBoundMs)
{
    BrokenRun run;
    EnsureConsole();
    // No CREATE_NO_WINDOW nor CREATE_NEW_CONSOLE: either gives the program a console of its own,
    // which no signal from here reaches.
    const RedirectedProcess started =
        StartRedirected(program, L"\"" + program + L"\" " + arguments, CREATE_NEW_PROCESS_GROUP);
    run.Started = started.Started;
    if (!run.Started)
        return run;
    const HANDLE process = started.Process.get();

    // Both pipes are read while it runs, so that neither fills and stops it.
    std::mutex lock;
    auto reader = [&lock](HANDLE pipe, std::string& bytes) {
        char buffer[4096];
        DWORD read = 0;
        while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            const std::lock_guard<std::mutex> held(lock);
            bytes.append(buffer, read);
        }
    };
    std::thread outReader(reader, started.Out.get(), std::ref(run.Out));
    std::thread errReader(reader, started.Err.get(), std::ref(run.Err));

    const auto ended = [&] { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; };
    bool due = false;
    WaitFor(
        [&] {
            const std::lock_guard<std::mutex> held(lock);
            due = sendWhen(run.Out, run.Err);
            return due || ended();
        },
        boundMs, [&] { ::WaitForSingleObject(process, 10); });
    if (due && !ended()) {
        run.Signal = CTRL_BREAK_EVENT;
        run.Sent = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, started.Id) != FALSE;
        if (!run.Sent) {
            run.Signal = CTRL_C_EVENT;
            run.Sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, started.Id) != FALSE;
        }
    }
    run.Ended = ::WaitForSingleObject(process, run.Sent ? boundMs : 0) == WAIT_OBJECT_0;
    if (!run.Ended) {
        ::TerminateProcess(process, MAXDWORD);
        ::WaitForSingleObject(process, boundMs);
    }
    outReader.join();
    errReader.join();
    ::GetExitCodeProcess(process, &run.Status);
    return run;
}

} // namespace testsupport
