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
#include <vector>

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

// An item the walk reaches, by its kind and its true name; each view writes the name its own
// way (the window's lines, the console's notation).
struct TWalkItem {
    TItemKind Kind = TItemKind::Folder;
    // A folder's or file's path as the folder walker joins it; a key's path below Hive, the
    // registry's own names (a NUL as a NUL) with a closing "\" ("\A\B\", "\" for the hive).
    std::wstring Path;
    HKEY Hive = nullptr; // keys only
};

// The item as the window's lines name it: a path as the walker joins it, a key's full name as
// KeyFullName writes it ("HKCU\A\B\").
std::wstring ShownItem(const TWalkItem& item);

// A labelled item and the first entry of its label part.
struct TLabelFound {
    const TWalkItem& Item;
    std::wstring Account; // the first entry's account, as the line names it
    TACESpec& Entry;      // the first entry, valid during the report only

    // "item;account", the line of the window's list.
    std::wstring Line() const { return ShownItem(Item) + L";" + Account; }
};

// What the scan does with an item it reaches; the label scan reads its label part, a search
// other parts too.
// Loads a part of the item's descriptor (4, 8 or 16) into the reader: 0, or the code of a read
// that the system refused (the reader then holds no entry). Any other failure raises. The
// first load fetches every part the check names in one call where the system gives them
// together, and the others are decoded from that block; after a refusal of the whole, each
// part is fetched alone, so that a refused part never hides the others.
using TLoad = std::function<DWORD(BYTE part)>;

class TItemCheck {
  public:
    virtual ~TItemCheck() = default;
    // The parts of the descriptor the check reads (SECURITY_INFORMATION bits).
    virtual SECURITY_INFORMATION Parts() const noexcept = 0;
    // Reads what it needs of the item through reader, load reading a part into it. Before
    // each read it sets step to what a failure of that read means; what the reader raises
    // passes on. Returns 0, or the code of a read that the system refused, which ends the
    // check and which the caller reports as step says.
    virtual DWORD Check(TACLSpec& reader, const TLoad& load, const TWalkItem& item,
                        TSkipWhat& step) = 0;
    // What the keys are opened for: listing (the label part reads through any handle), or
    // their descriptor, with the right to the SACL where the security privilege allows it,
    // which a search that reads SACLs needs (each such open may be audited).
    virtual TKeyUse KeyUse() const noexcept { return TKeyUse::List; }
};

// What a walk reports as it goes.
class TWalkEvents {
  public:
    virtual ~TWalkEvents() = default;
    // The scan is at an item, before reading it. False stops the scan there: no further item
    // is read.
    virtual bool Examine(const TWalkItem& item) = 0;
    // A labelled item.
    virtual void Found(const TLabelFound& found) = 0;
    // An item that could not be examined, what of it failed and why; the scan goes on without
    // it, and a key that does not open or whose label cannot be read without its subkeys. A
    // key whose subkeys could not all be listed is reported too, and the scan goes on with
    // those that were. The reason's message is made only when read: most failures of a scan
    // are read by nobody.
    virtual void Skipped(const TWalkItem& item, TSkipWhat what, const Exception& reason) = 0;
};

// The check of the label scan: an item whose label part holds an entry is reported, unless
// only explicit labels are asked for and its first entry is inherited.
class TLabelCheck final : public TItemCheck {
  public:
    TLabelCheck(TAccountNames& names, TWalkEvents& events, bool explicitOnly) noexcept
        : names_(names), events_(events), explicitOnly_(explicitOnly)
    {
    }
    SECURITY_INFORMATION Parts() const noexcept override { return LABEL_SECURITY_INFORMATION; }
    DWORD Check(TACLSpec& reader, const TLoad& load, const TWalkItem& item,
                TSkipWhat& step) override;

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
    // withFiles: files are checked too, not only examined. sorted: each key's subkeys in the
    // order of CompareNames (common/Names.h), not the registry's (the folder walker that
    // hands the walk its entries has its own Sorted).
    TItemWalk(TFileACLSpec* files, TRegACLSpec* keys, TRegistryExt* registry, TItemCheck& check,
              TWalkEvents& events, bool withFiles = false, bool sorted = false) noexcept
        : files_(files), keys_(keys), registry_(registry), check_(check), events_(events),
          withFiles_(withFiles), sorted_(sorted)
    {
    }
    TItemWalk(const TItemWalk&) = delete;
    TItemWalk& operator=(const TItemWalk&) = delete;

    // One entry the folder walker reports: a folder (and with files, a file) is checked; any
    // other file is only examined. Stopping sets abortWalk.
    void FolderEntry(const std::wstring& path, bool isFile, bool& abortWalk);
    // The key at keyPath (the registry's own names) below hive and every key below it, depth
    // first, subkeys in the order the registry enumerates them unless sorted. False when the walk
    // was stopped. startOpen: the registry object's current key is that key, opened for the check's
    // KeyUse() by a caller that had to know whether it opens; it is not opened again.
    bool Keys(HKEY hive, std::wstring keyPath, bool startOpen = false);

  private:
    // The key at item.Path and those below it; parent: the open key that lists it, from which
    // it is opened by name, its last name (null for the start: the current key when startOpen,
    // otherwise opened by its path).
    bool KeysBelow(const TWalkItem& item, HKEY parent, const std::wstring& name, bool startOpen);
    // Makes the check at the item, each part read through reader by fetch (the reader's load
    // of the part set on it), and returns the code of a refusal.
    DWORD CheckItem(TACLSpec& reader, const std::function<DWORD()>& fetch, const TWalkItem& item,
                    TSkipWhat& step);

    TFileACLSpec* files_;
    TRegACLSpec* keys_;
    TRegistryExt* registry_;
    TItemCheck& check_;
    TWalkEvents& events_;
    bool withFiles_;
    bool sorted_;
    std::vector<BYTE> block_; // the parts fetched together, kept for the next item's fetch
};
