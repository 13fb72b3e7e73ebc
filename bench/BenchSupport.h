#pragma once
// What the benchmarks share: a clock, a generated folder tree and its removal, the tests'
// scratch key, and a program run for its output.
#include <windows.h>

#include "common/Owned.h"
#include "testsupport/Leftovers.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bench {

inline double Seconds(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

inline LONGLONG Now()
{
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline constexpr int TreeFanOut[] = {10, 10, 10, 9}; // subfolders per level: 10,110 folders
inline constexpr int TreeFilesPerFolder = 5;         // 50,555 files

// The form of a path that the file functions take: from 248 characters on (a folder's
// limit, room left for an 8.3 name) only the "\\?\" form reaches it.
inline std::wstring FilePath(const std::wstring& path)
{
    return path.size() >= MAX_PATH - 12 ? L"\\\\?\\" + path : path;
}

inline void Unhook(HHOOK h) noexcept
{
    ::UnhookWindowsHookEx(h);
}
using unique_hhook = owned::Unique<owned::NullTraits<HHOOK, Unhook>>;

// TreeFilesPerFolder empty files in folder and fanOut[0] subfolders, each the same with
// fanOut's next levels (TreeFanOut: about 10,000 folders and 50,000 files below folder).
inline void GenerateTree(const std::wstring& folder, std::span<const int> fanOut, long& folders,
                         long& files)
{
    for (int i = 0; i < TreeFilesPerFolder; ++i) {
        const std::wstring name = FilePath(folder + L"\\file" + std::to_wstring(i) + L".dat");
        const unique_hfile file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            ++files;
    }
    if (fanOut.empty())
        return;
    for (int i = 0; i < fanOut.front(); ++i) {
        const std::wstring child = folder + L"\\folder" + std::to_wstring(i);
        if (::CreateDirectoryW(FilePath(child).c_str(), nullptr)) {
            ++folders;
            GenerateTree(child, fanOut.subspan(1), folders, files);
        }
    }
}

// "." and "..", which a folder search reports before the folder's own entries.
inline bool IsDotEntry(const wchar_t* name) noexcept
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Runs commandLine (program first) in a process of its own whose standard output goes into a
// pipe, and waits for its end; whileRunning sees the process before its output is read.
// Everything it wrote, or nothing when it could not be started.
inline std::optional<std::string>
RunForOutput(const std::wstring& program, std::wstring commandLine,
             const std::function<void(const PROCESS_INFORMATION&)>& whileRunning = {})
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    unique_handle readEnd;
    unique_handle writeEnd;
    if (!::CreatePipe(readEnd.put(), writeEnd.put(), &inherited, 0) ||
        !::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0))
        return std::nullopt;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &info))
        return std::nullopt;
    const unique_handle process(info.hProcess);
    const unique_handle thread(info.hThread);
    writeEnd.reset(); // the pipe ends when the child's end closes
    if (whileRunning)
        whileRunning(info);

    std::string output;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        output.append(chunk, got);
    ::WaitForSingleObject(process.get(), INFINITE);
    return output;
}

// The tests' kit serves the benchmarks' generated trees and keys too.
using testsupport::RemoveFolderTree;
using testsupport::RemoveLeftovers;
using testsupport::ScratchFolder;
using testsupport::ScratchKey;

} // namespace bench
