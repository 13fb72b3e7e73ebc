// Privilege switch on the test process's own token.
#include "security/acl2_test_support.h"

#include <cstddef>
#include <iterator>
#include <optional>

namespace {

LUID LuidOf(BYTE index)
{
    LUID luid{};
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, PrivilegeNames[index], &luid));
    return luid;
}

unique_handle OpenToken(DWORD access)
{
    unique_handle token;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, token.put()));
    return token;
}

// The token's privileges record as the system reports it.
std::vector<BYTE> TokenPrivilegesRecord()
{
    const unique_handle token = OpenToken(TOKEN_QUERY);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> record(size);
    EXPECT_TRUE(GetTokenInformation(token.get(), TokenPrivileges, record.data(), size, &size));
    return record;
}

// Positions of privileges that tests switch; the token gets their states back afterwards.
constexpr BYTE Touched[] = {6, 17, 33};

class PrivilegeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (BYTE index : Touched)
            saved.push_back(PrivilegeState(index));
    }

    void TearDown() override
    {
        const unique_handle token = OpenToken(TOKEN_ADJUST_PRIVILEGES);
        for (size_t i = 0; i < std::size(Touched); ++i) {
            if (saved[i] == TPrivilegeState::NotHeld)
                continue;
            TOKEN_PRIVILEGES record{};
            record.PrivilegeCount = 1;
            record.Privileges[0].Luid = LuidOf(Touched[i]);
            record.Privileges[0].Attributes =
                saved[i] == TPrivilegeState::Enabled ? SE_PRIVILEGE_ENABLED : 0;
            AdjustTokenPrivileges(token.get(), FALSE, &record, sizeof record, nullptr, nullptr);
        }
    }

    // A position whose privilege the token holds: the security privilege under Wine or an
    // elevated run, the shutdown or undock privilege for a standard user.
    static std::optional<BYTE> HeldPosition()
    {
        for (BYTE index : Touched)
            if (PrivilegeState(index) != TPrivilegeState::NotHeld)
                return index;
        return std::nullopt;
    }

    // The one entry of a kept previous-state record.
    static const LUID_AND_ATTRIBUTES& KeptEntry(const TPrivilege& privilege)
    {
        const std::vector<BYTE>* kept = privilege.PreviousState();
        EXPECT_NE(kept, nullptr);
        const auto* record = reinterpret_cast<const TOKEN_PRIVILEGES*>(kept->data());
        EXPECT_EQ(record->PrivilegeCount, 1u);
        EXPECT_GE(kept->size(), offsetof(TOKEN_PRIVILEGES, Privileges) +
                                    record->PrivilegeCount * sizeof(LUID_AND_ATTRIBUTES));
        return record->Privileges[0];
    }

    std::vector<TPrivilegeState> saved;
};

TEST_F(PrivilegeTest, EnableLeavesAHeldPrivilegeEnabledAndSkipsOneNotHeld)
{
    for (BYTE index : {BYTE{6}, BYTE{17}}) {
        SCOPED_TRACE(static_cast<int>(index));
        const TPrivilegeState before = PrivilegeState(index);
        TPrivilege privilege;
        EXPECT_NO_THROW(privilege.EnablePrivilege(index, false));
        EXPECT_EQ(PrivilegeState(index), before == TPrivilegeState::NotHeld
                                             ? TPrivilegeState::NotHeld
                                             : TPrivilegeState::Enabled);
        EXPECT_NO_THROW(privilege.EnablePrivilege(index, false)) << "already enabled";
        EXPECT_EQ(PrivilegeState(index), before == TPrivilegeState::NotHeld
                                             ? TPrivilegeState::NotHeld
                                             : TPrivilegeState::Enabled);
        EXPECT_EQ(privilege.PreviousState(), nullptr);
    }
}

TEST_F(PrivilegeTest, EnabledPrivilegeOutlivesTheObject)
{
    const std::optional<BYTE> index = HeldPosition();
    ASSERT_TRUE(index) << "the token holds none of the privileges tried";
    {
        TPrivilege privilege;
        privilege.AdjustPrivilege(true, *index, false);
        ASSERT_EQ(PrivilegeState(*index), TPrivilegeState::Disabled);
        privilege.EnablePrivilege(*index, true);
    }
    EXPECT_EQ(PrivilegeState(*index), TPrivilegeState::Enabled);
}

