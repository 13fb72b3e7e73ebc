#pragma once
// The access evaluator against the system's own check: random DACLs over the SIDs of the
// current token, each right asked alone of AccessCheck on an impersonation token of the current
// user and of the evaluator. The DACLs keep to what every system documents alike: deny entries
// before allow entries, an owner outside the token, no OWNER RIGHTS entry, no privileges, no
// label. Free of GoogleTest: the benchmark's long run and the test's slice share it.
#include <windows.h>

#include "common/Owned.h"
#include "security/EffectiveAccess.h"
#include "security/Requester.h"

#include <algorithm>
#include <random>
#include <sddl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// The current user's token as a requester, and an impersonation token of it without any
// privilege enabled.
struct CurrentToken {
    TRequester Requester;
    unique_handle Impersonation;
};

namespace access_detail {

inline std::vector<BYTE> SidCopy(PSID sid)
{
    const auto* first = static_cast<const BYTE*>(sid);
    return {first, first + ::GetLengthSid(sid)};
}

inline std::vector<BYTE> SidFromText(const wchar_t* text)
{
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(text, &sid))
        throw std::runtime_error("bad SID string");
    const unique_hlocal owner(sid);
    return SidCopy(sid);
}

// A self-relative descriptor made by the system's own functions: the owner and group given,
// and the DACL's entries (type, flags, mask, SID) in order; no DACL at all when nullDacl.
struct Entry {
    bool allow;
    BYTE flags;
    DWORD mask;
    std::vector<BYTE> sid;
};

inline std::vector<BYTE> SystemDescriptor(const std::vector<Entry>& entries, bool nullDacl,
                                          std::vector<BYTE> owner, std::vector<BYTE> group)
{
    DWORD aclSize = sizeof(ACL);
    for (const Entry& entry : entries)
        aclSize += sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(entry.sid.size());
    std::vector<BYTE> aclBlock(aclSize);
    auto* acl = reinterpret_cast<ACL*>(aclBlock.data());
    bool ok = ::InitializeAcl(acl, aclSize, ACL_REVISION);
    for (const Entry& entry : entries) {
        auto* sid = const_cast<BYTE*>(entry.sid.data());
        ok = ok && (entry.allow
                        ? ::AddAccessAllowedAceEx(acl, ACL_REVISION, entry.flags, entry.mask, sid)
                        : ::AddAccessDeniedAceEx(acl, ACL_REVISION, entry.flags, entry.mask, sid));
    }
    SECURITY_DESCRIPTOR absolute{};
    ok = ok && ::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) &&
         ::SetSecurityDescriptorOwner(&absolute, owner.data(), FALSE) &&
         ::SetSecurityDescriptorGroup(&absolute, group.data(), FALSE) &&
         ::SetSecurityDescriptorDacl(&absolute, TRUE, nullDacl ? nullptr : acl, FALSE);
    if (!ok)
        throw std::runtime_error("cannot build the descriptor");
    DWORD size = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<BYTE> relative(size);
    if (size == 0 || !::MakeSelfRelativeSD(&absolute, relative.data(), &size))
        throw std::runtime_error("cannot make the descriptor self-relative");
    return relative;
}

} // namespace access_detail

inline CurrentToken OpenCurrentToken()
{
    using namespace access_detail;
    unique_handle process;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, process.put()))
        throw std::runtime_error("cannot open the process token");
    CurrentToken token;
    if (!::DuplicateTokenEx(
            process.get(),
            TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_ADJUST_PRIVILEGES | TOKEN_DUPLICATE, nullptr,
            SecurityImpersonation, TokenImpersonation, token.Impersonation.put()))
        throw std::runtime_error("cannot duplicate the token");
    // No privilege may add a right to the system's answer.
    if (!::AdjustTokenPrivileges(token.Impersonation.get(), TRUE, nullptr, 0, nullptr, nullptr))
        throw std::runtime_error("cannot disable the privileges");

    token.Requester = TokenRequester(token.Impersonation.get());
    return token;
}

// One right on which the two checks disagree.
struct AccessMismatch {
    unsigned long long Case = 0;
    std::wstring Sddl; // the descriptor, as the system writes it
    TItemKind Kind = TItemKind::File;
    DWORD Right = 0;
    bool SystemGrants = false;
    TAnswer Ours = TAnswer::Undecided;
};

