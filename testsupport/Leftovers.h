#pragma once
// Scratch keys and folders that earlier runs left behind when they crashed before their
// clean-up: their names carry the process that made them, so a run removes those whose
// process has ended and keeps those of a run still going beside it.
#include <windows.h>

#include "common/Owned.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Where scratch of one kind lives: keys below HKEY_CURRENT_USER\Software, folders in the
// temporary folder.
enum class ScratchPlace { Key, Folder };

// A scratch name: the prefix, the making process's id, then counts, each after a "-".
struct ScratchPattern {
    ScratchPlace place;
    const wchar_t* prefix;
    int counts;
};

// Every scratch name the tests and benchmarks make. The scratch fixtures' names are
// "<name>-<process>-<count>".
inline constexpr ScratchPattern ScratchPatterns[] = {
    {ScratchPlace::Key, L"TestFileACL_ui_", 0},
    {ScratchPlace::Key, L"acl2_test_", 0},
    {ScratchPlace::Key, L"Registr2Test-", 1},
    {ScratchPlace::Key, L"acl2_test-", 1},
    {ScratchPlace::Key, L"testsupport_test-", 1},
    {ScratchPlace::Key, L"TestFileACL_ui-", 1},
    {ScratchPlace::Key, L"TestFileACL_bench-", 1},
    {ScratchPlace::Key, L"TestFileACL_scanbench-", 1},
    {ScratchPlace::Key, L"TestFileACLCmd-", 1},
    {ScratchPlace::Folder, L"TestFileACL_ui-", 1},
    {ScratchPlace::Folder, L"TestFileACLCmd-", 1},
    {ScratchPlace::Folder, L"UFilesTest-", 2},
    {ScratchPlace::Folder, L"TestFileACL_scan_bench_", 0},
    {ScratchPlace::Folder, L"acl2_test-", 1},
    {ScratchPlace::Folder, L"ShellNamespaceTest-", 1},
    {ScratchPlace::Folder, L"TestFileACL_tree-", 1},
    {ScratchPlace::Folder, L"Scratch-\u0416\u4E2D\u0101-", 1},
};

// The decimal number at the start of text, and text moved past it; none without a digit or
// past a DWORD.
inline std::optional<DWORD> TakeNumber(std::wstring_view& text)
{
    size_t digits = 0;
    unsigned long long value = 0;
    while (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9' &&
           value <= MAXDWORD)
        value = value * 10 + static_cast<unsigned>(text[digits++] - L'0');
    if (digits == 0 || value > MAXDWORD)
        return std::nullopt;
    text.remove_prefix(digits);
    return static_cast<DWORD>(value);
}

// The process that made the scratch of this name, when the name follows the pattern.
inline std::optional<DWORD> ScratchOwner(std::wstring_view name, const ScratchPattern& pattern)
{
    if (!name.starts_with(pattern.prefix))
        return std::nullopt;
    name.remove_prefix(std::wstring_view(pattern.prefix).size());
    const std::optional<DWORD> process = TakeNumber(name);
    for (int i = 0; process && i < pattern.counts; ++i) {
        if (!name.starts_with(L'-'))
            return std::nullopt;
        name.remove_prefix(1);
        if (!TakeNumber(name))
            return std::nullopt;
    }
    return name.empty() ? process : std::nullopt;
}

// Whether the process still runs. One that cannot be opened for want of rights exists.
inline bool ProcessRunning(DWORD id)
{
    const unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

// The names in a place that some pattern of that place gives to a process that has ended.
inline std::vector<std::wstring> Leftovers(ScratchPlace place,
                                           const std::vector<std::wstring>& names)
{
    std::vector<std::wstring> leftovers;
    for (const std::wstring& name : names)
        for (const ScratchPattern& pattern : ScratchPatterns) {
            if (pattern.place != place)
                continue;
            if (const std::optional<DWORD> owner = ScratchOwner(name, pattern)) {
                if (!ProcessRunning(*owner))
                    leftovers.push_back(name);
                break;
            }
        }
    return leftovers;
}

// The names of the folders directly in a folder.
inline std::vector<std::wstring> FolderNames(const std::wstring& path)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    const unique_hfind search(::FindFirstFileW((path + L"\\*").c_str(), &entry));
    if (!search)
        return names;
    do {
        const std::wstring name = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search.get(), &entry));
    return names;
}

// Removes the scratch keys and folders of earlier runs whose process has ended.
inline void RemoveLeftovers()
{
    if (const unique_hkey software = SoftwareKey())
        for (const std::wstring& leftover :
             Leftovers(ScratchPlace::Key, SubkeyNames(software.get())))
            DeleteKeyTree(software.get(), leftover);
    const std::wstring temp = TempFolder();
    for (const std::wstring& leftover : Leftovers(ScratchPlace::Folder, FolderNames(temp)))
        RemoveFolderTree(temp + L"\\" + leftover);
}

} // namespace testsupport
