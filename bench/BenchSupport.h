#pragma once
// What the benchmarks share: a clock, a generated folder tree, and its removal.
#include <windows.h>

#include "testsupport/ScratchFolder.h"

#include <algorithm>
#include <iterator>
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

// A tree of about 10,000 folders and 50,000 empty files below folder.
inline void GenerateTree(const std::wstring& folder, int level, long& folders, long& files)
{
    for (int i = 0; i < TreeFilesPerFolder; ++i) {
        const std::wstring name = folder + L"\\file" + std::to_wstring(i) + L".dat";
        const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
            ++files;
        }
    }
    if (level >= static_cast<int>(std::size(TreeFanOut)))
        return;
    for (int i = 0; i < TreeFanOut[level]; ++i) {
        const std::wstring child = folder + L"\\folder" + std::to_wstring(i);
        if (::CreateDirectoryW(child.c_str(), nullptr)) {
            ++folders;
            GenerateTree(child, level + 1, folders, files);
        }
    }
}

// The tests' removal serves the benchmarks' generated trees too.
using testsupport::RemoveTree;

} // namespace bench
