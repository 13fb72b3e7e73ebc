#pragma once
// The tests' one scratch folder: a folder of the test's own below the temporary folder,
// emptied of a failed run's leftovers when made and removed with its content afterwards,
// also past the classic path limit.
#include <windows.h>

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

// Removes a folder and everything below it. A path in the "\\?\" form reaches what lies past
// the classic limit; links are removed, not followed.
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
                ::RemoveDirectoryW(child.c_str());
            else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}

// Removes the folder at a full path and everything below it, also past the classic limit.
inline void RemoveFolderTree(const std::wstring& path)
{
    RemoveTree(L"\\\\?\\" + path);
}

class ScratchFolder {
  public:
    // name, the process and a count make the folder's name: each object has a fresh one.
    explicit ScratchFolder(const std::wstring& name)
        : path_(TempFolder() + L"\\" + name + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                L"-" + std::to_wstring(++made_))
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
        const HANDLE file = ::CreateFileW(PathOf(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, attributes, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        ::CloseHandle(file);
        return true;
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
    static inline int made_ = 0;
};

} // namespace testsupport
