/*
 * Turns the shell's folder objects and id lists into ShellItem values and finds their small icons
 * in the system's image list. Single items and the children of a folder both end in Describe,
 * which asks the parent folder for names and attributes and looks up icons only when told to.
 * Failed calls mostly become exceptions through CheckHr, while a failed icon lookup gives -1. The
 * calling thread needs COM initialised.
 */
#include "toolkit/shell/ShellNamespace.h"

#include "common/SysError.h"

#include <shlwapi.h>

#include <algorithm>
#include <new>
#include <utility>

namespace {

template <typename I> void ReleaseInterface(I* p) noexcept
{
    p->Release();
}

template <typename I> using unique_com = owned::Unique<owned::NullTraits<I*, ReleaseInterface<I>>>;

// The enumerator allocates each child id with the COM task allocator and leaves it to the caller
// to free.
void FreeChildId(PITEMID_CHILD p) noexcept
{
    ::CoTaskMemFree(p);
}
void FreeTaskString(LPWSTR p) noexcept
{
    ::CoTaskMemFree(p);
}

using unique_child_pidl = owned::Unique<owned::NullTraits<PITEMID_CHILD, FreeChildId>>;
using unique_task_string = owned::Unique<owned::NullTraits<LPWSTR, FreeTaskString>>;

// Success codes other than S_OK pass too; ChildrenOf relies on that to handle S_FALSE itself.
void CheckHr(HRESULT hr)
{
    if (SUCCEEDED(hr))
        return;
    // A wrapped Win32 error is unpacked: 0x80070005 has facility 7 and code 5, and becomes
    // EFileAccess(5). Other failures keep the whole HRESULT for their text.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
        const DWORD code = HRESULT_CODE(hr);
        throw EFileAccess(code);
    }
    throw Exception(SystemErrorText(static_cast<DWORD>(hr)));
}

// For the shell functions that return a new id list, or null when memory runs out.
unique_pidl Owned(PIDLIST_ABSOLUTE pidl)
{
    if (pidl == nullptr)
        throw std::bad_alloc();
    return unique_pidl(pidl);
}

unique_com<IShellFolder> Desktop()
{
    unique_com<IShellFolder> desktop;
    CheckHr(SHGetDesktopFolder(desktop.put()));
    return desktop;
}

// The folder object of an item; the desktop is its own, it is no child of anything.
unique_com<IShellFolder> FolderOf(PCIDLIST_ABSOLUTE pidl)
{
    unique_com<IShellFolder> desktop = Desktop();
    if (ILIsEmpty(pidl))
        return desktop;
    unique_com<IShellFolder> folder;
    CheckHr(desktop.get()->BindToObject(pidl, nullptr, IID_IShellFolder,
                                        reinterpret_cast<void**>(folder.put())));
    return folder;
}

std::wstring NameOf(IShellFolder& folder, PCUITEMID_CHILD child, SHGDNF kind)
{
    STRRET name{};
    CheckHr(folder.GetDisplayNameOf(child, kind, &name));
    unique_task_string text;
    // A STRRET may hold a pointer, an inline buffer or an offset into the child id, which is why
    // child is passed again. The result is a task-allocated string, copied into the wstring before
    // text frees it.
    CheckHr(StrRetToStrW(&name, child, text.put()));
    return text.get();
}

// With SHGFI_PIDL the first argument is read as an id list instead of a path. The return value is
// the image list, zero on failure; as 0 is a valid index, -1 stands for no icon.
int SystemIconIndex(PCIDLIST_ABSOLUTE pidl, UINT extraFlags)
{
    SHFILEINFOW info{};
    const DWORD_PTR list =
        SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info,
                       SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extraFlags);
    return list != 0 ? info.iIcon : -1;
}

// Describes the item that child names in folder; absolute is its full id list.
ShellItem Describe(IShellFolder& folder, PCUITEMID_CHILD child, unique_pidl absolute,
                   IconLookup icons)
{
    ShellItem item;
    item.DisplayName = NameOf(folder, child, SHGDN_NORMAL);
    item.ParsingName = NameOf(folder, child, SHGDN_FORPARSING);
    if (ILIsEmpty(child)) {
        // The desktop asked about itself: its attributes are not those of a child.
        item.IsFolder = item.HasSubFolders = true;
    }
    else {
        // The mask goes in as the question and comes back as the answer. If the call fails, both
        // flags keep their defaults.
        SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        if (SUCCEEDED(folder.GetAttributesOf(1, &child, &attributes))) {
            item.IsFolder = (attributes & SFGAO_FOLDER) != 0;
            item.HasSubFolders = (attributes & SFGAO_HASSUBFOLDER) != 0;
        }
    }
    if (icons == IconLookup::Now) {
        // IsFolder has to be settled by now, as it decides whether an open icon is looked up.
        const ItemIcons found = IconsOf(absolute.get(), item.IsFolder);
        item.IconIndex = found.Icon;
        item.OpenIconIndex = found.OpenIcon;
    }
    // Moved last, because the icon lookup above still reads the list.
    item.Pidl = std::move(absolute);
    return item;
}

