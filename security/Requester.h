#pragma once
// Who asks what may be done with an item: the current user as the process token holds it, or
// an account with the groups the system gives it, at an integrity level.
#include <windows.h>

#include "security/EffectiveAccess.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An integrity level as it is typed: "low", "medium", "high" or "system" (case ignored), a
// level's SID "S-1-16-<rid>", or the RID alone, in decimal or in hexadecimal after "0x". None
// for anything else: a sign, a blank, another authority, a number past 32 bits.
std::optional<DWORD> ParseLevel(std::wstring_view text);

// The word of a level that has one ("low", "medium", "high", "system"), otherwise its SID
// string ("S-1-16-8448").
std::wstring LevelWord(DWORD level);

// The SID string of a level: "S-1-16-4096".
std::wstring LevelSidText(DWORD level);

// The kind of logon a token is made by: each gives the token the group of its kind.
enum class TLogon { Interactive, Network, Batch, Service };

// "interactive", "network", "batch" or "service" (case ignored); none for anything else.
std::optional<TLogon> ParseLogon(std::wstring_view text);
const wchar_t* LogonWord(TLogon logon) noexcept;

// The requester that a token stands for: its user, its groups with their attributes (its
// integrity group aside), its level and mandatory policy, and which of the privileges of
// TRequesterPrivilege it holds, enabled or not. Raises EFileAccess when the token cannot be
// queried.
TRequester TokenRequester(HANDLE token);

// The current user as the process token holds it, at level when one is given (the window asks
// each level in turn), otherwise at the token's own.
TRequester ProcessRequester(std::optional<DWORD> level = std::nullopt);

// The groups and privileges that the system gives an account.
struct TAccountGroups {
    std::vector<TRequesterSid> Groups;
    DWORD Privileges = 0; // TRequesterPrivilege bits
};

// Where an account's groups come from: the system's authorization API, or a test's table.
class TGroupSource {
  public:
    virtual ~TGroupSource() = default;
    // Raises EFileAccess, with the system's reason and code, when they cannot be given.
    virtual TAccountGroups GroupsOf(PSID sid) = 0;
};

// The authorization API's client context made from the account's SID: its groups as its
// domain or the local accounts give them, and its privileges.
class TAuthzGroupSource final : public TGroupSource {
  public:
    TAccountGroups GroupsOf(PSID sid) override;
};

// The groups that a logon adds to a token: Interactive, Network, Batch and Service, one per
// kind of logon.
struct TLogonGroup {
    TLogon Logon;
    const wchar_t* Sid;
};
extern const TLogonGroup LogonGroups[4];

// An account as requester at level: the SID as its user, its groups and privileges from
// source. No account's groups say which logon it holds: with logon, that logon's group is
// held and the others are not; without, each of them may or may not be (UnknownSids).
// Raises what source raises.
TRequester AccountRequester(const std::vector<BYTE>& sid, TGroupSource& source, DWORD level,
                            std::optional<TLogon> logon);