struct AccessTally {
    unsigned long long Cases = 0;
    unsigned long long Rights = 0;  // rights asked of both
    unsigned long long Granted = 0; // of them, granted by both
    std::vector<AccessMismatch> Mismatches;
};

inline std::wstring DescriptorText(std::vector<BYTE>& descriptor)
{
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.data(), SDDL_REVISION_1,
            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &text, nullptr))
        return L"(no text)";
    const unique_hlocal owner(text);
    return text;
}

// Runs cases random DACLs from the seed; each right of each case asked of both checks.
inline AccessTally CompareWithAccessCheck(const CurrentToken& token, unsigned seed,
                                          unsigned long long cases)
{
    using namespace access_detail;
    std::mt19937 random(seed);
    const auto chance = [&](unsigned outOf) { return random() % outOf == 0; };

    // The token's own SIDs, but not its integrity level, and two SIDs outside it.
    std::vector<std::vector<BYTE>> sids{token.Requester.User.Sid};
    for (const TRequesterSid& group : token.Requester.Groups)
        if ((group.Attributes & SE_GROUP_INTEGRITY) == 0)
            sids.push_back(group.Sid);
    sids.push_back(SidFromText(L"S-1-5-21-1-2-3-500"));
    sids.push_back(SidFromText(L"S-1-5-21-9-9-9-9"));
    const std::vector<BYTE> owner = SidFromText(L"S-1-5-21-1-2-3-500");
    const std::vector<BYTE> group = SidFromText(L"S-1-5-18");
    const BYTE flagChoices[] = {0,
                                0,
                                0,
                                INHERITED_ACE,
                                OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE,
                                CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE};

    AccessTally tally;
    for (unsigned long long c = 0; c < cases; ++c) {
        const TItemKind kind = static_cast<TItemKind>(random() % 3);
        const DWORD rights = KindRights(kind);
        std::vector<Entry> entries(random() % 8);
        for (Entry& entry : entries) {
            entry.allow = chance(2);
            entry.flags = flagChoices[random() % std::size(flagChoices)];
            // Sparse masks, and now and then one right alone, so that rights split.
            entry.mask = chance(4) ? (rights & (1u << (random() % 21))) : 0;
            for (DWORD right = 1; right != 0 && !entry.mask; right <<= 1)
                if ((rights & right) && chance(3))
                    entry.mask |= right;
            entry.sid = sids[random() % sids.size()];
        }
        // Every deny entry before every allow entry: the order every system checks alike.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return !a.allow && b.allow; });
        std::vector<BYTE> descriptor = SystemDescriptor(entries, chance(25), owner, group);

        TAccessQuery query;
        query.Descriptor = descriptor.data();
        query.Size = descriptor.size();
        query.Kind = kind;
        // The system's check answers for the object alone: no parent folder grants delete.
        query.ParentDeleteChild = 0;
        const TEffectiveAccess ours = EvaluateAccess(query, token.Requester);

        GENERIC_MAPPING mapping = KindMapping(kind);
        for (const TRightAnswer& answer : ours.Rights) {
            BYTE privileges[sizeof(PRIVILEGE_SET) + 8 * sizeof(LUID_AND_ATTRIBUTES)]{};
            DWORD privilegesSize = sizeof privileges;
            DWORD granted = 0;
            BOOL status = FALSE;
            if (!::AccessCheck(descriptor.data(), token.Impersonation.get(), answer.Right, &mapping,
                               reinterpret_cast<PRIVILEGE_SET*>(privileges), &privilegesSize,
                               &granted, &status))
                throw std::runtime_error("AccessCheck failed: " + std::to_string(::GetLastError()));
            ++tally.Rights;
            const bool systemGrants = status && (granted & answer.Right);
            const bool agree = systemGrants ? answer.Answer == TAnswer::Granted
                                            : answer.Answer == TAnswer::Refused;
            if (systemGrants && agree)
                ++tally.Granted;
            if (!agree)
                tally.Mismatches.push_back({c, DescriptorText(descriptor), kind, answer.Right,
                                            systemGrants, answer.Answer});
        }
        ++tally.Cases;
    }
    return tally;
}

} // namespace testsupport
