#pragma once
// A registry key object for tests whose open of one key is refused unless it asks only for
// the rights a key grants to a reader that may read its descriptor but not list it, as a key
// does whose DACL grants that reader READ_CONTROL alone; it keeps the rights each open asked
// for. Tests that include it link the registry unit.
#include "registry/Registr2.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class RefusingRegistry : public TRegistryExt {
  public:
    // refused: the key's path as the object is asked to open it, a closing "\" or none.
    explicit RefusingRegistry(std::wstring refused) : refused_(std::move(refused)) {}
    std::vector<REGSAM> Asked;

  protected:
    LSTATUS OpenPath(HKEY parent, const std::wstring& path, REGSAM access, TKeyUse use,
                     unique_hkey& key) override
    {
        Asked.push_back(access);
        // A name opened below a key this object opened stands for that key's path and the name.
        const auto known = pathOf_.find(parent);
        std::wstring bare =
            path.starts_with(L'\\') || known == pathOf_.end() ? path : known->second + L"\\" + path;
        if (bare.ends_with(L'\\'))
            bare.pop_back();
        if (bare == refused_ && (access & ~(READ_CONTROL | ACCESS_SYSTEM_SECURITY)) != 0)
            return ERROR_ACCESS_DENIED;
        const LSTATUS status = TRegistryExt::OpenPath(parent, path, access, use, key);
        if (status == ERROR_SUCCESS)
            pathOf_[key.get()] = bare;
        return status;
    }

  private:
    std::wstring refused_;
    std::map<HKEY, std::wstring> pathOf_; // the keys opened, by handle
};

} // namespace testsupport
