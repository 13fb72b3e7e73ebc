#pragma once
// A registry key object for tests whose two halves of HKEY_CLASSES_ROOT are keys the test
// gives (scratch keys): an open below HKCU\Software\Classes is answered from user, one below
// HKLM\Software\Classes from machine, as the same path below that key, and so is one below
// HKEY_CLASSES_ROOT itself from machine, as where the system finds the key in the machine's
// half; every other open goes to the registry. It keeps each open it is asked for, and may
// refuse one path as a key does whose DACL grants its reader READ_CONTROL alone. Tests that
// include it link the registry unit.
#include "registry/Registr2.h"

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class ClassesRegistry : public TRegistryExt {
  public:
    ClassesRegistry(HKEY user, HKEY machine) : user_(user), machine_(machine) {}

    // An open as the object was asked for it.
    struct TAsked {
        HKEY Root;
        std::wstring Path;
        REGSAM Access;
        bool operator==(const TAsked&) const = default;
    };
    std::vector<TAsked> Asked;
    // A path as asked (below HKCU or HKLM), refused to any open that asks for more than
    // READ_CONTROL and the SACL right; none when empty.
    std::wstring Refused;

  protected:
    LSTATUS OpenPath(HKEY parent, const std::wstring& path, REGSAM access, TKeyUse use,
                     unique_hkey& key) override
    {
        Asked.push_back({parent, path, access});
        if (!Refused.empty() && path == Refused &&
            (access & ~(READ_CONTROL | ACCESS_SYSTEM_SECURITY)) != 0)
            return ERROR_ACCESS_DENIED;
        constexpr std::wstring_view classes = L"\\Software\\Classes\\";
        const HKEY half = parent == HKEY_CURRENT_USER    ? user_
                          : parent == HKEY_LOCAL_MACHINE ? machine_
                                                         : nullptr;
        if (half && path.starts_with(classes))
            return TRegistryExt::OpenPath(half, path.substr(classes.size()), access, use, key);
        if (parent == HKEY_CLASSES_ROOT)
            return TRegistryExt::OpenPath(machine_, path, access, use, key);
        return TRegistryExt::OpenPath(parent, path, access, use, key);
    }

  private:
    HKEY user_;
    HKEY machine_;
};

} // namespace testsupport
