#pragma once
// What a result line of the label scan names, read back from its text ("item;account"), so
// that a double click on the line can go to its item. No windows.
#include <windows.h>

#include "common/ItemKind.h"
#include "registry/KeyItem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The item of a result line, split into the names that a tree is walked down by.
struct TResultItem {
    TItemKind Kind = TItemKind::Folder; // a folder or a key
    // A folder: its drive's root ("C:\") or its share ("\\server\share"); the folders below
    // it in Names.
    std::wstring Root;
    // A key: its hive and its path below it; the keys below the hive in Names, each the
    // registry's own name (a NUL that the line writes "`0" is a NUL here).
    TKeyItem Key;
    std::vector<std::wstring> Names; // from the top down, none for a root or a hive
    // The whole item as messages name it: "C:\a\b", "\\server\share\a", "HKCU\a\b\".
    std::wstring Text;
};

// The item of a line: what stands before the line's last ";" (a folder's name may hold one),
// when that is a key (a hive abbreviation of Hives(), case ignored, then "\") or an absolute
// folder path (a drive letter and ":\", or "\\server\share"; the "\\?\" form too). The doubled
// "\" after a drive's colon, which the walk writes below a drive's root ("C:\\Windows"),
// counts as one. Nothing for any other line, and for a path with an empty name inside. A key's
// names are read back by KeyNameOfShown, whose Exception a malformed escape raises.
std::optional<TResultItem> ResultItemOf(std::wstring_view line);
