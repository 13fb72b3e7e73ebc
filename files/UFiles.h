#pragma once
// Folder walking: reports every file and folder of a tree to a callback as the search meets it.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/Owned.h"

class TFiles;
class TFormProgress;

using TEntryEvent = std::function<void(TFiles& Sender, const std::wstring& Path, bool IsFile,
                                       bool& SkipFolder, bool& AbortWalk)>;
using TEntryProc = void (*)(TFiles& Sender, const std::wstring& Path, bool IsFile, bool& SkipFolder,
                            bool& AbortWalk);
using TUnlistedEvent = std::function<void(TFiles& Sender, const std::wstring& Folder, DWORD Error)>;

// A progress window as its maker hands it to a walker, with the function that frees it: the
// walker knows the window by name only, so that a program which never shows one links none.
using TProgressFormOwner = std::unique_ptr<TFormProgress, void (*)(TFormProgress*)>;
using TProgressFormMaker = TProgressFormOwner (*)();

// Sets what makes the progress window of every walker that is not silent; the progress
// window's own unit sets it (UseProgressForms in files/UProgress.h). Until then, or with
// nullptr, such a walker has none, as a silent one.
void SetProgressFormMaker(TProgressFormMaker maker) noexcept;

// File-information record that every walker owns. No walk reads or fills it; it keeps
// kernel32 loaded and the address of its long-path function for its owner's lifetime.
class TInfoFile {
  public:
    using TGetLongPathName = DWORD(WINAPI*)(LPCWSTR shortPath, LPWSTR longPath, DWORD size);

    TInfoFile();
    TInfoFile(const TInfoFile&) = delete;
    TInfoFile& operator=(const TInfoFile&) = delete;

    std::wstring FileName;
    std::wstring DisplayName;
    std::wstring TypeName;
    std::wstring LongName;
    HICON Icon = nullptr;
    DWORD Attributes = 0;
    ULONGLONG Size = 0;
    FILETIME LastWrite{};
    BYTE Kind = 0;
    BYTE State = 0;

    HMODULE Kernel() const noexcept;                    // nullptr when kernel32 did not load
    TGetLongPathName LongPathFunction() const noexcept; // nullptr when missing

  private:
    unique_hmodule kernel_;
    TGetLongPathName getLongPathName_ = nullptr;
};

// Walks a folder, and optionally everything below it, reporting each entry to OnEntry and
// then EntryProc with the walker's two flags by reference: SkipFolder ends the listing of the
// folder being listed, AbortWalk ends the whole walk.
//
// Paths are reported in their ordinary form, as they were joined; each folder is searched
// through the "\\?\" form of its path (SystemPath), so that a name with a closing dot or
// space, or a device's name, is listed and walked below as itself.
// The walk keeps its open searches on a stack of its own, so a tree of any depth that the
// system can hold is walked on a small thread stack. A link to another place (junction,
// symbolic link, mount point) is reported but not entered, so a link to an ancestor cannot
// make the walk run forever; other reparse points are entered (EntersFolder). A folder that
// cannot be searched counts as empty, and OnUnlisted tells which and why. An exception from a
// callback leaves the walk, every open search closed.
class TFiles {
  public:
    explicit TFiles(bool Silent);
    virtual ~TFiles();
    TFiles(const TFiles&) = delete;
    TFiles& operator=(const TFiles&) = delete;

    bool SkipFolder = false;
    bool AbortWalk = false;
    // Each folder's entries in the order of CompareNames (common/Names.h), the same on any file
    // system, instead of the order its search gives: each folder is listed whole before its
    // first entry is reported (a listing that fails part way is reported first too), and its
    // names are held while the walk is below it.
    bool Sorted = false;
    TEntryEvent OnEntry;
    TEntryProc EntryProc = nullptr;
    // A folder whose search failed, at its start or part way, for another reason than having
    // no more entries that match (ERROR_FILE_NOT_FOUND, ERROR_NO_MORE_FILES): its path as
    // OnEntry reports it, and the system's error code. The walk goes on after it.
    TUnlistedEvent OnUnlisted;

    // MaskPath is a folder path followed by a file mask, e.g. "C:\data\*.*". FolderOrder 0
    // reports each folder before its contents, 1 after them, any other value never.
    // Clears AbortWalk, then walks.
    void Walk(const std::wstring& MaskPath, bool Recursive, BYTE FolderOrder);

    // Walks one folder without clearing AbortWalk. MaskPath splits at its last "\" or ":"
    // into the folder and the mask; with neither, the mask applies to the current folder,
    // entries are reported by name alone and the folder's own path is empty.
    void WalkFolder(const std::wstring& MaskPath, bool Recursive, BYTE FolderOrder);

    // Reports one entry: OnEntry, then EntryProc, with no test of the flags in between.
    void Notify(const std::wstring& Path, bool IsFile);

    // The hidden progress window that a walker which is not silent owns; nullptr when silent
    // or when the program set no maker (SetProgressFormMaker).
    TFormProgress* ProgressForm() const;
    TInfoFile& InfoFile() const noexcept;

  private:
    void WalkTree(std::wstring folder, const std::wstring& mask, bool recursive, BYTE folderOrder);

    bool silent_;
    mutable TProgressFormOwner progressForm_{nullptr, nullptr};
    std::unique_ptr<TInfoFile> infoFile_;
};
