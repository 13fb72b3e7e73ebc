#pragma once
// The security privilege of the process token set for one test, the previous state put back
// afterwards. Tests that include it link the security unit.
#include "security/acl2.h"

#include <gtest/gtest.h>

namespace testsupport {

class SecurityPrivilegeState {
  public:
    explicit SecurityPrivilegeState(bool enable) : before_(PrivilegeState(SecurityPrivilegeIndex))
    {
        // A token without the privilege has it off already; only enabling then fails.
        privilege_.AdjustPrivilege(!enable, SecurityPrivilegeIndex, false);
        applied_ = PrivilegeEnabled(SecurityPrivilegeIndex) == enable;
    }
    ~SecurityPrivilegeState()
    {
        try {
            if (before_ != TPrivilegeState::NotHeld)
                privilege_.AdjustPrivilege(before_ == TPrivilegeState::Disabled,
                                           SecurityPrivilegeIndex, false);
        }
        catch (const Exception& e) {
            ADD_FAILURE() << "privilege not put back: " << e.what();
        }
    }
    SecurityPrivilegeState(const SecurityPrivilegeState&) = delete;
    SecurityPrivilegeState& operator=(const SecurityPrivilegeState&) = delete;

    // Whether the privilege is now as asked.
    bool Applied() const noexcept { return applied_; }

  private:
    TPrivilegeState before_;
    TPrivilege privilege_;
    bool applied_ = false;
};

} // namespace testsupport
