#pragma once
// The parts of a descriptor that hold entries, as every view names them: the label entries,
// the SACL and the DACL, each with the bit the readers take for it.
#include <windows.h>

struct TEntryPart {
    BYTE Value;                 // its SECURITY_INFORMATION bit
    const wchar_t* Caption;     // over its list, and first on a console row: "SACL"
    const wchar_t* Name;        // inside a sentence: "label", "SACL"
    const wchar_t* WithArticle; // inside a sentence, with its article: "le label", "la SACL"
    const wchar_t* Word;        // in a record's fields: "label", "sacl", "dacl"
};

// In the order of the window's lists, top to bottom, which the console's rows follow too.
inline constexpr TEntryPart EntryParts[] = {
    {LABEL_SECURITY_INFORMATION, L"Label", L"label", L"le label", L"label"},
    {SACL_SECURITY_INFORMATION, L"SACL", L"SACL", L"la SACL", L"sacl"},
    {DACL_SECURITY_INFORMATION, L"DACL", L"DACL", L"la DACL", L"dacl"},
};
inline constexpr const TEntryPart& LabelPart = EntryParts[0];
inline constexpr const TEntryPart& SaclPart = EntryParts[1];
inline constexpr const TEntryPart& DaclPart = EntryParts[2];
