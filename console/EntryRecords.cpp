#include "console/EntryRecords.h"

#include "registry/KeyNames.h"

#include <span>

namespace {

// A bit and its SDDL name.
struct TBitWord {
    DWORD Bit;
    const wchar_t* Word;
};

// An entry's inheritance and audit flags.
constexpr TBitWord FlagNames[] = {
    {OBJECT_INHERIT_ACE, L"OI"},
    {CONTAINER_INHERIT_ACE, L"CI"},
    {NO_PROPAGATE_INHERIT_ACE, L"NP"},
    {INHERIT_ONLY_ACE, L"IO"},
    {INHERITED_ACE, L"ID"},
    {SUCCESSFUL_ACCESS_ACE_FLAG, L"SA"},
    {FAILED_ACCESS_ACE_FLAG, L"FA"},
};

// A label entry's policy.
constexpr TBitWord PolicyNames[] = {
    {SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, L"NW"},
    {SYSTEM_MANDATORY_LABEL_NO_READ_UP, L"NR"},
    {SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP, L"NX"},
};

// The names of the bits that value holds, in the table's order.
TWords WordsOf(DWORD value, std::span<const TBitWord> names)
{
    TWords words;
    for (const TBitWord& name : names)
        if (value & name.Bit)
            words.emplace_back(name.Word);
    return words;
}

TValue Number(unsigned long long value)
{
    return value;
}

using TText = std::optional<std::wstring>;

constexpr TFieldOf<TEntryRow> EntryFields[] = {
    {L"item", [](const TEntryRow& r) { return TValue(TName{r.Item}); },
     [](const TEntryRow& r) { return r.ItemInLine ? TText(WrittenName(r.Item)) : std::nullopt; }},
    {L"part", [](const TEntryRow& r) { return TValue(std::wstring(r.Part)); },
     [](const TEntryRow& r) { return TText(r.Caption); }},
    {L"type", [](const TEntryRow& r) { return r.Entry ? Number(r.Entry->AceType) : TValue(); }},
    {L"account",
     [](const TEntryRow& r) { return r.Entry || r.Sid ? TValue(TName{r.Account}) : TValue(); },
     [](const TEntryRow& r) { return TText(WrittenName(r.Account)); }},
    {L"sid", [](const TEntryRow& r) { return SidValue(r.Sid); },
     [](const TEntryRow& r) {
         return r.Entry ? std::nullopt : TText(r.Sid ? SidString(r.Sid) : std::wstring());
     }},
    {L"mask", [](const TEntryRow& r) { return r.Entry ? MaskValue(*r.Entry) : TValue(); },
     [](const TEntryRow& r) { return r.Cells ? TText(r.Cells->Mask) : std::nullopt; }},
    {L"flags",
     [](const TEntryRow& r) { return r.Entry ? TValue(FlagWords(r.Entry->AceFlags)) : TValue(); },
     [](const TEntryRow& r) { return r.Cells ? TText(r.Cells->Flags) : std::nullopt; }},
    {L"flagsRaw",
     [](const TEntryRow& r) { return r.Entry ? Number(r.Entry->AceFlags) : TValue(); }},
    {L"rights", [](const TEntryRow& r) { return r.Cells ? TValue(r.Cells->Text) : TValue(); },
     [](const TEntryRow& r) { return r.Cells ? TText(r.Cells->Text) : std::nullopt; }},
};

} // namespace

const TRecordKind<TEntryRow> EntryRecords{EntryFields, L"\t"};

TWords FlagWords(DWORD flags)
{
    return WordsOf(flags, FlagNames);
}

TWords PolicyWords(DWORD mask)
{
    return WordsOf(mask, PolicyNames);
}

TValue SidValue(PSID sid)
{
    if (!sid)
        return {};
    return SidString(sid);
}

TValue MaskValue(const TACESpec& entry)
{
    return entry.HasMask ? Number(entry.Mask) : TValue();
}

const wchar_t* PartWord(const TEntryPart& part) noexcept
{
    switch (part.Value) {
    case LABEL_SECURITY_INFORMATION:
        return L"label";
    case SACL_SECURITY_INFORMATION:
        return L"sacl";
    default:
        return L"dacl";
    }
}

TEntryRow EntryRowOf(const std::wstring& item, bool itemInLine, const TEntryPart& part,
                     TACESpec& entry, const TEntryCells& cells)
{
    return {item,          itemInLine, PartWord(part), part.Caption, entry.Account().Sid(),
            cells.Account, &entry,     &cells};
}
