#pragma once
// The fields that describe a descriptor's entries, and the record kind of show's and find's
// rows: an entry, or the owner or the primary group.
#include <windows.h>

#include "console/Records.h"
#include "security/AceText.h"
#include "security/EntryParts.h"

#include <optional>
#include <string>
#include <vector>

// The SDDL names of an entry's inheritance and audit flags that value holds.
TWords FlagWords(DWORD flags);
// The SDDL names of a label entry's policy that mask holds.
TWords PolicyWords(DWORD mask);

// A SID's string form; nothing for none.
TValue SidValue(PSID sid);
// An entry's mask; nothing for an entry too short to hold one.
TValue MaskValue(const TACESpec& entry);

// The bytes an entry holds past the fields that describe it (TACESpec::Tail), in upper-case
// hexadecimal; none when there are none.
std::optional<std::wstring> EntryData(const TACESpec& entry);

// One row of show or find: an entry of a part, or the owner or the group (no entry).
struct TEntryRow {
    const std::wstring& Item;
    bool ItemInLine;             // find's lines name their item; show's are all of one item
    const wchar_t* Part;         // "owner", "group", or the entry's part's Word
    const wchar_t* Caption;      // first in the text line: "Propriétaire", "DACL"
    PSID Sid;                    // the entry's or the holder's; may be none
    const std::wstring& Account; // as the row names it
    TACESpec* Entry;             // none for the owner and the group
    const TEntryCells* Cells;    // the entry's cells; none for the owner and the group
};

// item, part, type, account, sid, mask, flags, flagsRaw, rights, objectType,
// inheritedObjectType, data. The text line: the item where the verb names it, the caption, the
// account, then an entry's mask, flags and decoded text or a holder's SID, tab-separated.
extern const TRecordKind<TEntryRow> EntryRecords;
// The same fields from type on: an entry inside a record that names its item and part.
extern const TRecordKind<TEntryRow> EntryObjectRecords;

// The row of an entry of part.
TEntryRow EntryRowOf(const std::wstring& item, bool itemInLine, const TEntryPart& part,
                     TACESpec& entry, const TEntryCells& cells);
