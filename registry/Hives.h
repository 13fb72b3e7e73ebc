#pragma once
// The predefined keys by name: the registry tree's roots, the abbreviations of the label
// scan's lines and the hive names a person types.
#include <windows.h>

#include "registry/KeyItem.h"

#include <optional>

#include <span>
#include <string>
#include <string_view>

// A predefined key: its full name, which is the caption of its root in the registry tree when
// the tree shows it, and its abbreviation in the scan's lines.
struct THive {
    HKEY Key;
    const wchar_t* Name;
    const wchar_t* Abbreviation;
    bool InTree;
};

// Every hive the lines may name; the tree's roots first, in the tree's order.
std::span<const THive> Hives() noexcept;

// Abbreviation of a predefined key in the label scan's lines ("HK??" for any other value).
std::wstring HiveAbbreviation(HKEY hive);
// The predefined key whose root caption is caption, case included; nullptr for any other.
HKEY HiveOfCaption(const std::wstring& caption) noexcept;
// The predefined key of the table named by its full name or its abbreviation, case ignored
// ("HKEY_CURRENT_USER", "hkcu"); nullptr for any other name.
HKEY HiveOfName(std::wstring_view name) noexcept;
// A key's full name as the label scan's lines and every message write it: the hive's
// abbreviation, the path as ShownKeyName writes it (a NUL as "`0") and a closing "\"
// ("HKCU\Software\X\"; a hive alone: "HKCU\").
std::wstring KeyFullName(HKEY hive, std::wstring keyPath);

// The key that a text names: a hive of Hives() by its full name or its abbreviation (case
// ignored), then nothing or "\\" and the path below it, written as ShownKeyName writes names (a
// NUL as "`0", a backtick as "``"). None when it names no hive. A malformed escape in the path
// raises Exception, saying why.
std::optional<TKeyItem> KeyOfName(std::wstring_view text);
