// Who asks: the levels and logons as typed, the current user from the process token, and an
// account with the groups its source gives.
#include "security/Requester.h"

#include "common/Owned.h"
#include "security/acl2.h"
#include "testsupport/AceBytes.h"
#include "testsupport/FakeGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::SidBytes;

bool Holds(const std::vector<TRequesterSid>& groups, const Bytes& sid, DWORD* attributes = nullptr)
{
    for (const TRequesterSid& group : groups)
        if (group.Sid == sid) {
            if (attributes)
                *attributes = group.Attributes;
            return true;
        }
    return false;
}

bool Holds(const std::vector<std::vector<BYTE>>& sids, const Bytes& sid)
{
    return std::find(sids.begin(), sids.end(), sid) != sids.end();
}

TEST(Requester, LevelsAreReadStrictly)
{
    const struct {
        std::wstring text;
        std::optional<DWORD> level;
    } cases[] = {
        {L"low", 0x1000},
        {L"LOW", 0x1000},
        {L"Medium", 0x2000},
        {L"high", 0x3000},
        {L"system", 0x4000},
        {L"S-1-16-4096", 0x1000},
        {L"s-1-16-8448", 0x2100},
        {L"S-1-16-0", 0},
        {L"S-1-16-4294967295", 0xFFFFFFFF},
        {L"12288", 0x3000},
        {L"0", 0},
        {L"0x1000", 0x1000},
        {L"0X3000", 0x3000},
        {L"0xffffffff", 0xFFFFFFFF},
        {L"4294967295", 0xFFFFFFFF},
        {L"", std::nullopt},
        {L"lo", std::nullopt},
        {L"lowest", std::nullopt},
        {L" low", std::nullopt},
        {L"low ", std::nullopt},
        {L"untrusted", std::nullopt},
        {L"-1", std::nullopt},
        {L"+4096", std::nullopt},
        {L"4096 ", std::nullopt},
        {L"4294967296", std::nullopt},
        {L"99999999999999999999", std::nullopt},
        {L"0x100000000", std::nullopt},
        {L"0x", std::nullopt},
        {L"0x12g", std::nullopt},
        {L"12a", std::nullopt},
        {L"S-1-16-", std::nullopt},
        {L"S-1-16-x", std::nullopt},
        {L"S-1-16-0x1000", std::nullopt},
        {L"S-1-16-4096-1", std::nullopt},
        {L"S-1-16-4294967296", std::nullopt},
        {L"S-1-5-32-544", std::nullopt},
        {L"S-1-16", std::nullopt},
        {L"\uFF14\uFF10\uFF19\uFF16", std::nullopt}, // full-width digits
        {std::wstring(L"low\0", 4), std::nullopt},
        {std::wstring(L"4096\0", 5), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(ParseLevel(c.text), c.level);
    }
}

TEST(Requester, LevelsAreNamedByTheirWordOrSid)
{
    const struct {
        DWORD level;
        const wchar_t* word;
        const wchar_t* sid;
    } cases[] = {
        {0x1000, L"low", L"S-1-16-4096"},         {0x2000, L"medium", L"S-1-16-8192"},
        {0x3000, L"high", L"S-1-16-12288"},       {0x4000, L"system", L"S-1-16-16384"},
        {0x2100, L"S-1-16-8448", L"S-1-16-8448"}, {0, L"S-1-16-0", L"S-1-16-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(LevelWord(c.level), c.word);
        EXPECT_EQ(LevelSidText(c.level), c.sid);
        EXPECT_EQ(ParseLevel(LevelWord(c.level)), c.level) << "a level's name reads back";
    }
}

TEST(Requester, LogonsAreReadByTheirWords)
{
    const struct {
        const wchar_t* text;
        std::optional<TLogon> logon;
    } cases[] = {
        {L"interactive", TLogon::Interactive},
        {L"NETWORK", TLogon::Network},
        {L"Batch", TLogon::Batch},
        {L"service", TLogon::Service},
        {L"", std::nullopt},
        {L"remote", std::nullopt},
        {L"interactive ", std::nullopt},
        {L"S-1-5-4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(ParseLogon(c.text), c.logon);
        if (c.logon) {
            EXPECT_TRUE(ParseLogon(LogonWord(*c.logon)) == c.logon);
        }
    }
}

std::vector<BYTE> TokenBlock(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD needed = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &needed);
    std::vector<BYTE> block(needed);
    EXPECT_TRUE(::GetTokenInformation(token, kind, block.data(), needed, &needed));
    return block;
}

Bytes SidCopy(PSID sid)
{
    const auto* first = static_cast<const BYTE*>(sid);
    return {first, first + ::GetLengthSid(sid)};
}

// The requester of a token holds what the token holds: its user, each group with its
// attributes but the integrity group, its level, and the privileges it holds.
void ExpectTokenRequester(HANDLE token, const TRequester& requester)
{
    const std::vector<BYTE> user = TokenBlock(token, TokenUser);
    EXPECT_EQ(requester.User.Sid,
              SidCopy(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid));
    const std::vector<BYTE> groupBlock = TokenBlock(token, TokenGroups);
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(groupBlock.data());
    size_t kept = 0;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const Bytes sid = SidCopy(groups->Groups[i].Sid);
        DWORD attributes = 0;
        const bool held = Holds(requester.Groups, sid, &attributes);
        if (groups->Groups[i].Attributes & SE_GROUP_INTEGRITY) {
            EXPECT_FALSE(held) << "the integrity group is the level";
            continue;
        }
        ++kept;
        EXPECT_TRUE(held) << i;
        EXPECT_EQ(attributes, groups->Groups[i].Attributes) << i;
    }
    EXPECT_EQ(requester.Groups.size(), kept);
    EXPECT_TRUE(requester.UnknownSids.empty()) << "a token knows its groups";
    const std::vector<BYTE> level = TokenBlock(token, TokenIntegrityLevel);
    const PSID levelSid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(level.data())->Label.Sid;
    EXPECT_EQ(requester.Level,
              *::GetSidSubAuthority(levelSid, *::GetSidSubAuthorityCount(levelSid) - 1u));
    EXPECT_TRUE(requester.MandatoryPolicy & TOKEN_MANDATORY_POLICY_NO_WRITE_UP);
}

TEST(Requester, TheProcessTokenGivesItsUserGroupsLevelAndPrivileges)
{
    unique_handle token;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()));
    const TRequester requester = ProcessRequester();
    ExpectTokenRequester(token.get(), requester);
    EXPECT_TRUE(Holds(requester.Groups, SidBytes(L"S-1-1-0"))) << "every token holds Everyone";

    // The privileges held, enabled or not, as the privilege switch sees them.
    const struct {
        BYTE index;
        TRequesterPrivilege privilege;
    } privileges[] = {{7, TakeOwnershipPrivilege},
                      {SecurityPrivilegeIndex, SecurityPrivilege},
                      {15, BackupPrivilege},
                      {16, RestorePrivilege}};
    for (const auto& p : privileges) {
        SCOPED_TRACE(PrivilegeName(p.index));
        EXPECT_EQ((requester.Privileges & p.privilege) != 0,
                  PrivilegeState(p.index) != TPrivilegeState::NotHeld);
    }
    EXPECT_EQ(requester.Privileges & ~DWORD{TakeOwnershipPrivilege | SecurityPrivilege |
                                            BackupPrivilege | RestorePrivilege},
              0u);

    // At a level asked, only the level changes.
    for (DWORD level :
         {DWORD{SECURITY_MANDATORY_LOW_RID}, DWORD{SECURITY_MANDATORY_SYSTEM_RID}, DWORD{0x2100}}) {
        SCOPED_TRACE(level);
        const TRequester at = ProcessRequester(level);
        EXPECT_EQ(at.Level, level);
        EXPECT_EQ(at.User.Sid, requester.User.Sid);
        EXPECT_EQ(at.Groups.size(), requester.Groups.size());
        EXPECT_EQ(at.Privileges, requester.Privileges);
        EXPECT_EQ(at.MandatoryPolicy, requester.MandatoryPolicy);
    }
}

