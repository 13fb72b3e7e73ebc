#include "files/UFiles.h"

#include "files/SearchPattern.h"
#include "files/UProgress.h"

namespace {

bool IsDotOrDotDot(const wchar_t* name) noexcept
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) noexcept
{
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

} // namespace

std::wstring SearchPattern(const std::wstring& folder, const std::wstring& mask)
{
    std::wstring pattern;
    const size_t length = folder.size() + mask.size();
    pattern.reserve(length + 8);
    if (length >= MAX_PATH) {
        if (folder.size() >= 3 && folder[1] == L':' && folder[2] == L'\\') {
            pattern.append(L"\\\\?\\");
        }
        else if (StartsWith(folder, L"\\\\") && !StartsWith(folder, L"\\\\?\\") &&
                 !StartsWith(folder, L"\\\\.\\")) {
            // "\\server\share\..." becomes "\\?\UNC\server\share\...".
            pattern.append(L"\\\\?\\UNC");
            return pattern.append(folder, 1).append(mask);
        }
    }
    return pattern.append(folder).append(mask);
}

TInfoFile::TInfoFile() : kernel_(::LoadLibraryW(L"kernel32.dll"))
{
    if (kernel_) {
        // The detour through void* is how a looked-up address becomes a typed pointer.
        const FARPROC address = ::GetProcAddress(kernel_.get(), "GetLongPathNameW");
        getLongPathName_ = reinterpret_cast<TGetLongPathName>(reinterpret_cast<void*>(address));
    }
}

HMODULE TInfoFile::Kernel() const noexcept
{
    return kernel_.get();
}

TInfoFile::TGetLongPathName TInfoFile::LongPathFunction() const noexcept
{
    return getLongPathName_;
}

TFiles::TFiles(bool Silent)
{
    if (!Silent)
        progressForm_ = std::make_unique<TFormProgress>();
    infoFile_ = std::make_unique<TInfoFile>();
}

TFiles::~TFiles()
{
    infoFile_.reset();
    progressForm_.reset();
}

TFormProgress* TFiles::ProgressForm() const noexcept
{
    return progressForm_.get();
}

TInfoFile& TFiles::InfoFile() const noexcept
{
    return *infoFile_;
}

void TFiles::Walk(const std::wstring& MaskPath, bool Recursive, BYTE FolderOrder)
{
    AbortWalk = false;
    WalkFolder(MaskPath, Recursive, FolderOrder);
}

void TFiles::WalkFolder(const std::wstring& MaskPath, bool Recursive, BYTE FolderOrder)
{
    SkipFolder = false;
    if (AbortWalk || MaskPath.empty())
        return;

    const size_t cut = MaskPath.find_last_of(L"\\:");
    std::wstring folder;
    std::wstring mask;
    if (cut == std::wstring::npos) {
        mask = MaskPath;
    }
    else {
        folder.assign(MaskPath, 0, cut + 1);
        if (MaskPath[cut] == L':')
            folder.push_back(L'\\');
        mask.assign(MaskPath, cut + 1);
    }
    WalkLevel(folder, mask, Recursive, FolderOrder, true);
}

void TFiles::Notify(const std::wstring& Path, bool IsFile)
{
    if (OnEntry)
        OnEntry(*this, Path, IsFile, SkipFolder, AbortWalk);
    if (EntryProc)
        EntryProc(*this, Path, IsFile, SkipFolder, AbortWalk);
}

// One folder: folder is its path with a final "\" (empty for the current folder), and the
// subfolders of a level are walked as if WalkFolder had been called with their folder part
// and the same mask. A folder that is not entered is reported but never searched.
void TFiles::WalkLevel(const std::wstring& folder, const std::wstring& mask, bool recursive,
                       BYTE folderOrder, bool enter)
{
    SkipFolder = false;
    if (AbortWalk)
        return;

    const std::wstring ownPath(folder, 0, folder.empty() ? 0 : folder.size() - 1);
    if (folderOrder == 0)
        Notify(ownPath, false);
    if (SkipFolder || AbortWalk)
        return;

    if (enter) {
        // The search has no attribute filter: hidden, system and every other entry comes back.
        WIN32_FIND_DATAW found;
        unique_hfind search(::FindFirstFileW(SearchPattern(folder, mask).c_str(), &found));
        if (search) {
            std::wstring entry;
            do {
                if (IsDotOrDotDot(found.cFileName))
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (recursive) {
                        std::wstring child;
                        child.reserve(folder.size() + wcslen(found.cFileName) + 1);
                        child.append(folder).append(found.cFileName).push_back(L'\\');
                        WalkLevel(child, mask, recursive, folderOrder,
                                  (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
                        SkipFolder = false;
                    }
                    else if (folderOrder == 0 || folderOrder == 1) {
                        entry.assign(folder).append(found.cFileName);
                        Notify(entry, false);
                    }
                }
                else {
                    entry.assign(folder).append(found.cFileName);
                    Notify(entry, true);
                }
                if (SkipFolder || AbortWalk)
                    break;
            } while (::FindNextFileW(search.get(), &found));
        }
    }

    if (AbortWalk)
        return;
    if (folderOrder == 1)
        Notify(ownPath, false);
}
