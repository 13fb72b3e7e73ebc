#include "files/UFiles.h"

#include "files/FolderLinks.h"
#include "common/LongPath.h"
#include "common/Names.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <vector>

namespace {

std::atomic<TProgressFormMaker> progressFormMaker{nullptr};

bool IsDotOrDotDot(const wchar_t* name) noexcept
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// An entry of a folder listed whole, as the search gave it.
struct ListedEntry {
    std::wstring name;
    DWORD attributes;
    DWORD reserved0;
};

// One folder being listed: the length of its path (with its final "\") in the walk's path,
// and its open search, or its entries listed whole and the place of the next one.
struct Listing {
    size_t folderLength;
    unique_hfind search;
    std::vector<ListedEntry> entries = {};
    size_t next = 0;
};

// Puts a listed entry where the search puts the one it finds.
void Place(const ListedEntry& entry, WIN32_FIND_DATAW& found) noexcept
{
    const size_t length = std::min(entry.name.size(), std::size(found.cFileName) - 1);
    std::wmemcpy(found.cFileName, entry.name.data(), length);
    found.cFileName[length] = L'\0';
    found.dwFileAttributes = entry.attributes;
    found.dwReserved0 = entry.reserved0;
}

} // namespace

void SetProgressFormMaker(TProgressFormMaker maker) noexcept
{
    progressFormMaker.store(maker);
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

TFiles::TFiles(bool Silent) : silent_(Silent)
{
    infoFile_ = std::make_unique<TInfoFile>();
}

TFiles::~TFiles()
{
    infoFile_.reset();
    progressForm_.reset();
}

TFormProgress* TFiles::ProgressForm() const
{
    // Made when first asked for: the walk never shows it, and making a window costs each
    // folder scan tens of milliseconds.
    if (!silent_ && !progressForm_)
        if (const TProgressFormMaker maker = progressFormMaker.load())
            progressForm_ = maker();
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
    WalkTree(std::move(folder), mask, Recursive, FolderOrder);
}

void TFiles::Notify(const std::wstring& Path, bool IsFile)
{
    if (OnEntry)
        OnEntry(*this, Path, IsFile, SkipFolder, AbortWalk);
    if (EntryProc)
        EntryProc(*this, Path, IsFile, SkipFolder, AbortWalk);
}

// Walks the folder whose path (with a final "\", empty for the current folder) is folder, in
// the order of a depth-first recursion: each subfolder is walked where the search meets it,
// as if WalkFolder had been called with its folder part and the same mask. Instead of
// recursing, the open searches stay on a stack of listings and folder grows and shrinks with
// the walk, so neither the thread's stack nor the memory held per level grows with the depth.
void TFiles::WalkTree(std::wstring folder, const std::wstring& mask, bool recursive,
                      BYTE folderOrder)
{
    std::vector<Listing> listings; // the innermost folder last
    std::wstring entry;
    WIN32_FIND_DATAW found;

    const auto folderPath = [&]() -> const std::wstring& {
        return entry.assign(folder, 0, folder.empty() ? 0 : folder.size() - 1);
    };
    const auto reportFolder = [&] { Notify(folderPath(), false); };
    // The search of the folder at the end of folder failed with the thread's last error.
    const auto reportUnlisted = [&] {
        const DWORD error = ::GetLastError();
        if (OnUnlisted && error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
            OnUnlisted(*this, folderPath(), error);
    };
    const auto nextEntry = [&] {
        Listing& listing = listings.back();
        if (!listing.search) {
            if (listing.next == listing.entries.size())
                return false;
            Place(listing.entries[listing.next++], found);
            return true;
        }
        if (::FindNextFileW(listing.search.get(), &found))
            return true;
        reportUnlisted();
        return false;
    };
    // The folder's entries read whole from its open search, sorted: false when it has none.
    // A search that fails part way is reported before any of them.
    const auto listWhole = [&](unique_hfind search) {
        Listing listing{folder.size(), unique_hfind()};
        do {
            if (!IsDotOrDotDot(found.cFileName))
                listing.entries.push_back(
                    {found.cFileName, found.dwFileAttributes, found.dwReserved0});
        } while (::FindNextFileW(search.get(), &found));
        reportUnlisted();
        search.reset();
        std::sort(listing.entries.begin(), listing.entries.end(),
                  [](const ListedEntry& a, const ListedEntry& b) {
                      return CompareNames(a.name, b.name) < 0;
                  });
        if (listing.entries.empty())
            return false;
        Place(listing.entries[listing.next++], found);
        listings.push_back(std::move(listing));
        return true;
    };
    const auto reportEntry = [&](bool isFile) {
        entry.assign(folder).append(found.cFileName);
        Notify(entry, isFile);
    };
    const auto backToParent = [&] {
        folder.resize(listings.empty() ? 0 : listings.back().folderLength);
    };
    // Ends the folder at the end of folder, whose search is closed: the report after its
    // contents, then back to the parent.
    const auto endFolder = [&] {
        if (!AbortWalk && folderOrder == 1)
            reportFolder();
        backToParent();
    };
    // Begins the folder at the end of folder. True when its listing is open and its first
    // entry is in found; otherwise the folder is over.
    const auto beginFolder = [&](bool enter) {
        SkipFolder = false;
        if (!AbortWalk && folderOrder == 0)
            reportFolder();
        if (SkipFolder || AbortWalk) {
            backToParent();
            return false;
        }
        if (enter) {
            // The search has no attribute filter: hidden, system and every other entry comes back.
            // The walk needs no short names, whose making costs the system time per entry, and
            // takes the entries in large batches.
            unique_hfind search(::FindFirstFileExW(SystemPath(folder, mask).c_str(),
                                                   FindExInfoBasic, &found, FindExSearchNameMatch,
                                                   nullptr, FIND_FIRST_EX_LARGE_FETCH));
            if (search && Sorted) {
                if (listWhole(std::move(search)))
                    return true;
            }
            else if (search) {
                listings.push_back({folder.size(), std::move(search)});
                return true;
            }
            else {
                reportUnlisted();
            }
        }
        endFolder();
        return false;
    };

    if (!beginFolder(true))
        return;
    for (;;) {
        bool endListing = false;
        if (!IsDotOrDotDot(found.cFileName)) {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (recursive) {
                    folder.append(found.cFileName).push_back(L'\\');
                    if (beginFolder(EntersFolder(found.dwFileAttributes, found.dwReserved0)))
                        continue;
                    SkipFolder = false;
                }
                else if (folderOrder == 0 || folderOrder == 1) {
                    reportEntry(false);
                }
            }
            else {
                reportEntry(true);
            }
            endListing = SkipFolder || AbortWalk;
        }
        // A listing that ends hands the walk back to its parent's, right after the subfolder.
        while (endListing || !nextEntry()) {
            listings.pop_back();
            endFolder();
            if (listings.empty())
                return;
            SkipFolder = false;
            endListing = AbortWalk;
        }
    }
}
