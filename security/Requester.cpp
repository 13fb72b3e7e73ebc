#include "security/Requester.h"

#include "security/AccessRights.h"

#include "common/Names.h"
#include "common/Owned.h"
#include "common/SysError.h"

#include <authz.h>
#include <sddl.h>

#include <algorithm>
#include <iterator>

namespace {

struct TLevelName {
    const wchar_t* Word;
    DWORD Level;
};

constexpr TLevelName LevelNames[] = {
    {L"low", SECURITY_MANDATORY_LOW_RID},
    {L"medium", SECURITY_MANDATORY_MEDIUM_RID},
    {L"high", SECURITY_MANDATORY_HIGH_RID},
    {L"system", SECURITY_MANDATORY_SYSTEM_RID},
};

constexpr std::wstring_view LevelSidPrefix = L"S-1-16-";

// Groups whose holding depends on how the account logs on and that no account's groups carry
// either: the console's own logon, a remote desktop's, a local logon's. Never decided for an
// account, whichever logon is said.
constexpr const wchar_t* OtherLogonSids[] = {
    L"S-1-2-0",  // LOCAL
    L"S-1-2-1",  // CONSOLE LOGON
    L"S-1-5-14", // REMOTE INTERACTIVE LOGON
};

// A number of digits in base (10 or 16) that fits in 32 bits; none for anything else.
std::optional<DWORD> ParseNumber(std::wstring_view text, unsigned base)
{
    if (text.empty())
        return std::nullopt;
    unsigned long long value = 0;
    for (const wchar_t c : text) {
        unsigned digit = 0;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<unsigned>(c - L'0');
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = static_cast<unsigned>(c - L'a' + 10);
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = static_cast<unsigned>(c - L'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<DWORD>(value);
}

std::vector<BYTE> SidCopy(PSID sid)
{
    const auto* first = static_cast<const BYTE*>(sid);
    return {first, first + ::GetLengthSid(sid)};
}

std::vector<BYTE> SidOfText(const wchar_t* text)
{
    PSID sid = nullptr;
    CheckWin32(::ConvertStringSidToSidW(text, &sid));
    const unique_hlocal owner(sid);
    return SidCopy(sid);
}

bool SameSid(const std::vector<BYTE>& a, PSID b) noexcept
{
    return !a.empty() && ::EqualSid(const_cast<BYTE*>(a.data()), b) != FALSE;
}

// A block of the token's information of one class.
std::vector<BYTE> TokenBlock(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD needed = 0;
    if (!::GetTokenInformation(token, kind, nullptr, 0, &needed) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        RaiseLastError();
    std::vector<BYTE> block(needed);
    CheckWin32(::GetTokenInformation(token, kind, block.data(), needed, &needed));
    return block;
}

// The listed privileges among those of a privilege set, held whether enabled or not.
DWORD HeldPrivileges(const TOKEN_PRIVILEGES& held)
{
    DWORD privileges = 0;
    for (const TRequesterPrivilege listed : RequesterPrivileges) {
        LUID luid{};
        if (!::LookupPrivilegeValueW(nullptr, PrivilegeWord(listed), &luid))
            continue; // a system that does not know the privilege gives it to no one
        for (DWORD i = 0; i < held.PrivilegeCount; ++i)
            if (held.Privileges[i].Luid.LowPart == luid.LowPart &&
                held.Privileges[i].Luid.HighPart == luid.HighPart)
                privileges |= listed;
    }
    return privileges;
}

// The groups of a group set, but the integrity level's, which the requester's level stands for.
std::vector<TRequesterSid> KeptGroups(const TOKEN_GROUPS& groups)
{
    std::vector<TRequesterSid> kept;
    for (DWORD i = 0; i < groups.GroupCount; ++i)
        if ((groups.Groups[i].Attributes & SE_GROUP_INTEGRITY) == 0)
            kept.push_back({SidCopy(groups.Groups[i].Sid), groups.Groups[i].Attributes});
    return kept;
}

void FreeResourceManager(AUTHZ_RESOURCE_MANAGER_HANDLE manager) noexcept
{
    ::AuthzFreeResourceManager(manager);
}

void FreeClientContext(AUTHZ_CLIENT_CONTEXT_HANDLE context) noexcept
{
    ::AuthzFreeContext(context);
}

using unique_authz_manager =
    owned::Unique<owned::NullTraits<AUTHZ_RESOURCE_MANAGER_HANDLE, FreeResourceManager>>;
using unique_authz_context =
    owned::Unique<owned::NullTraits<AUTHZ_CLIENT_CONTEXT_HANDLE, FreeClientContext>>;

// A block of the client context's information of one class.
std::vector<BYTE> ContextBlock(AUTHZ_CLIENT_CONTEXT_HANDLE context,
                               AUTHZ_CONTEXT_INFORMATION_CLASS kind)
{
    DWORD needed = 0;
    if (!::AuthzGetInformationFromContext(context, kind, 0, &needed, nullptr) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        RaiseLastError();
    std::vector<BYTE> block(needed);
    CheckWin32(::AuthzGetInformationFromContext(context, kind, needed, &needed, block.data()));
    return block;
}

} // namespace

std::optional<DWORD> ParseLevel(std::wstring_view text)
{
    for (const TLevelName& name : LevelNames)
        if (SameName(text, name.Word))
            return name.Level;
    if (text.size() > LevelSidPrefix.size() &&
        SameName(text.substr(0, LevelSidPrefix.size()), LevelSidPrefix))
        return ParseNumber(text.substr(LevelSidPrefix.size()), 10);
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
        return ParseNumber(text.substr(2), 16);
    return ParseNumber(text, 10);
}

std::wstring LevelSidText(DWORD level)
{
    return std::wstring(LevelSidPrefix) + std::to_wstring(level);
}

std::wstring LevelWord(DWORD level)
{
    for (const TLevelName& name : LevelNames)
        if (name.Level == level)
            return name.Word;
    return LevelSidText(level);
}

const TLogonGroup LogonGroups[4] = {
    {TLogon::Interactive, L"S-1-5-4"},
    {TLogon::Network, L"S-1-5-2"},
    {TLogon::Batch, L"S-1-5-3"},
    {TLogon::Service, L"S-1-5-6"},
};

const wchar_t* LogonWord(TLogon logon) noexcept
{
    switch (logon) {
    case TLogon::Interactive:
        return L"interactive";
    case TLogon::Network:
        return L"network";
    case TLogon::Batch:
        return L"batch";
    case TLogon::Service:
        return L"service";
    }
    return L"?";
}

std::optional<TLogon> ParseLogon(std::wstring_view text)
{
    for (const TLogonGroup& group : LogonGroups)
        if (SameName(text, LogonWord(group.Logon)))
            return group.Logon;
    return std::nullopt;
}

TRequester TokenRequester(HANDLE token)
{
    TRequester requester;
    const std::vector<BYTE> user = TokenBlock(token, TokenUser);
    const auto& userInfo = *reinterpret_cast<const TOKEN_USER*>(user.data());
    requester.User = {SidCopy(userInfo.User.Sid), userInfo.User.Attributes};

    const std::vector<BYTE> groups = TokenBlock(token, TokenGroups);
    requester.Groups = KeptGroups(*reinterpret_cast<const TOKEN_GROUPS*>(groups.data()));

    const std::vector<BYTE> level = TokenBlock(token, TokenIntegrityLevel);
    const PSID levelSid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(level.data())->Label.Sid;
    const BYTE count = *::GetSidSubAuthorityCount(levelSid);
    requester.Level = count == 0 ? 0 : *::GetSidSubAuthority(levelSid, count - 1u);

    // A system that keeps no policy in its tokens (Wine answers ERROR_INVALID_FUNCTION) applies
    // the one the system gives every token it makes: no write up.
    TOKEN_MANDATORY_POLICY policy{TOKEN_MANDATORY_POLICY_NO_WRITE_UP};
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenMandatoryPolicy, &policy, sizeof policy, &size)) {
        if (::GetLastError() != ERROR_INVALID_FUNCTION)
            RaiseLastError();
        policy.Policy = TOKEN_MANDATORY_POLICY_NO_WRITE_UP;
    }
    requester.MandatoryPolicy = policy.Policy;

    const std::vector<BYTE> privileges = TokenBlock(token, TokenPrivileges);
    requester.Privileges =
        HeldPrivileges(*reinterpret_cast<const TOKEN_PRIVILEGES*>(privileges.data()));
    return requester;
}

TRequester ProcessRequester(std::optional<DWORD> level)
{
    unique_handle token;
    CheckWin32(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()));
    TRequester requester = TokenRequester(token.get());
    if (level)
        requester.Level = *level;
    return requester;
}

TAccountGroups TAuthzGroupSource::GroupsOf(PSID sid)
{
    unique_authz_manager manager;
    CheckWin32(::AuthzInitializeResourceManager(AUTHZ_RM_FLAG_NO_AUDIT, nullptr, nullptr, nullptr,
                                                nullptr, manager.put()));
    unique_authz_context context;
    CheckWin32(::AuthzInitializeContextFromSid(AUTHZ_COMPUTE_PRIVILEGES, sid, manager.get(),
                                               nullptr, LUID{}, nullptr, context.put()));
    TAccountGroups account;
    const std::vector<BYTE> groups = ContextBlock(context.get(), AuthzContextInfoGroupsSids);
    account.Groups = KeptGroups(*reinterpret_cast<const TOKEN_GROUPS*>(groups.data()));
    const std::vector<BYTE> privileges = ContextBlock(context.get(), AuthzContextInfoPrivileges);
    account.Privileges =
        HeldPrivileges(*reinterpret_cast<const TOKEN_PRIVILEGES*>(privileges.data()));
    return account;
}

TRequester AccountRequester(const std::vector<BYTE>& sid, TGroupSource& source, DWORD level,
                            std::optional<TLogon> logon)
{
    TRequester requester;
    requester.User = {sid, 0};
    requester.Level = level;
    TAccountGroups account = source.GroupsOf(const_cast<BYTE*>(sid.data()));
    requester.Privileges = account.Privileges;

    std::vector<std::vector<BYTE>> logonSids;
    for (const TLogonGroup& group : LogonGroups)
        logonSids.push_back(SidOfText(group.Sid));
    for (const wchar_t* other : OtherLogonSids)
        logonSids.push_back(SidOfText(other));
    // What a logon would add is decided here alone, whatever the source gave (a logon made to
    // learn the groups brings its own kind's group); the level is the one asked.
    std::erase_if(account.Groups, [&](const TRequesterSid& group) {
        return group.Sid.empty() || (group.Attributes & SE_GROUP_INTEGRITY) ||
               SameSid(sid, const_cast<BYTE*>(group.Sid.data())) ||
               std::any_of(logonSids.begin(), logonSids.end(), [&](const std::vector<BYTE>& s) {
                   return SameSid(s, const_cast<BYTE*>(group.Sid.data()));
               });
    });
    requester.Groups = std::move(account.Groups);
    for (size_t i = 0; i < logonSids.size(); ++i) {
        if (i < std::size(LogonGroups) && logon) {
            if (LogonGroups[i].Logon == *logon)
                requester.Groups.push_back({logonSids[i], SE_GROUP_MANDATORY |
                                                              SE_GROUP_ENABLED_BY_DEFAULT |
                                                              SE_GROUP_ENABLED});
            continue;
        }
        requester.UnknownSids.push_back(logonSids[i]);
    }
    return requester;
}
