#include "security/acl2.h"

#include <algorithm>
#include <iterator>

// Positions 23 and 24 name no privilege the system knows; their lookup fails.
const wchar_t* const PrivilegeNames[34] = {
    L"SeCreateTokenPrivilege",
    L"SeAssignPrimaryTokenPrivilege",
    L"SeLockMemoryPrivilege",
    L"SeIncreaseQuotaPrivilege",
    L"SeMachineAccountPrivilege",
    L"SeTcbPrivilege",
    L"SeSecurityPrivilege",
    L"SeTakeOwnershipPrivilege",
    L"SeLoadDriverPrivilege",
    L"SeSystemProfilePrivilege",
    L"SeSystemtimePrivilege",
    L"SeProfileSingleProcessPrivilege",
    L"SeIncreaseBasePriorityPrivilege",
    L"SeCreatePagefilePrivilege",
    L"SeCreatePermanentPrivilege",
    L"SeBackupPrivilege",
    L"SeRestorePrivilege",
    L"SeShutdownPrivilege",
    L"SeDebugPrivilege",
    L"SeAuditPrivilege",
    L"SeSystemEnvironmentPrivilege",
    L"SeChangeNotifyPrivilege",
    L"SeRemoteShutdownPrivilege",
    L"SeCreateGlobalNamePrivilege",
    L"SeCreateSymbolicNamePrivilege",
    L"SeEnableDelegationPrivilege",
    L"SeImpersonatePrivilege",
    L"SeIncreaseWorkingSetPrivilege",
    L"SeManageVolumePrivilege",
    L"SeRelabelPrivilege",
    L"SeSyncAgentPrivilege",
    L"SeTimeZonePrivilege",
    L"SeTrustedCredManAccessPrivilege",
    L"SeUndockPrivilege",
};

const wchar_t* PrivilegeName(BYTE index)
{
    if (index >= std::size(PrivilegeNames))
        throw EFileAccess(ERROR_NO_SUCH_PRIVILEGE);
    return PrivilegeNames[index];
}

TPrivilege::TPrivilege() : processHandle_(GetCurrentProcess())
{
    CheckWin32(OpenProcessToken(processHandle_.get(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                tokenHandle_.put()));
}

TPrivilege::~TPrivilege()
{
    // Closing the process pseudo-handle is harmless; failures of either close are ignored.
    processHandle_.reset();
    tokenHandle_.reset();
    FreeAndClear(previousState_);
}

void TPrivilege::EnablePrivilege(BYTE Index, bool KeepPrevious)
{
    AdjustPrivilege(false, Index, KeepPrevious);
}

void TPrivilege::AdjustPrivilege(bool Disable, BYTE Index, bool KeepPrevious)
{
    if (KeepPrevious)
        FreeAndClear(previousState_);
    LUID luid{};
    CheckWin32(LookupPrivilegeValueW(machineName_.c_str(), PrivilegeName(Index), &luid));

    TOKEN_PRIVILEGES record{};
    record.PrivilegeCount = 1;
    record.Privileges[0].Luid = luid;
    record.Privileges[0].Attributes = Disable ? 0 : SE_PRIVILEGE_ENABLED;

    if (!KeepPrevious) {
        CheckWin32(AdjustTokenPrivileges(tokenHandle_.get(), FALSE, &record,
                                         sizeof(TOKEN_PRIVILEGES), nullptr, nullptr));
        return;
    }

    // The previous state of one adjusted privilege holds at most that privilege, and no
    // more entries than the token holds; the token's own record size tells the latter
    // without changing anything.
    DWORD tokenSize = 0;
    if (!GetTokenInformation(tokenHandle_.get(), TokenPrivileges, nullptr, 0, &tokenSize) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        CheckWin32(FALSE);
    const DWORD size = std::min<DWORD>(tokenSize, sizeof(TOKEN_PRIVILEGES));

    auto buffer = std::make_unique<std::vector<BYTE>>(size);
    DWORD returned = 0;
    CheckWin32(AdjustTokenPrivileges(tokenHandle_.get(), FALSE, &record, size,
                                     reinterpret_cast<PTOKEN_PRIVILEGES>(buffer->data()),
                                     &returned));
    previousState_ = std::move(buffer);
}

TPrivilegeState PrivilegeState(BYTE index)
{
    LUID luid{};
    CheckWin32(LookupPrivilegeValueW(nullptr, PrivilegeName(index), &luid));

    unique_handle token;
    CheckWin32(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        RaiseLastError();
    std::vector<BYTE> record(size);
    CheckWin32(GetTokenInformation(token.get(), TokenPrivileges, record.data(), size, &size));

    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(record.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& held = privileges->Privileges[i];
        if (held.Luid.LowPart == luid.LowPart && held.Luid.HighPart == luid.HighPart)
            return (held.Attributes & SE_PRIVILEGE_ENABLED) ? TPrivilegeState::Enabled
                                                            : TPrivilegeState::Disabled;
    }
    return TPrivilegeState::NotHeld;
}

bool PrivilegeEnabled(BYTE index) noexcept
{
    try {
        return PrivilegeState(index) == TPrivilegeState::Enabled;
    }
    catch (const std::exception&) {
        return false;
    }
}
