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

// The order of two names among one folder's or key's children: by code unit with case ignored
// through the system's upper-case table (CompareStringOrdinal, as NTFS orders a folder), and
// names that differ only in case by their code units, so that the same names come in one order
// on any file system and any registry. Negative, 0 or positive as a comes before, is or comes
// after b.
inline int CompareNames(std::wstring_view a, std::wstring_view b) noexcept
{
    if (!a.empty() && !b.empty()) {
        const int blind = ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                 static_cast<int>(b.size()), TRUE);
        if (blind == CSTR_LESS_THAN)
            return -1;
        if (blind == CSTR_GREATER_THAN)
            return 1;
    }
    const int exact = a.compare(b);
    return exact < 0 ? -1 : exact > 0 ? 1 : 0;
}