ShellItem ItemOf(unique_pidl pidl, IconLookup icons)
{
    unique_com<IShellFolder> parent;
    PCUITEMID_CHILD last = nullptr;
    // last points into the memory of pidl and is not freed on its own. Moving pidl hands over the
    // ownership but leaves that memory in place, so last stays valid throughout Describe.
    CheckHr(SHBindToParent(pidl.get(), IID_IShellFolder, reinterpret_cast<void**>(parent.put()),
                           &last));
    return Describe(*parent.get(), last, std::move(pidl), icons);
}

} // namespace

ItemIcons IconsOf(PCIDLIST_ABSOLUTE pidl, bool isFolder)
{
    ItemIcons icons;
    icons.Icon = SystemIconIndex(pidl, 0);
    // Only folders look different when open; this spares a slow call per file.
    icons.OpenIcon = isFolder ? SystemIconIndex(pidl, SHGFI_OPENICON) : icons.Icon;
    return icons;
}

ShellItem DesktopItem(IconLookup icons)
{
    unique_pidl pidl;
    CheckHr(SHGetFolderLocation(nullptr, CSIDL_DESKTOP, nullptr, 0, pidl.put()));
    return ItemOf(std::move(pidl), icons);
}

// Gives an empty vector for an item that is no folder or has nothing to list, and throws when the
// folder cannot be opened or enumerated.
std::vector<ShellItem> ChildrenOf(const ShellItem& parent, IconLookup icons)
{
    std::vector<ShellItem> items;
    if (!parent.IsFolder)
        return items;
    unique_com<IShellFolder> folder = FolderOf(parent.Pidl.get());

    unique_com<IEnumIDList> list;
    // Hidden and system items too (the latter from Windows 7 on): a low-labelled folder often
    // sits below one, and each of the scan's lines must lead to its item.
    constexpr SHCONTF listed =
        SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN | SHCONTF_INCLUDESUPERHIDDEN;
    const HRESULT hr = folder.get()->EnumObjects(nullptr, listed, list.put());
    CheckHr(hr);
    if (hr == S_FALSE || !list)
        return items; // the folder has nothing to list

    // The ids are collected and sorted first, and described afterwards, so that the sort moves
    // only small handles.
    std::vector<unique_child_pidl> children;
    for (;;) {
        unique_child_pidl child;
        ULONG fetched = 0;
        // S_FALSE marks the end; an error ends the loop as well, and the children read so far are
        // kept.
        if (list.get()->Next(1, child.put(), &fetched) != S_OK || fetched != 1)
            break;
        children.push_back(std::move(child));
    }

    // The shell's own order (folders first, then by name, as the folder defines it).
    IShellFolder& shellFolder = *folder.get();
    std::stable_sort(children.begin(), children.end(),
                     [&shellFolder](const unique_child_pidl& a, const unique_child_pidl& b) {
                         const HRESULT order = shellFolder.CompareIDs(0, a.get(), b.get());
                         // The order is a signed 16-bit number in the low word: 0xFFFF is -1 only
                         // after the cast to short, and 65535 without it. A failed comparison
                         // counts as equal.
                         return SUCCEEDED(order) && static_cast<short>(HRESULT_CODE(order)) < 0;
                     });

    items.reserve(children.size());
    for (const unique_child_pidl& child : children)
        items.push_back(Describe(shellFolder, child.get(),
                                 Owned(ILCombine(parent.Pidl.get(), child.get())), icons));
    return items;
}

std::wstring PathOf(const ShellItem* item)
{
    if (item == nullptr)
        return {};
    // Such a name is a class id of a virtual item, not a file system path, so the display name is
    // shown instead. A name like C:\Windows is returned as it is.
    if (item->ParsingName.starts_with(L"::{"))
        return item->DisplayName;
    return item->ParsingName;
}

// The system owns this list, so callers must not destroy it.
HIMAGELIST SystemSmallImageList()
{
    SHFILEINFOW info{};
    // The answer is the list, not an icon: a made-up folder name spares any disk access.
    return reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                       SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

// Throws when the shell cannot resolve the path: 0x80070002, file not found, ends as
// EFileAccess(2).
ShellItem ItemFromPath(const std::wstring& path, IconLookup icons)
{
    unique_pidl pidl;
    CheckHr(SHParseDisplayName(path.c_str(), nullptr, pidl.put(), 0, nullptr));
    return ItemOf(std::move(pidl), icons);
}

// Lists the ancestors from the desktop down to the direct parent, without the item itself. For ids
// A, B, C the loop adds A B, then A, then the empty list, which is the desktop; the reversal puts
// the desktop first. The desktop itself has none.
std::vector<ShellItem> AncestorsOf(const ShellItem& item, IconLookup icons)
{
    std::vector<ShellItem> chain;
    // A copy, because ILRemoveLastID shortens the list in place.
    unique_pidl pidl = Owned(ILCloneFull(item.Pidl.get()));
    while (!ILIsEmpty(pidl.get())) {
        ILRemoveLastID(pidl.get());
        chain.push_back(ItemOf(Owned(ILCloneFull(pidl.get())), icons));
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

bool SameItem(const ShellItem& a, const ShellItem& b)
{
    // Absolute lists are relative to the desktop, so its folder compares them. A low word of 0
    // means equal; a failed comparison counts as different.
    const HRESULT order = Desktop().get()->CompareIDs(0, a.Pidl.get(), b.Pidl.get());
    return SUCCEEDED(order) && HRESULT_CODE(order) == 0;
}
