#pragma once
// A fake account for tests and benchmarks: lookups that fail for chosen SIDs, as a foreign
// domain out of reach or a broken trust makes them, or that answer with chosen names, and a
// count of the lookups of each SID.
#include <windows.h>
#include <sddl.h>

#include "common/Owned.h"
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
    // The name and domain counts handed to each lookup.
    std::vector<std::pair<DWORD, DWORD>> CountsPassed;

    const std::map<std::wstring, int>& Lookups() const noexcept { return *lookups_; }
    int Calls() const noexcept
    {
        int calls = 0;
        for (const auto& [sid, count] : *lookups_)
            calls += count;
        return calls;
    }

  protected:
    BOOL QueryAccountNames(PSID sid, LPWSTR name, LPDWORD nameCount, LPWSTR domain,
                           LPDWORD domainCount, PSID_NAME_USE use) override
    {
        LPWSTR text = nullptr;
        CheckWin32(::ConvertSidToStringSidW(sid, &text));
        const unique_hlocal owner(text);
        ++(*lookups_)[text];
        CountsPassed.emplace_back(*nameCount, *domainCount);
        if (const auto failure = Failures.find(text); failure != Failures.end()) {
            ::SetLastError(failure->second);
            return FALSE;
        }
        if (!Answer)
            return TAccount::QueryAccountNames(sid, name, nameCount, domain, domainCount, use);
        const auto nameNeeded = static_cast<DWORD>(Answer->name.size() + 1);
        const auto domainNeeded = static_cast<DWORD>(Answer->domain.size() + 1);
        if (*nameCount < nameNeeded || *domainCount < domainNeeded) {
            *nameCount = nameNeeded;
            *domainCount = domainNeeded;
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(name, Answer->name.c_str(), nameNeeded * sizeof(wchar_t));
        std::memcpy(domain, Answer->domain.c_str(), domainNeeded * sizeof(wchar_t));
        *nameCount = nameNeeded - 1;
        *domainCount = domainNeeded - 1;
        *use = Answer->use;
        return TRUE;
    }

  private:
    std::map<std::wstring, int> ownLookups_;
    std::map<std::wstring, int>* lookups_ = &ownLookups_;
};

} // namespace testsupport
