#pragma once
// Scratch keys and folders that earlier runs left behind when they crashed before their
// clean-up: their names (ScratchName) carry the process that made them, so a run removes
// those whose process has ended and keeps those of a run still going beside it.
#include <windows.h>

#include "common/Owned.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"
#include "testsupport/ScratchName.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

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

// The process that made the scratch of this name, when it is a scratch name: the prefix,
// the process's id, then "-" (ScratchName).
inline std::optional<DWORD> ScratchOwner(std::wstring_view name)
{
    if (!name.starts_with(ScratchPrefix))
        return std::nullopt;
    name.remove_prefix(ScratchPrefix.size());
    const std::optional<DWORD> process = TakeNumber(name);
    return process && name.starts_with(L'-') ? process : std::nullopt;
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

// The scratch names among names whose process has ended.
inline std::vector<std::wstring> Leftovers(const std::vector<std::wstring>& names)
{
    std::vector<std::wstring> leftovers;
    for (const std::wstring& name : names)
        if (const std::optional<DWORD> owner = ScratchOwner(name); owner && !ProcessRunning(*owner))
            leftovers.push_back(name);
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
        for (const std::wstring& leftover : Leftovers(SubkeyNames(software.get())))
            DeleteKeyTree(software.get(), leftover);
    const std::wstring temp = TempFolder();
    for (const std::wstring& leftover : Leftovers(FolderNames(temp)))
        RemoveFolderTree(temp + L"\\" + leftover);
}

} // namespace testsupport
