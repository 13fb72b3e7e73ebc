#pragma once
// The walk over items that needs no window, and the label check it makes for the label scan:
// reading an item's label part and forming its result line, walking a key and its subkeys.
// The main window's scan shows the status, pumps the queue and fills the memo around it; the
// console program writes the lines out, and its search makes a check of its own.
#include <windows.h>

#include "registry/Hives.h"
#include "registry/KeyNames.h"
#include "registry/Registr2.h"
#include "security/AceText.h"
#include "security/acl2.h"

#include <functional>
#include <optional>
#include <string>

// The mask that the folder scan walks: the selected path followed by "\*.*", always (a
// drive's root "C:\" gives "C:\\*.*", which the system reads as "C:\*.*").
std::wstring FolderScanMask(const std::wstring& path);

// An item's path as the walk of FolderScanMask gives it, with each name once behind a single
// "\": below a drive's root the walk joins "C:\\big" (the window's lines keep it so), where a
// scan started at "C:\big" gives "C:\big". A share's leading "\\" stays.
std::wstring SingleSeparators(std::wstring path);

// What of an item could not be done: opening it (a key), reading its label part, listing what
// is below it, or reading its DACL or its SACL (a search reads them), or its owner and group
// (an access answer reads them).
enum class TSkipWhat { Open, Label, Listing, Dacl, Sacl, Owner };
// "open", "label", "listing", "dacl", "sacl", "owner": the word a report of skipped items gives
// each.
const wchar_t* SkipWhatName(TSkipWhat what) noexcept;

// What a scan reaches.
enum class TItemKind { Folder, File, Key };
// "folder", "file", "key".
const wchar_t* ItemKindName(TItemKind kind) noexcept;

// A labelled item: its name as its line gives it, and the first entry of its label part.
struct TLabelFound {
    std::wstring Item; // a path, or a key's full name as KeyFullName writes it
    TItemKind Kind;
    std::wstring Account; // the first entry's account, as the line names it
    TACESpec& Entry;      // the first entry, valid during the report only

    // "item;account", the line of the window's list.
    std::wstring Line() const { return Item + L";" + Account; }
};

// What the scan does with an item it reaches; the label scan reads its label part, a search
// other parts too.
// Loads the part set on a reader: 0, or the code of a read that the system refused (the
// reader then holds no entry). Any other failure raises.
using TLoad = std::function<DWORD()>;

class TItemCheck {
  public:
    virtual ~TItemCheck() = default;
    // Reads what it needs of the item through reader, load reading the part set on reader;
    // name makes the item's name (a path, a key's full name), which most items never need.
    // Before each read it sets step to what a failure of that read means; what the reader
    // raises passes on. Returns 0, or the code of a read that the system refused, which ends
    // the check and which the caller reports as step says.
    virtual DWORD Check(TACLSpec& reader, const TLoad& load, TItemKind kind,
                        const std::function<std::wstring()>& name, TSkipWhat& step) = 0;
    // What the keys are opened for: listing (the label part reads through any handle), or
    // their descriptor, with the right to the SACL where the security privilege allows it,
    // which a search that reads SACLs needs (each such open may be audited).
    virtual TKeyUse KeyUse() const noexcept { return TKeyUse::List; }
};

// What a walk reports as it goes.
class TWalkEvents {
  public:
    virtual ~TWalkEvents() = default;
    // The scan is at an item, before reading it (a folder's or file's path; a key's path
    // below its hive as ShownKeyName writes it, "\A\B\"). False stops the scan there: no
    // further item is read.
    virtual bool Examine(const std::wstring& item) = 0;
    // A labelled item.
    virtual void Found(const TLabelFound& found) = 0;
    // An item that could not be examined (a folder's path, a key's full name), what of it
    // failed and why; the scan goes on without it, and a key that does not open or whose
    // label cannot be read without its subkeys. A key whose subkeys could not all be listed is
    // reported too, and the scan goes on with those that were. The reason's message is made
    // only when read: most failures of a scan are read by nobody.
    virtual void Skipped(const std::wstring& item, TSkipWhat what, const Exception& reason) = 0;
};

// The check of the label scan: an item whose label part holds an entry is reported, unless
// only explicit labels are asked for and its first entry is inherited.
class TLabelCheck final : public TItemCheck {
  public:
    TLabelCheck(TAccountNames& names, TWalkEvents& events, bool explicitOnly) noexcept
        : names_(names), events_(events), explicitOnly_(explicitOnly)
    {
    }
    DWORD Check(TACLSpec& reader, const TLoad& load, TItemKind kind,
                const std::function<std::wstring()>& name, TSkipWhat& step) override;

  private:
    TAccountNames& names_;
    TWalkEvents& events_;
    bool explicitOnly_;
};

// The walk over folders, files and keys through the given readers, making the check it is
// given at each item: the folder walker hands it each entry, and it walks keys itself. A
// reader that is null yields no check and no skipped item.
class TItemWalk {
  public:
    // withFiles: files are checked too, not only examined.
    TItemWalk(TFileACLSpec* files, TRegACLSpec* keys, TRegistryExt* registry, TItemCheck& check,
              TWalkEvents& events, bool withFiles = false) noexcept
        : files_(files), keys_(keys), registry_(registry), check_(check), events_(events),
          withFiles_(withFiles)
    {
    }
    TItemWalk(const TItemWalk&) = delete;
    TItemWalk& operator=(const TItemWalk&) = delete;

    // One entry the folder walker reports: a folder (and with files, a file) is checked; any
    // other file is only examined. Stopping sets abortWalk.
    void FolderEntry(const std::wstring& path, bool isFile, bool& abortWalk);
    // The key at keyPath (the registry's own names) below hive and every key below it, depth
    // first, subkeys in the order the registry enumerates them. False when the walk was
    // stopped. startOpen: the registry object's current key is that key, opened for the
    // check's KeyUse() by a caller that had to know whether it opens; it is not opened again.
    bool Keys(HKEY hive, std::wstring keyPath, bool startOpen = false);

  private:
    // The key at keyPath and those below it; parent: the open key that lists it, from which it
    // is opened by its name (null for the start: the current key when startOpen, otherwise
    // opened by its path).
    bool KeysBelow(HKEY hive, std::wstring keyPath, HKEY parent, bool startOpen = false);

    TFileACLSpec* files_;
    TRegACLSpec* keys_;
    TRegistryExt* registry_;
    TItemCheck& check_;
    TWalkEvents& events_;
    bool withFiles_;
};