TEST_F(PrivilegeTest, DisableSwitchesItOff)
{
    const std::optional<BYTE> index = HeldPosition();
    ASSERT_TRUE(index) << "the token holds none of the privileges tried";
    TPrivilege privilege;
    privilege.EnablePrivilege(*index, false);
    ASSERT_EQ(PrivilegeState(*index), TPrivilegeState::Enabled);
    privilege.AdjustPrivilege(true, *index, false);
    EXPECT_EQ(PrivilegeState(*index), TPrivilegeState::Disabled);
}

TEST_F(PrivilegeTest, UnknownNamesRaiseTheSystemTextAndLeaveTheTokenAlone)
{
    const std::optional<BYTE> held = HeldPosition();
    ASSERT_TRUE(held);
    for (BYTE index : {BYTE{23}, BYTE{24}, BYTE{34}, BYTE{255}}) {
        SCOPED_TRACE(static_cast<int>(index));
        TPrivilege privilege;
        privilege.AdjustPrivilege(true, *held, true);
        const std::vector<BYTE> before = TokenPrivilegesRecord();
        for (bool keep : {false, true}) {
            SCOPED_TRACE(keep);
            try {
                privilege.EnablePrivilege(index, keep);
                ADD_FAILURE() << "no exception";
            }
            catch (const EFileAccess& e) {
                EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
                EXPECT_EQ(e.Message(), SystemErrorText(ERROR_NO_SUCH_PRIVILEGE));
            }
            EXPECT_EQ(TokenPrivilegesRecord(), before);
            // A failed call with KeepPrevious has already dropped the kept record.
            EXPECT_EQ(privilege.PreviousState() != nullptr, !keep);
        }
    }
}

TEST_F(PrivilegeTest, KeepPreviousKeepsTheRecordOfTheLastCallThatAskedForIt)
{
    const std::optional<BYTE> index = HeldPosition();
    ASSERT_TRUE(index) << "the token holds none of the privileges tried";
    const LUID luid = LuidOf(*index);
    TPrivilege privilege;
    EXPECT_EQ(privilege.PreviousState(), nullptr);
    privilege.AdjustPrivilege(true, *index, false);
    EXPECT_EQ(privilege.PreviousState(), nullptr);

    privilege.EnablePrivilege(*index, true);
    {
        const LUID_AND_ATTRIBUTES& entry = KeptEntry(privilege);
        EXPECT_EQ(entry.Luid.LowPart, luid.LowPart);
        EXPECT_EQ(entry.Luid.HighPart, luid.HighPart);
        EXPECT_EQ(entry.Attributes & SE_PRIVILEGE_ENABLED, 0u) << "it was off before";
    }

    privilege.AdjustPrivilege(true, *index, true);
    const std::vector<BYTE>* kept = privilege.PreviousState();
    {
        const LUID_AND_ATTRIBUTES& entry = KeptEntry(privilege);
        EXPECT_EQ(entry.Luid.LowPart, luid.LowPart);
        EXPECT_NE(entry.Attributes & SE_PRIVILEGE_ENABLED, 0u) << "it was on before";
    }
    EXPECT_EQ(PrivilegeState(*index), TPrivilegeState::Disabled);

    const std::vector<BYTE> keptBytes = *kept;
    privilege.EnablePrivilege(*index, false);
    EXPECT_EQ(PrivilegeState(*index), TPrivilegeState::Enabled);
    ASSERT_EQ(privilege.PreviousState(), kept);
    EXPECT_EQ(*privilege.PreviousState(), keptBytes);
}

// Every position but 23 and 24 carries the platform's own name for its privilege.
TEST(PrivilegeNames, MatchThePlatformNames)
{
    const wchar_t* const platform[34] = {
        SE_CREATE_TOKEN_NAME,
        SE_ASSIGNPRIMARYTOKEN_NAME,
        SE_LOCK_MEMORY_NAME,
        SE_INCREASE_QUOTA_NAME,
        SE_MACHINE_ACCOUNT_NAME,
        SE_TCB_NAME,
        SE_SECURITY_NAME,
        SE_TAKE_OWNERSHIP_NAME,
        SE_LOAD_DRIVER_NAME,
        SE_SYSTEM_PROFILE_NAME,
        SE_SYSTEMTIME_NAME,
        SE_PROF_SINGLE_PROCESS_NAME,
        SE_INC_BASE_PRIORITY_NAME,
        SE_CREATE_PAGEFILE_NAME,
        SE_CREATE_PERMANENT_NAME,
        SE_BACKUP_NAME,
        SE_RESTORE_NAME,
        SE_SHUTDOWN_NAME,
        SE_DEBUG_NAME,
        SE_AUDIT_NAME,
        SE_SYSTEM_ENVIRONMENT_NAME,
        SE_CHANGE_NOTIFY_NAME,
        SE_REMOTE_SHUTDOWN_NAME,
        nullptr,
        nullptr,
        SE_ENABLE_DELEGATION_NAME,
        SE_IMPERSONATE_NAME,
        SE_INC_WORKING_SET_NAME,
        SE_MANAGE_VOLUME_NAME,
        SE_RELABEL_NAME,
        SE_SYNC_AGENT_NAME,
        SE_TIME_ZONE_NAME,
        SE_TRUSTED_CREDMAN_ACCESS_NAME,
        SE_UNDOCK_NAME,
    };
    for (int i = 0; i < 34; ++i) {
        if (platform[i] != nullptr) {
            EXPECT_STREQ(PrivilegeNames[i], platform[i]) << i;
        }
    }
    EXPECT_STREQ(PrivilegeNames[23], L"SeCreateGlobalNamePrivilege");
    EXPECT_STREQ(PrivilegeNames[24], L"SeCreateSymbolicNamePrivilege");
}

