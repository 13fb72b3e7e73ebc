#pragma once
// Folders and files whose names the system rewrites in a path's ordinary form (a closing dot
// or space is dropped, a device name reads the device), each beside the item that the
// rewritten name would reach, the two with different DACLs, so that a test can tell which
// item a read, a listing or a selection reached. What each item's DACL is, the test learns
// from the system through the "\\?\" form, which reaches every name as it is.
#include <windows.h>
#include <sddl.h>

#include "common/Owned.h"
#include "testsupport/Sddl.h"

#include <cwchar>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct RewrittenItem {
    const wchar_t* Name;
    bool Folder;
    const wchar_t* Child;     // a folder's one subfolder, named after it; none for a file
    const wchar_t* Rewritten; // what the ordinary form reaches instead; none for a decoy
};

inline constexpr RewrittenItem RewrittenItems[] = {
    {L"foo.", true, L"in-foo-dot", L"foo"},   {L"foo", true, L"in-foo", nullptr},
    {L"bar ", true, L"in-bar-space", L"bar"}, {L"bar", true, L"in-bar", nullptr},
    {L"CON", true, L"in-con", L"\\\\.\\CON"}, {L"aux.txt", true, L"in-aux", L"\\\\.\\AUX"},
    {L"baz.", false, nullptr, L"baz"},        {L"baz", false, nullptr, nullptr},
};

// The items that only the "\\?\" form reaches.
inline std::vector<const RewrittenItem*> HostileItems()
{
    std::vector<const RewrittenItem*> hostile;
    for (const RewrittenItem& item : RewrittenItems)
        if (item.Rewritten)
            hostile.push_back(&item);
    return hostile;
}

// The item that the rewritten name reaches, where it is one of RewrittenItems.
inline const RewrittenItem* DecoyOf(const RewrittenItem& item)
{
    for (const RewrittenItem& other : RewrittenItems)
        if (item.Rewritten && std::wstring_view(other.Name) == item.Rewritten)
            return &other;
    return nullptr;
}

// One entry of a DACL as the system gives it.
struct DaclEntry {
    BYTE Type;
    BYTE Flags;
    DWORD Mask;
    std::wstring Sid;
};

// A mask or flags as the program's hexadecimal columns write them.
inline std::wstring Hex8(DWORD value)
{
    wchar_t text[9];
    std::swprintf(text, 9, L"%08X", static_cast<unsigned>(value));
    return text;
}

// The DACL of the item at a full path, read by the system through the "\\?\" form: its text
// (SDDL) and its entries; raises std::runtime_error when it cannot be read.
inline std::vector<BYTE> DaclDescriptorOf(const std::wstring& path)
{
    const std::wstring prefixed = L"\\\\?\\" + path;
    DWORD needed = 0;
    ::GetFileSecurityW(prefixed.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> descriptor(needed);
    if (needed == 0 || !::GetFileSecurityW(prefixed.c_str(), DACL_SECURITY_INFORMATION,
                                           descriptor.data(), needed, &needed))
        throw std::runtime_error("the test cannot read the DACL of its item");
    return descriptor;
}

inline std::wstring DaclSddlOf(const std::wstring& path)
{
    std::vector<BYTE> descriptor = DaclDescriptorOf(path);
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        throw std::runtime_error("the test cannot write a DACL as SDDL");
    const unique_hlocal owner(text);
    return text;
}

inline std::vector<DaclEntry> DaclEntriesOf(const std::wstring& path)
{
    std::vector<BYTE> descriptor = DaclDescriptorOf(path);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    std::vector<DaclEntry> entries;
    if (!::GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !dacl)
        return entries;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)))
            break;
        LPWSTR sid = nullptr;
        std::wstring sidText;
        if (::ConvertSidToStringSidW(&ace->SidStart, &sid)) {
            sidText = sid;
            ::LocalFree(sid);
        }
        entries.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, sidText});
    }
    return entries;
}

// Makes every item of RewrittenItems, and each folder's subfolder, in the folder at the full
// path folder, through the "\\?\" form; then gives every item that only that form reaches a
// DACL of full control for everyone and every other item one of reading for everyone. (Set
// once the item and its subfolder are there: Wine ignores a DACL given at creation.) False
// when an item could not be made, or when an item's DACL is not different from its decoy's.
inline bool MakeRewrittenItems(const std::wstring& folder)
{
    for (const RewrittenItem& item : RewrittenItems) {
        const std::wstring path = L"\\\\?\\" + folder + L"\\" + item.Name;
        if (item.Folder) {
            if (!::CreateDirectoryW(path.c_str(), nullptr) ||
                !::CreateDirectoryW((path + L"\\" + item.Child).c_str(), nullptr))
                return false;
        }
        else {
            const unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file)
                return false;
        }
        const wchar_t* inherit = item.Folder ? L"OICI" : L"";
        std::vector<BYTE> descriptor = DescriptorFromSddl(
            std::wstring(L"D:P(A;") + inherit + (item.Rewritten ? L";FA;;;WD)" : L";FR;;;WD)"));
        if (!::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data()))
            return false;
    }
    for (const RewrittenItem& item : RewrittenItems)
        if (const RewrittenItem* decoy = DecoyOf(item))
            if (DaclSddlOf(folder + L"\\" + item.Name) == DaclSddlOf(folder + L"\\" + decoy->Name))
                return false;
    return true;
}

// The current folder set to a folder for the object's lifetime, so that a test can name items
// by relative paths; the previous one back afterwards.
class InFolder {
  public:
    explicit InFolder(const std::wstring& folder)
    {
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, previous_);
        entered_ = length > 0 && length <= MAX_PATH && ::SetCurrentDirectoryW(folder.c_str());
    }
    ~InFolder()
    {
        if (entered_)
            ::SetCurrentDirectoryW(previous_);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

    bool Entered() const noexcept { return entered_; }

  private:
    wchar_t previous_[MAX_PATH + 1]{};
    bool entered_ = false;
};

} // namespace testsupport
