#pragma once
// The shell's desktop namespace as the shell tree needs it: the desktop, the children of an
// item in the order the shell gives them, paths and the system's small icons. No windows.
// The calling thread must have initialised COM, apartment threaded.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include "common/Owned.h"

#include <string>
#include <vector>

namespace owned {

inline void FreeTaskMemory(PIDLIST_ABSOLUTE p) noexcept
{
    ::CoTaskMemFree(p);
}

} // namespace owned

// An absolute item id list, allocated by the shell with the COM task allocator.
using unique_pidl = owned::Unique<owned::NullTraits<PIDLIST_ABSOLUTE, owned::FreeTaskMemory>>;

// One item of the desktop namespace, with what the tree shows of it.
struct ShellItem {
    unique_pidl Pidl;           // absolute; empty (not null) for the desktop itself
    std::wstring DisplayName;   // SHGDN_NORMAL name shown in the tree
    std::wstring ParsingName;   // SHGDN_FORPARSING name ("::{...}" for virtual items)
    bool IsFolder = false;      // the item can be opened: its children can be listed
    bool HasSubFolders = false; // the shell says it holds folders (says nothing of files)
    int IconIndex = -1;         // in SystemSmallImageList(); -1 when the shell gives none
    int OpenIconIndex = -1;     // the same for the expanded item
};

// Whether a function that describes items looks up their icons. Each lookup is a slow call
// (the process's first one builds the system's image list), so a caller that shows icons
// later, or never, leaves them out: IconIndex and OpenIconIndex then stay -1.
enum class IconLookup { Now, Later };

// The icons of one item, as ShellItem holds them.
struct ItemIcons {
    int Icon = -1;
    int OpenIcon = -1;
};

// The icons of the item that pidl names; only a folder has an open icon of its own (a
// non-folder's is its icon). Thread-safe; the calling thread must have initialised COM.
ItemIcons IconsOf(PCIDLIST_ABSOLUTE pidl, bool isFolder);

// The root of the namespace.
ShellItem DesktopItem(IconLookup icons = IconLookup::Now);

// Folders, non-folders and hidden items of parent, sorted as the shell sorts them (the
// parent folder's own comparison). Empty for an item that is no folder. Raises Exception
// (EFileAccess for a Win32 failure) when the shell cannot list the folder.
std::vector<ShellItem> ChildrenOf(const ShellItem& parent, IconLookup icons = IconLookup::Now);

// The path that the window hands to the file reader: the parsing name; the display name
// when the parsing name begins with "::{" (items outside the file system); empty for
// nullptr (nothing selected).
std::wstring PathOf(const ShellItem* item);

// The system's image list of small icons. Shared by every process; never destroy it.
HIMAGELIST SystemSmallImageList();

// The item that a parsing name names: a file-system path or a "::{...}" name. Raises
// Exception (EFileAccess for a Win32 failure) when the shell cannot parse it.
ShellItem ItemFromPath(const std::wstring& path, IconLookup icons = IconLookup::Now);

// The items above item, from the desktop down to item's parent; empty for the desktop. A
// tree finds item by expanding them in this order, each among its predecessor's children.
std::vector<ShellItem> AncestorsOf(const ShellItem& item, IconLookup icons = IconLookup::Now);

// Whether the two items are the same item of the namespace, however their ids were made
// (listed, parsed from a path).
bool SameItem(const ShellItem& a, const ShellItem& b);
