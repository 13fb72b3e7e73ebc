#pragma once
// How a path as the program shows it is handed to the system's file functions.
//
// The system rewrites a path it is given in the ordinary form before it reaches the file
// system: it drops a closing dot or space from each name and reads a device name ("CON",
// "aux.txt") as the device. A folder listed as "foo." would then be read as "foo", another
// folder. Only the "\\?\" form reaches the names as they are, and that form is taken
// literally: so the program makes a path absolute and normal itself, by its names, and never
// through the system's full-path function.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A letter that can name a drive: "C" of "C:\", either case.
inline bool IsDriveLetter(wchar_t c) noexcept
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

namespace longpath_detail {

// The system's own form, which reaches the names as they are: "\\?\..." and the device
// form "\\.\...".
inline bool IsSystemForm(std::wstring_view path) noexcept
{
    return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
           (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

// A text that the system gives back; none when it fails.
template <typename Call> std::optional<std::wstring> SystemText(Call call)
{
    for (DWORD size = MAX_PATH + 1;;) {
        std::wstring text(size, L'\0');
        const DWORD length = call(size, text.data());
        if (length == 0)
            return std::nullopt;
        if (length < size) {
            text.resize(length);
            return text;
        }
        size = length + 1;
    }
}

inline std::optional<std::wstring> CurrentFolder()
{
    return SystemText(
        [](DWORD size, wchar_t* buffer) { return ::GetCurrentDirectoryW(size, buffer); });
}

// The current folder of a drive ("X:" alone holds no name for the system to rewrite).
inline std::optional<std::wstring> DriveCurrentFolder(wchar_t letter)
{
    const wchar_t drive[] = {letter, L':', L'\0'};
    return SystemText([&](DWORD size, wchar_t* buffer) {
        return ::GetFullPathNameW(drive, size, buffer, nullptr);
    });
}

// An absolute path cut into its root ("C:\" or "\\server\share") and what follows it.
struct Rooted {
    std::wstring root;
    std::wstring_view rest;
};

// The root of an absolute path with "\" separators; none for a relative one.
inline std::optional<Rooted> RootOf(std::wstring_view path)
{
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\')
        return Rooted{std::wstring(path.substr(0, 2)) + L'\\', path.substr(3)};
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        // "\\server\share": the two names that follow, folding separators between them.
        std::wstring root = L"\\\\";
        size_t at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < path.size() && path[at] == L'\\')
                ++at;
            const size_t end = std::min(path.find(L'\\', at), path.size());
            if (end == at)
                break;
            if (part == 1)
                root += L'\\';
            root.append(path.substr(at, end - at));
            at = end;
        }
        return Rooted{root, path.substr(at)};
    }
    return std::nullopt;
}

// Appends the names of rest to names: empty names and "." dropped, ".." takes the last name
// off (never above the root). Every other name stays as it is written.
inline void AppendNames(std::vector<std::wstring_view>& names, std::wstring_view rest)
{
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = std::min(rest.find(L'\\', at), rest.size());
        const std::wstring_view name = rest.substr(at, end - at);
        if (name == L"..") {
            if (!names.empty())
                names.pop_back();
        }
        else if (!name.empty() && name != L".") {
            names.push_back(name);
        }
        at = end + 1;
    }
}

} // namespace longpath_detail

// The absolute path of path in its ordinary form, made by the program itself: "/" read as
// "\", a relative path joined to the current folder, a drive-relative one ("C:x") to that
// drive's current folder, "\x" to the current folder's root; separators folded and "." and
// ".." resolved as names, never above the drive's root or the share. Every other name stays
// as written, a closing dot or space and a device name included. A closing "\" stays. A path
// in the "\\?\" or "\\.\" form is left as it is. None when the current folder is unknown.
inline std::optional<std::wstring> AbsolutePath(std::wstring_view path)
{
    using namespace longpath_detail;
    if (IsSystemForm(path))
        return std::wstring(path);
    std::wstring text(path);
    for (wchar_t& c : text)
        if (c == L'/')
            c = L'\\';
    if (IsSystemForm(text))
        return text;

    std::wstring root;
    std::vector<std::wstring_view> names; // views into text and base
    std::optional<std::wstring> base;     // the folder a relative path starts from
    if (const std::optional<Rooted> rooted = RootOf(text)) {
        root = rooted->root;
        AppendNames(names, rooted->rest);
    }
    else {
        std::wstring_view relative = text;
        if (text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == L':') {
            base = DriveCurrentFolder(text[0]);
            relative.remove_prefix(2);
        }
        else {
            base = CurrentFolder();
        }
        if (!base)
            return std::nullopt;
        // A current folder set in the "\\?\" form holds its names as they are already.
        if (base->starts_with(L"\\\\?\\UNC\\"))
            base->erase(2, 6);
        else if (base->starts_with(L"\\\\?\\"))
            base->erase(0, 4);
        const std::optional<Rooted> start = RootOf(*base);
        if (!start)
            return std::nullopt;
        root = start->root;
        if (relative.empty() || relative[0] != L'\\') // "\x" starts at the root
            AppendNames(names, start->rest);
        AppendNames(names, relative);
    }

    std::wstring result = std::move(root);
    for (const std::wstring_view name : names) {
        if (result.back() != L'\\')
            result += L'\\';
        result.append(name);
    }
    if (!text.empty() && text.back() == L'\\' && result.back() != L'\\')
        result += L'\\';
    return result;
}

// The form of path followed by tail that the system's file functions take: the "\\?\" form of
// its absolute path (AbsolutePath), "\\?\UNC\server\share\..." for a share, so that every
// name reaches the file system as it is written, at any length. Paths already in the "\\?\"
// or "\\.\" form are left as they are. tail (a search mask) is appended unchanged; an empty
// path with a tail means the current folder. When the current folder is unknown the text is
// handed on as given, and the system's own call reports what is wrong with it.
inline std::wstring SystemPath(std::wstring_view path, std::wstring_view tail = {})
{
    const std::optional<std::wstring> absolute =
        AbsolutePath(path.empty() && !tail.empty() ? std::wstring_view(L".\\") : path);
    std::wstring result;
    if (!absolute)
        return result.assign(path).append(tail);
    result.reserve(absolute->size() + tail.size() + 8);
    if (longpath_detail::IsSystemForm(*absolute))
        result.assign(*absolute);
    else if (absolute->starts_with(L"\\\\"))
        result.assign(L"\\\\?\\UNC").append(*absolute, 1);
    else
        result.assign(L"\\\\?\\").append(*absolute);
    return result.append(tail);
}
