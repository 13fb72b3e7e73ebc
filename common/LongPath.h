#pragma once
// How a path as the program shows it is handed to the system's file functions.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// The full path of path as the system makes it from the current folder (GetFullPathNameW), of
// any length; none when the system cannot make it.
inline std::optional<std::wstring> FullPath(std::wstring_view path)
{
    const std::wstring input(path);
    const DWORD needed = ::GetFullPathNameW(input.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::nullopt;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(input.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return std::nullopt;
    full.resize(length);
    return full;
}

// The form of path followed by tail that the system's file functions take. Within the
// classic limit (fewer than MAX_PATH characters in all) it is the text as it is: the system
// normalises it itself. Beyond the limit only the "\\?\" form reaches the file, and that form
// turns off the system's normalisation, so path is made full and normal first: "C:\\x\..\y"
// becomes "\\?\C:\y" and "\\server\share\..." becomes "\\?\UNC\server\share\...". Relative
// and drive-relative paths are made full from the current folder. Paths already in the "\\?\"
// or "\\.\" form are left as they are. tail (a search mask) is appended unchanged.
inline std::wstring SystemPath(std::wstring_view path, std::wstring_view tail = {})
{
    std::wstring result;
    const auto plain = [&] { return result.assign(path).append(tail); };
    if (path.size() + tail.size() < MAX_PATH || path.starts_with(L"\\\\?\\") ||
        path.starts_with(L"\\\\.\\"))
        return plain();

    const std::optional<std::wstring> made = FullPath(path);
    if (!made)
        return plain(); // the system's own call reports what is wrong with the path
    const std::wstring& full = *made;
    result.reserve(full.size() + tail.size() + 8);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        result.assign(full); // a device name, such as "CON", stays the system's
    else if (full.starts_with(L"\\\\"))
        result.assign(L"\\\\?\\UNC").append(full, 1);
    else
        result.assign(L"\\\\?\\").append(full);
    return result.append(tail);
}
