#pragma once
// How the file system and the registry tell whether two names of files or keys are the same.
#include <windows.h>

#include <string_view>

// Whether two names of files or keys name the same item: compared code unit by code unit with
// case ignored through the system's upper-case table, as NTFS and the registry compare them
// (no locale, no normalisation).
inline bool SameName(std::wstring_view a, std::wstring_view b) noexcept
{
    // The upper-case table maps each code unit to one: names of different lengths differ.
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
