#pragma once
// The label scan's work on one item that needs no window: reading the item's label part and
// forming its result line, and the table of hives that names keys in those lines. The main
// window's scan shows the status, pumps the queue and fills the memo around it; another
// program can scan with it alone.
#include <windows.h>

#include "security/AceText.h"
#include "security/acl2.h"

#include <optional>
#include <span>
#include <string>

// A predefined key: the caption of its root in the registry tree (empty for the hives the
// tree does not show) and its abbreviation in the scan's lines.
struct THive {
    HKEY Key;
    const wchar_t* Caption;
    const wchar_t* Abbreviation;
};

// Every hive the lines may name; the tree's roots first, in the tree's order.
std::span<const THive> Hives() noexcept;

// Abbreviation of a predefined key in the label scan's lines ("HK??" for any other value).
std::wstring HiveAbbreviation(HKEY hive);
// The predefined key whose root caption is caption, case included; nullptr for any other.
HKEY HiveOfCaption(const std::wstring& caption) noexcept;
// A key's full name as the label scan's lines write it: the hive's abbreviation, the path
// and a closing "\" ("HKCU\Software\X\"; a hive alone: "HKCU\").
std::wstring KeyFullName(HKEY hive, std::wstring keyPath);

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
