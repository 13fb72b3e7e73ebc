#pragma once
// Under Wine, the Unix side of a path: its Unix name, and Unix programs (ln, mkdir, rm)
// started on paths where Wine has no Windows way (it makes no reparse points of its own but
// shows a Unix link to a folder as one, and refuses to remove such a link to a folder that
// is not empty). On Windows each answers that it cannot.
#include <windows.h>

#include "common/Owned.h"

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The Unix name of an existing path when running under Wine, else empty.
inline std::wstring UnixName(const std::wstring& path)
{
    using UnixNameFunction = char*(CDECL*)(LPCWSTR);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC address = kernel ? ::GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr;
    if (!address)
        return {};
    const auto unixName = reinterpret_cast<UnixNameFunction>(reinterpret_cast<void*>(address));
    char* name = unixName(path.c_str());
    if (!name)
        return {};
    // Wine's Unix names are UTF-8.
    std::wstring wide = std::filesystem::path(reinterpret_cast<const char8_t*>(name)).wstring();
    ::HeapFree(::GetProcessHeap(), 0, name);
    return wide;
}

// Starts a Unix program (with its options) on the Unix names of paths; lastTail is appended
// to the last one (names below it that do not exist yet). Wine hands back no handle of a
// Unix process, so the caller waits for the outcome instead. False when it cannot start.
inline bool StartUnixProgram(const wchar_t* program, const std::vector<std::wstring>& paths,
                             const std::wstring& lastTail = L"")
{
    std::wstring command = program;
    for (const std::wstring& path : paths) {
        const std::wstring name = UnixName(path);
        if (name.empty())
            return false;
        command += L" \"" + name + (&path == &paths.back() ? lastTail : L"") + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return false;
    const unique_handle processHandle(process.hProcess);
    const unique_handle threadHandle(process.hThread);
    return true;
}

} // namespace testsupport
