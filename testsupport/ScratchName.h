#pragma once
// The names of the scratch folders and keys that tests and benchmarks make: one prefix for
// all, so that the removal of a crashed run's leftovers knows each of them and nothing else.
#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

namespace testsupport {

inline constexpr std::wstring_view ScratchPrefix = L"TestFileACL-scratch-";

// "<prefix><process>-<count>-<tag>": the making process and a count make each name fresh;
// the tag, the maker's own word (any characters), tells a reader whose scratch it is.
inline std::wstring ScratchName(std::wstring_view tag)
{
    static std::atomic<unsigned> made{0};
    return std::wstring(ScratchPrefix) + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++made) + L"-" + std::wstring(tag);
}

} // namespace testsupport