// A group the token holds for deny only comes out so, and grants nothing.
TEST(Requester, AGroupHeldForDenyOnlyStaysSo)
{
    unique_handle process;
    ASSERT_TRUE(
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, process.put()));
    Bytes everyone = SidBytes(L"S-1-1-0");
    SID_AND_ATTRIBUTES disabled{everyone.data(), 0};
    unique_handle restricted;
    ASSERT_TRUE(::CreateRestrictedToken(process.get(), 0, 1, &disabled, 0, nullptr, 0, nullptr,
                                        restricted.put()))
        << ::GetLastError();
    const TRequester requester = TokenRequester(restricted.get());
    ExpectTokenRequester(restricted.get(), requester);
    DWORD attributes = 0;
    ASSERT_TRUE(Holds(requester.Groups, everyone, &attributes));
    EXPECT_TRUE(attributes & SE_GROUP_USE_FOR_DENY_ONLY);

    const Bytes descriptor = testsupport::DescriptorOf(
        testsupport::AclOf(
            {testsupport::RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-1-0")}),
        std::nullopt, SidBytes(L"S-1-5-21-1-2-3-500"), SidBytes(L"S-1-5-18"));
    TAccessQuery query;
    query.Descriptor = descriptor.data();
    query.Size = descriptor.size();
    query.ParentDeleteChild = 0;
    EXPECT_EQ(EvaluateAccess(query, requester).Granted, 0u);
}

TEST(Requester, AnAccountHoldsItsSourcesGroupsAndTheLogonSaid)
{
    const Bytes account = SidBytes(L"S-1-5-21-7-8-9-1105");
    const Bytes users = SidBytes(L"S-1-5-32-545");
    const Bytes interactive = SidBytes(L"S-1-5-4");
    const Bytes network = SidBytes(L"S-1-5-2");
    const Bytes batch = SidBytes(L"S-1-5-3");
    const Bytes service = SidBytes(L"S-1-5-6");
    const Bytes logons[] = {interactive, network, batch, service};
    // Held by no account whatever its logon says: never decided.
    const Bytes others[] = {SidBytes(L"S-1-2-0"), SidBytes(L"S-1-2-1"), SidBytes(L"S-1-5-14")};

    testsupport::FakeGroupSource source;
    // What a source may give beside the groups proper: the user itself, an integrity group, the
    // group of the logon it made to learn them.
    source.Given.Groups = {{SidBytes(L"S-1-1-0"), SE_GROUP_ENABLED | SE_GROUP_MANDATORY},
                           {users, SE_GROUP_ENABLED},
                           {SidBytes(L"S-1-5-32-544"), SE_GROUP_USE_FOR_DENY_ONLY},
                           {account, SE_GROUP_ENABLED},
                           {SidBytes(L"S-1-16-8192"), SE_GROUP_INTEGRITY},
                           {network, SE_GROUP_ENABLED},
                           {SidBytes(L"S-1-2-0"), SE_GROUP_ENABLED}};
    source.Given.Privileges = BackupPrivilege;

    const std::optional<TLogon> said[] = {std::nullopt, TLogon::Interactive, TLogon::Network,
                                          TLogon::Batch, TLogon::Service};
    for (const std::optional<TLogon>& logon : said) {
        SCOPED_TRACE(logon ? LogonWord(*logon) : L"no logon");
        const TRequester requester =
            AccountRequester(account, source, SECURITY_MANDATORY_LOW_RID, logon);
        EXPECT_EQ(source.Asked.back(), account);
        EXPECT_EQ(requester.User.Sid, account);
        EXPECT_EQ(requester.User.Attributes, 0u);
        EXPECT_EQ(requester.Level, DWORD{SECURITY_MANDATORY_LOW_RID});
        EXPECT_EQ(requester.Privileges, DWORD{BackupPrivilege});
        DWORD attributes = 0;
        EXPECT_TRUE(Holds(requester.Groups, SidBytes(L"S-1-5-32-544"), &attributes));
        EXPECT_EQ(attributes, DWORD{SE_GROUP_USE_FOR_DENY_ONLY});
        EXPECT_TRUE(Holds(requester.Groups, users));
        EXPECT_FALSE(Holds(requester.Groups, account)) << "the user is not its own group";
        EXPECT_FALSE(Holds(requester.Groups, SidBytes(L"S-1-16-8192")));
        for (size_t i = 0; i < std::size(logons); ++i) {
            SCOPED_TRACE(i);
            const bool held = logon && LogonGroups[i].Logon == *logon;
            EXPECT_EQ(Holds(requester.Groups, logons[i], &attributes), held);
            if (held) {
                EXPECT_TRUE(attributes & SE_GROUP_ENABLED);
            }
            EXPECT_EQ(Holds(requester.UnknownSids, logons[i]), !logon);
        }
        for (const Bytes& other : others) {
            EXPECT_FALSE(Holds(requester.Groups, other));
            EXPECT_TRUE(Holds(requester.UnknownSids, other));
        }
        EXPECT_EQ(requester.Groups.size(), logon ? 4u : 3u);
    }
}

TEST(Requester, AnAccountWhoseGroupsCannotBeGivenFailsWithTheSystemsReason)
{
    testsupport::FakeGroupSource source;
    source.Failure = ERROR_CALL_NOT_IMPLEMENTED;
    try {
        AccountRequester(SidBytes(L"S-1-5-21-7-8-9-1105"), source, SECURITY_MANDATORY_MEDIUM_RID,
                         std::nullopt);
        ADD_FAILURE() << "no failure";
    }
    catch (const EFileAccess& e) {
        EXPECT_EQ(e.Code(), DWORD{ERROR_CALL_NOT_IMPLEMENTED});
        EXPECT_EQ(e.Message(), SystemErrorText(ERROR_CALL_NOT_IMPLEMENTED));
    }
}

// The authorization API gives the current user's groups, Everyone among them, or fails with
// the system's code (it is not implemented under Wine), never with an empty answer.
TEST(Requester, TheAuthorizationApiGivesAnAccountsGroupsOrTheSystemsReason)
{
    Bytes user = ProcessRequester().User.Sid;
    TAuthzGroupSource source;
    try {
        const TAccountGroups groups = source.GroupsOf(user.data());
        EXPECT_TRUE(Holds(groups.Groups, SidBytes(L"S-1-1-0")));
        for (const TRequesterSid& group : groups.Groups)
            EXPECT_TRUE(::IsValidSid(const_cast<BYTE*>(group.Sid.data())));
    }
    catch (const EFileAccess& e) {
        EXPECT_NE(e.Code(), 0u);
        EXPECT_FALSE(e.Message().empty());
    }
}

} // namespace
