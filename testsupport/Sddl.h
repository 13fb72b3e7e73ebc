#pragma once
// Descriptors that tests and benchmarks build from their text form, since the system does not
// store every kind of entry (label entries, SACLs of files) under Wine.
#include <windows.h>
#include <sddl.h>

#include "common/Owned.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// The self-relative descriptor that the SDDL text describes; raises std::runtime_error for a
// text the system does not accept, which is a mistake of the test.
inline std::vector<BYTE> DescriptorFromSddl(const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ULONG size = 0;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, &size))
        throw std::runtime_error("bad SDDL in test");
    const unique_hlocal owner(descriptor);
    const auto* first = static_cast<const BYTE*>(descriptor);
    return {first, first + size};
}

// Gives an open key (with WRITE_DAC) the DACL of the SDDL text ("D:..."); false when the
// system refuses it.
inline bool SetKeyDacl(HKEY key, const std::wstring& sddl)
{
    std::vector<BYTE> descriptor = DescriptorFromSddl(sddl);
    return ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data()) == ERROR_SUCCESS;
}

} // namespace testsupport
