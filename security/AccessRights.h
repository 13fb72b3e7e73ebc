#pragma once
// The rights of each kind of item by their Win32 names, the rights that write, and the
// privileges a requester may hold by their names: data tables for every view of an answer.
#include <windows.h>

#include "security/EffectiveAccess.h"

#include <string>
#include <vector>

// The Win32 name of one right on an item of kind: FILE_LIST_DIRECTORY on a folder where a file
// has FILE_READ_DATA, KEY_QUERY_VALUE on a key; the standard rights by their own names, and
// ACCESS_SYSTEM_SECURITY. Any other bit in hexadecimal ("0x00000200").
std::wstring RightName(TItemKind kind, DWORD right);

// The names of the rights a mask holds, lowest bit first.
std::vector<std::wstring> RightNames(TItemKind kind, DWORD mask);

// The rights that change an item or what it holds: for files and folders, writing data,
// appending (adding a file or a subfolder to a folder), writing attributes and extended
// attributes, deleting, deleting children, changing permissions and taking ownership; for
// keys, setting a value, creating a subkey, deleting, changing permissions and taking
// ownership.
DWORD WriteRights(TItemKind kind) noexcept;

// The privileges whose rights an answer lists apart, in the order it lists them.
inline constexpr TRequesterPrivilege RequesterPrivileges[] = {
    TakeOwnershipPrivilege, SecurityPrivilege, BackupPrivilege, RestorePrivilege};

// The system's name of a privilege: "SeTakeOwnershipPrivilege", "SeSecurityPrivilege",
// "SeBackupPrivilege", "SeRestorePrivilege".
const wchar_t* PrivilegeWord(TRequesterPrivilege privilege) noexcept;
