#pragma once
// A fake source of an account's groups for tests: the groups and privileges of a table, or the
// system's failure, in place of the authorization API (which Wine does not implement).
#include <windows.h>

#include "security/Requester.h"

#include <vector>

namespace testsupport {

class FakeGroupSource final : public TGroupSource {
  public:
    // What every account is given.
    TAccountGroups Given;
    // When not 0, every call fails with this system error code, as the system's source does.
    DWORD Failure = 0;
    // The SID of each call.
    std::vector<std::vector<BYTE>> Asked;

    TAccountGroups GroupsOf(PSID sid) override
    {
        const auto* first = static_cast<const BYTE*>(sid);
        Asked.emplace_back(first, first + ::GetLengthSid(sid));
        if (Failure)
            throw EFileAccess(Failure);
        return Given;
    }
};

} // namespace testsupport
