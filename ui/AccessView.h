#pragma once
// What the access window shows of one item, made before the window opens: the item's owner,
// group, DACL and label read once through the main window's descriptor reader into data of its
// own, then the access check's answer for each right of the item's kind at each integrity
// level, as texts.
#include "registry/KeyItem.h"
#include "registry/Registr2.h"
#include "security/DescriptorRead.h"
#include "security/EffectiveAccess.h"
#include "security/acl2.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The requester at an integrity level (the RID of its S-1-16 SID): the user who runs the
// program, with its groups and privileges, at that level.
using TRequesterSource = std::function<TRequester(DWORD Level)>;

// An integrity level of the window's columns and its caption.
struct TAccessLevel {
    DWORD Rid;
    const wchar_t* Caption;
};

// The columns, left to right.
inline constexpr TAccessLevel AccessLevels[] = {
    {SECURITY_MANDATORY_LOW_RID, L"Bas"},
    {SECURITY_MANDATORY_MEDIUM_RID, L"Moyen"},
    {SECURITY_MANDATORY_HIGH_RID, L"\u00c9lev\u00e9"},
    {SECURITY_MANDATORY_SYSTEM_RID, L"Syst\u00e8me"},
};

// One item as the window answers for it, read once into data of its own.
struct TAccessItem {
    std::wstring Name; // the path, or the key's full name
    TItemKind Kind = TItemKind::File;
    TDescriptorParts Parts; // owner, group, DACL and label, as far as each was read
    // Why the item could not be opened at all; empty when it was.
    std::wstring OpenFailure;
    // The parent folder of a file or folder, as far as it was read: its delete-child right may
    // let the item be deleted. None for a key, and for a root, which no folder holds.
    std::optional<TDescriptorParts> Parent;
};

// The file or folder at path and its parent folder, each read in one call through reader
// (owner, group, DACL and label). Nothing is raised for what cannot be read: the parts say
// which were, and why the others were not.
TAccessItem ReadFileAccessItem(TDescriptorReader& reader, const std::wstring& path);
// The same for a key, opened for its descriptor through registry as the registry view opens it
// (registry's current key changes).
TAccessItem ReadKeyAccessItem(TDescriptorReader& reader, TRegistryExt& registry,
                              const TKeyItem& key);

// What one right's answer says, the deciding entry's account named through lookup: brief in a
// cell ("accordé", "refusé : entrée 2 (Everyone)", "refusé : label (NW)", "indéterminé : ..."),
// whole in a tip (which entry granted too). Entries are counted from 1, as the DACL list shows
// them top to bottom.
std::wstring AnswerText(const TRightAnswer& answer, TAccount& lookup, bool whole);

// One row of the grid: the right's name, one cell per level of AccessLevels, and its tip (the
// right and every level's whole answer, one per line).
struct TAccessRow {
    std::wstring Right;
    std::vector<std::wstring> Cells;
    std::wstring Tip;
};

// Everything the window shows, as texts.
struct TAccessView {
    std::wstring Item;
    std::wstring Kind; // "Fichier", "Dossier", "Clé"
    std::wstring Owner;
    std::wstring Group;
    std::wstring Label;           // the effective label, the same at every level
    std::wstring Requester;       // the user the answers are for
    std::vector<TAccessRow> Rows; // one per right of the item's kind, lowest bit first
};

// Answers for the item at each level of AccessLevels, with the requester that requesters gives
// for it, and names accounts through lookup. Never raises for what the item holds: a
// descriptor the check cannot read, or a requester that cannot be had, makes undecided cells
// that say why.
TAccessView MakeAccessView(const TAccessItem& item, const TRequesterSource& requesters,
                           TAccount& lookup);