// Whether the system grants a privilege when checked against the process token; an
// identification copy of the token serves as the client the check asks for.
bool SystemChecksEnabled(BYTE index)
{
    const unique_handle token = OpenToken(TOKEN_DUPLICATE | TOKEN_QUERY);
    unique_handle client;
    EXPECT_TRUE(DuplicateToken(token.get(), SecurityIdentification, client.put()));
    PRIVILEGE_SET set{};
    set.PrivilegeCount = 1;
    set.Control = PRIVILEGE_SET_ALL_NECESSARY;
    set.Privilege[0].Luid = LuidOf(index);
    BOOL granted = FALSE;
    EXPECT_TRUE(PrivilegeCheck(client.get(), &set, &granted));
    return granted != FALSE;
}

TEST_F(PrivilegeTest, StateAgreesWithTheSystemsCheckForEveryKnownName)
{
    const std::optional<BYTE> held = HeldPosition();
    ASSERT_TRUE(held) << "the token holds none of the privileges tried";
    TPrivilege privilege;
    privilege.AdjustPrivilege(true, *held, false);
    EXPECT_EQ(PrivilegeState(*held), TPrivilegeState::Disabled);
    EXPECT_FALSE(PrivilegeEnabled(*held));

    for (BYTE index = 0; index < std::size(PrivilegeNames); ++index) {
        SCOPED_TRACE(static_cast<int>(index));
        LUID luid{};
        // Besides 23 and 24, a system may not know the newer names (Wine lacks some).
        if (!LookupPrivilegeValueW(nullptr, PrivilegeNames[index], &luid)) {
            EXPECT_THROW(PrivilegeState(index), EFileAccess);
            EXPECT_FALSE(PrivilegeEnabled(index));
            continue;
        }
        EXPECT_EQ(PrivilegeEnabled(index), SystemChecksEnabled(index));
        EXPECT_EQ(PrivilegeState(index) == TPrivilegeState::Enabled, SystemChecksEnabled(index));
    }
    privilege.EnablePrivilege(*held, false);
    EXPECT_EQ(PrivilegeState(*held), TPrivilegeState::Enabled);
    EXPECT_TRUE(PrivilegeEnabled(*held));
    EXPECT_TRUE(SystemChecksEnabled(*held));
}

TEST(PrivilegeName, EachPositionOfTheTableAndNothingPastItsEnd)
{
    const struct {
        BYTE index;
        const wchar_t* name; // nullptr: raises
    } cases[] = {
        {0, L"SeCreateTokenPrivilege"},
        {SecurityPrivilegeIndex, L"SeSecurityPrivilege"},
        {33, L"SeUndockPrivilege"},
        {34, nullptr},
        {35, nullptr},
        {255, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.index));
        if (c.name) {
            EXPECT_STREQ(PrivilegeName(c.index), c.name);
            continue;
        }
        try {
            PrivilegeName(c.index);
            ADD_FAILURE() << "no exception";
        }
        catch (const EFileAccess& e) {
            EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
        }
    }
}

TEST(PrivilegeStateTest, NamesTheSystemDoesNotKnowRaiseButAreNeverEnabled)
{
    for (BYTE index : {BYTE{23}, BYTE{24}, BYTE{34}, BYTE{255}}) {
        SCOPED_TRACE(static_cast<int>(index));
        try {
            PrivilegeState(index);
            ADD_FAILURE() << "no exception";
        }
        catch (const EFileAccess& e) {
            EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
        }
        EXPECT_FALSE(PrivilegeEnabled(index));
    }
}

} // namespace
