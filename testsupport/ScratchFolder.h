#pragma once
// The tests' one scratch folder: a folder of the test's own below the temporary folder,
// emptied of a failed run's leftovers when made and removed with its content afterwards,
// also past the classic path limit, read-only entries and links included.
#include <windows.h>

#include "common/Owned.h"
#include "testsupport/ScratchName.h"
#include "testsupport/WaitFor.h"
#include "testsupport/WineUnix.h"

#include <string>

namespace testsupport {

// The temporary folder in its long form, without a closing backslash.
inline std::wstring TempFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    wchar_t longForm[MAX_PATH + 1];
    const DWORD longLength = ::GetLongPathNameW(buffer, longForm, MAX_PATH + 1);
    std::wstring path = longLength > 0 && longLength <= MAX_PATH
                            ? std::wstring(longForm, longLength)
                            : std::wstring(buffer, length);
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

// Removes a link to a folder, never what it leads to. Wine refuses to remove a Unix link to a
// folder that is not empty: Unix rm removes it there.
inline void RemoveFolderLink(const std::wstring& path)
{
    if (!::RemoveDirectoryW(path.c_str()) && StartUnixProgram(L"/bin/rm", {path}))
        WaitFor([&] { return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

// Removes a folder and everything below it. A path in the "\\?\" form reaches what lies past
// the classic limit; links are removed, not followed; read-only entries lose that first.
inline void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (folder && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(child);
            else if (folder)
                RemoveFolderLink(child);
            else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(path.c_str());
}

// Removes the folder at a full path and everything below it, also past the classic limit.
inline void RemoveFolderTree(const std::wstring& path)
{
    RemoveTree(L"\\\\?\\" + path);
}

class ScratchFolder {
  public:
    // The folder's name is ScratchName(tag): each object has a fresh one.
    explicit ScratchFolder(const std::wstring& tag) : path_(TempFolder() + L"\\" + ScratchName(tag))
    {
        RemoveFolderTree(path_);
        created_ = ::CreateDirectoryW(path_.c_str(), nullptr) != FALSE;
    }
    ~ScratchFolder() { RemoveFolderTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Created() const noexcept { return created_; }
    const std::wstring& Path() const noexcept { return path_; }
    std::wstring PathOf(const std::wstring& relative) const { return path_ + L"\\" + relative; }

    bool AddFile(const std::wstring& relative, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const
    {
        const unique_hfile file(::CreateFileW(PathOf(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, attributes, nullptr));
        return static_cast<bool>(file);
    }

    // Makes the folder and the folders above it that are missing.
    bool AddFolder(const std::wstring& relative) const
    {
        for (size_t at = relative.find(L'\\'); at != std::wstring::npos;
             at = relative.find(L'\\', at + 1))
            ::CreateDirectoryW(PathOf(relative.substr(0, at)).c_str(), nullptr);
        return ::CreateDirectoryW(PathOf(relative).c_str(), nullptr) != FALSE ||
               ::GetLastError() == ERROR_ALREADY_EXISTS;
    }

  private:
    std::wstring path_;
    bool created_ = false;
};

} // namespace testsupport
