#pragma once
// A fake account for tests and benchmarks: lookups that fail for chosen SIDs, as a foreign
// domain out of reach or a broken trust makes them, or that answer with chosen names, and a
// count of the lookups of each SID.
#include <windows.h>
#include <sddl.h>

#include "common/Owned.h"
#include "security/AceText.h"
#include "security/acl2.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class FakeAccount : public TAccount {
  public:
    // The names the lookup gives in place of the system's.
    struct Names {
        std::wstring name;
        std::wstring domain;
        SID_NAME_USE use;
    };

    FakeAccount() = default;
    // The lookups are counted into lookups, which may outlive the account.
    FakeAccount(std::map<std::wstring, DWORD> failures, std::map<std::wstring, int>& lookups)
        : Failures(std::move(failures)), lookups_(&lookups)
    {
    }

    // The SIDs (as strings) whose lookup fails, with the error code it fails with.
    std::map<std::wstring, DWORD> Failures;
    // When set, every other SID's lookup answers with these names, asking for room as the
    // system does; otherwise the system answers.
    std::optional<Names> Answer;
    // When set (and Answer is not), every other SID's lookup answers with names of the SID's
    // own (NamesOf), the same on any system: no SID is named by the system, none fails.
    bool NameEachSid = false;
    // When not empty, the names whose lookup gives a SID (as a string); any other name is
    // unknown. When empty, the system looks names up.
    std::map<std::wstring, std::wstring> SidsByName;
    // The name and domain counts handed to each lookup.
    std::vector<std::pair<DWORD, DWORD>> CountsPassed;

    int Calls() const noexcept
    {
        int calls = 0;
        for (const auto& [sid, count] : *lookups_)
            calls += count;
        return calls;
    }

  protected:
    BOOL QueryAccountSid(LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                         LPDWORD domainCount, PSID_NAME_USE use) override
    {
        if (SidsByName.empty())
            return TAccount::QueryAccountSid(accountName, sid, sidSize, domain, domainCount, use);
        const auto found = SidsByName.find(accountName);
        if (found == SidsByName.end()) {
            ::SetLastError(ERROR_NONE_MAPPED);
            return FALSE;
        }
        PSID made = nullptr;
        CheckWin32(::ConvertStringSidToSidW(found->second.c_str(), &made));
        const unique_hlocal owner(made);
        const DWORD length = ::GetLengthSid(made);
        if (*sidSize < length || *domainCount < 1) {
            *sidSize = length;
            *domainCount = 1;
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(sid, made, length);
        *sidSize = length;
        domain[0] = L'\0';
        *domainCount = 0;
        *use = SidTypeUser;
        return TRUE;
    }

    BOOL QueryAccountNames(PSID sid, LPWSTR name, LPDWORD nameCount, LPWSTR domain,
                           LPDWORD domainCount, PSID_NAME_USE use) override
    {
        // The program's own text of the SID, which any valid SID has.
        const std::wstring text = SidString(sid);
        ++(*lookups_)[text];
        CountsPassed.emplace_back(*nameCount, *domainCount);
        if (const auto failure = Failures.find(text); failure != Failures.end()) {
            ::SetLastError(failure->second);
            return FALSE;
        }
        if (!Answer && !NameEachSid)
            return TAccount::QueryAccountNames(sid, name, nameCount, domain, domainCount, use);
        const Names given = Answer ? *Answer : NamesOf(text);
        const auto nameNeeded = static_cast<DWORD>(given.name.size() + 1);
        const auto domainNeeded = static_cast<DWORD>(given.domain.size() + 1);
        if (*nameCount < nameNeeded || *domainCount < domainNeeded) {
            *nameCount = nameNeeded;
            *domainCount = domainNeeded;
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(name, given.name.c_str(), nameNeeded * sizeof(wchar_t));
        std::memcpy(domain, given.domain.c_str(), domainNeeded * sizeof(wchar_t));
        *nameCount = nameNeeded - 1;
        *domainCount = domainNeeded - 1;
        *use = given.use;
        return TRUE;
    }

  public:
    // The names NameEachSid gives a SID (its string form): told apart from the SID string
    // itself, which a cell shows when the lookup fails.
    static Names NamesOf(const std::wstring& sidText)
    {
        return {L"Nom " + sidText, L"FAUX", SidTypeUser};
    }

  private:
    std::map<std::wstring, int> ownLookups_;
    std::map<std::wstring, int>* lookups_ = &ownLookups_;
};

// The account that the window's tests give the window: every SID named by NamesOf.
class NamingAccount : public FakeAccount {
  public:
    NamingAccount() { NameEachSid = true; }
};

// The account cell that a NamingAccount gives for a SID (its string form): what the
// window's rows and lines show for it.
inline std::wstring FakeAccountName(const wchar_t* sidText)
{
    PSID sid = nullptr;
    CheckWin32(::ConvertStringSidToSidW(sidText, &sid));
    const unique_hlocal owner(sid);
    NamingAccount account;
    account.SetSid(sid);
    return account.GetFullName();
}

} // namespace testsupport
