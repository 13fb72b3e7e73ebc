#pragma once
// Subkey names and values straight from the system, for tests and benchmarks to set beside
// what the program lists, or to keep in a key what a fake reader hands out for it: the one
// reader and the one writer of the tests' key values.
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// The names of an open key's direct subkeys, in the registry's own enumeration order.
inline std::vector<std::wstring> SubkeyNames(HKEY key)
{
    std::vector<std::wstring> names;
    wchar_t name[256]; // a key name has at most 255 characters
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

// A string value of an open key; empty when it has none.
inline std::wstring KeyValue(HKEY key, const std::wstring& name)
{
    wchar_t text[512] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                           &size) != ERROR_SUCCESS)
        return {};
    return text;
}

// Sets a string value of an open key (any text, a NUL included); false when it cannot, the
// last error saying why.
inline bool SetKeyValue(HKEY key, const std::wstring& name, const std::wstring& text)
{
    const LSTATUS status =
        ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        ::SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

// The order of the registry tree: the user's locale, case ignored.
inline bool SortsBefore(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_LESS_THAN;
}

} // namespace testsupport
