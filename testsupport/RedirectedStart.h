#pragma once
// A program started by a test with its standard input from NUL and its standard output and
// error into pipes that the test reads.
#include <windows.h>

#include "common/Owned.h"

#include <string>

namespace testsupport {

// An argument written into a command line so that the program's start splits it back into
// itself: quoted when it is empty or holds a blank or a quote, the backslashes before a quote
// or the closing quote doubled.
inline std::wstring QuotedArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// What the test keeps of a started program: its handles and the pipes' ends to read.
struct RedirectedProcess {
    bool Started = false;
    DWORD Error = 0; // why it did not start
    DWORD Id = 0;
    unique_handle Process;
    unique_handle Thread;
    unique_handle Out; // its standard output, to read
    unique_handle Err; // its standard error, to read
};

// Starts program with commandLine (its name first, as the program reads it back) and the
// creation flags given. The pipes' write ends live only in the program, so that a read ends
// when it does.
inline RedirectedProcess StartRedirected(const std::wstring& program, std::wstring commandLine,
                                         DWORD creationFlags)
{
    RedirectedProcess started;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    unique_handle outWrite, errWrite;
    if (!::CreatePipe(started.Out.put(), outWrite.put(), &inherited, 0) ||
        !::CreatePipe(started.Err.put(), errWrite.put(), &inherited, 0)) {
        started.Error = ::GetLastError();
        return started;
    }
    ::SetHandleInformation(started.Out.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(started.Err.get(), HANDLE_FLAG_INHERIT, 0);
    const unique_hfile input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherited, OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION info{};
    started.Started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                       creationFlags, nullptr, nullptr, &startup, &info) != FALSE;
    if (!started.Started) {
        started.Error = ::GetLastError();
        return started;
    }
    started.Id = info.dwProcessId;
    started.Process.reset(info.hProcess);
    started.Thread.reset(info.hThread);
    return started;
}

} // namespace testsupport
