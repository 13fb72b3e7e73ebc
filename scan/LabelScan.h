#pragma once
// The label scan's work that needs no window: reading an item's label part and forming its
// result line, walking a key and its subkeys. The main window's scan shows the status, pumps
// the queue and fills the memo around it; the console program writes the lines out.
#include <windows.h>

#include "registry/Hives.h"
#include "registry/KeyNames.h"
#include "registry/Registr2.h"
#include "security/AceText.h"
#include "security/acl2.h"

#include <optional>
#include <string>

// The mask that the folder scan walks: the selected path followed by "\*.*", always (a
// drive's root "C:\" gives "C:\\*.*", which the system reads as "C:\*.*").
std::wstring FolderScanMask(const std::wstring& path);

// The line of a folder whose label part holds an entry: its path, ";" and the account of
// its first label entry; nothing when the part holds none. What the reader raises passes on.
std::optional<std::wstring> FolderLabelLine(TFileACLSpec& reader, const std::wstring& path,
                                            TAccountNames& names);
// The same for the open key at keyPath below hive, named by KeyFullName.
std::optional<std::wstring> KeyLabelLine(TRegACLSpec& reader, HKEY key, HKEY hive,
                                         const std::wstring& keyPath, TAccountNames& names);

// What of an item could not be done: opening it (a key), reading its label part, or listing
// what is below it.
enum class TSkipWhat { Open, Label, Listing };
// "open", "label", "listing": the word a report of skipped items gives each.
const wchar_t* SkipWhatName(TSkipWhat what) noexcept;

// What a label scan reports as it goes.
class TLabelScanEvents {
  public:
    virtual ~TLabelScanEvents() = default;
    // The scan is at an item, before reading it (a folder's or file's path; a key's path
    // below its hive as ShownKeyName writes it, "\A\B\"). False stops the scan there: no
    // further item is read.
    virtual bool Examine(const std::wstring& item) = 0;
    // The line of a labelled item.
    virtual void Line(const std::wstring& line) = 0;
    // An item that could not be examined (a folder's path, a key's full name), what of it
    // failed and why; the scan goes on without it, and a key that does not open or whose
    // label cannot be read without its subkeys. A key whose subkeys could not all be listed is
    // reported too, and the scan goes on with those that were. The reason's message is made
    // only when read: most failures of a scan are read by nobody.
    virtual void Skipped(const std::wstring& item, TSkipWhat what, const Exception& reason) = 0;
};

// The label scan through the given readers: the walker hands it each entry, and it walks
// keys itself. A reader that is null yields no line and no skipped item.
class TLabelScan {
  public:
    TLabelScan(TFileACLSpec* files, TRegACLSpec* keys, TRegistryExt* registry, TAccountNames& names,
               TLabelScanEvents& events) noexcept
        : files_(files), keys_(keys), registry_(registry), names_(names), events_(events)
    {
    }

    // One entry the folder walker reports: a folder's line when its label part holds an
    // entry. A file is only examined. Stopping sets abortWalk.
    void FolderEntry(const std::wstring& path, bool isFile, bool& abortWalk);
    // The key at keyPath (the registry's own names) below hive and every key below it, depth
    // first, subkeys in the order the registry enumerates them. False when the scan was
    // stopped.
    bool Keys(HKEY hive, std::wstring keyPath);

  private:
    TFileACLSpec* files_;
    TRegACLSpec* keys_;
    TRegistryExt* registry_;
    TAccountNames& names_;
    TLabelScanEvents& events_;
};
