#include "security/AccessRights.h"

#include <cstdio>
#include <span>

namespace {

struct TRightName {
    DWORD Right;
    const wchar_t* Name;
};

// The specific rights: the same bits mean other things on each kind.
constexpr TRightName FileRights[] = {
    {FILE_READ_DATA, L"FILE_READ_DATA"},
    {FILE_WRITE_DATA, L"FILE_WRITE_DATA"},
    {FILE_APPEND_DATA, L"FILE_APPEND_DATA"},
    {FILE_READ_EA, L"FILE_READ_EA"},
    {FILE_WRITE_EA, L"FILE_WRITE_EA"},
    {FILE_EXECUTE, L"FILE_EXECUTE"},
    {FILE_DELETE_CHILD, L"FILE_DELETE_CHILD"},
    {FILE_READ_ATTRIBUTES, L"FILE_READ_ATTRIBUTES"},
    {FILE_WRITE_ATTRIBUTES, L"FILE_WRITE_ATTRIBUTES"},
};

constexpr TRightName FolderRights[] = {
    {FILE_LIST_DIRECTORY, L"FILE_LIST_DIRECTORY"},
    {FILE_ADD_FILE, L"FILE_ADD_FILE"},
    {FILE_ADD_SUBDIRECTORY, L"FILE_ADD_SUBDIRECTORY"},
    {FILE_READ_EA, L"FILE_READ_EA"},
    {FILE_WRITE_EA, L"FILE_WRITE_EA"},
    {FILE_TRAVERSE, L"FILE_TRAVERSE"},
    {FILE_DELETE_CHILD, L"FILE_DELETE_CHILD"},
    {FILE_READ_ATTRIBUTES, L"FILE_READ_ATTRIBUTES"},
    {FILE_WRITE_ATTRIBUTES, L"FILE_WRITE_ATTRIBUTES"},
};

constexpr TRightName KeyRights[] = {
    {KEY_QUERY_VALUE, L"KEY_QUERY_VALUE"},
    {KEY_SET_VALUE, L"KEY_SET_VALUE"},
    {KEY_CREATE_SUB_KEY, L"KEY_CREATE_SUB_KEY"},
    {KEY_ENUMERATE_SUB_KEYS, L"KEY_ENUMERATE_SUB_KEYS"},
    {KEY_NOTIFY, L"KEY_NOTIFY"},
    {KEY_CREATE_LINK, L"KEY_CREATE_LINK"},
};

constexpr TRightName StandardRights[] = {
    {DELETE, L"DELETE"},           {READ_CONTROL, L"READ_CONTROL"},
    {WRITE_DAC, L"WRITE_DAC"},     {WRITE_OWNER, L"WRITE_OWNER"},
    {SYNCHRONIZE, L"SYNCHRONIZE"}, {ACCESS_SYSTEM_SECURITY, L"ACCESS_SYSTEM_SECURITY"},
};

constexpr DWORD FileWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                  FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                  WRITE_OWNER;
constexpr DWORD KeyWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC | WRITE_OWNER;

std::span<const TRightName> SpecificRights(TItemKind kind) noexcept
{
    switch (kind) {
    case TItemKind::File:
        return FileRights;
    case TItemKind::Folder:
        return FolderRights;
    case TItemKind::Key:
        return KeyRights;
    }
    return {};
}

} // namespace

std::wstring RightName(TItemKind kind, DWORD right)
{
    for (const std::span<const TRightName> table :
         {SpecificRights(kind), std::span<const TRightName>(StandardRights)})
        for (const TRightName& name : table)
            if (name.Right == right)
                return name.Name;
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%08X", static_cast<unsigned>(right));
    return hex;
}

std::vector<std::wstring> RightNames(TItemKind kind, DWORD mask)
{
    std::vector<std::wstring> names;
    for (DWORD right = 1; right != 0; right <<= 1)
        if (mask & right)
            names.push_back(RightName(kind, right));
    return names;
}

DWORD WriteRights(TItemKind kind) noexcept
{
    return kind == TItemKind::Key ? KeyWriteRights : FileWriteRights;
}

const wchar_t* PrivilegeWord(TRequesterPrivilege privilege) noexcept
{
    switch (privilege) {
    case TakeOwnershipPrivilege:
        return L"SeTakeOwnershipPrivilege";
    case SecurityPrivilege:
        return L"SeSecurityPrivilege";
    case BackupPrivilege:
        return L"SeBackupPrivilege";
    case RestorePrivilege:
        return L"SeRestorePrivilege";
    }
    return L"?";
}
