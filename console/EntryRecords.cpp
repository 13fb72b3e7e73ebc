#include "console/EntryRecords.h"

#include "registry/KeyNames.h"

namespace {

TValue Number(unsigned long long value)
{
    return value;
}

using TText = std::optional<std::wstring>;

// An object entry's GUID in its registry form; nothing for an entry that holds none.
TValue GuidValue(const TACESpec* entry, std::optional<GUID> TACESpec::*guid)
{
    if (!entry || !(entry->*guid))
        return {};
    return GuidText(*(entry->*guid));
}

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
    {L"objectType", [](const TEntryRow& r) { return GuidValue(r.Entry, &TACESpec::ObjectType); }},
    {L"inheritedObjectType",
     [](const TEntryRow& r) { return GuidValue(r.Entry, &TACESpec::InheritedObjectType); }},
    {L"data",
     [](const TEntryRow& r) {
         const std::optional<std::wstring> data = r.Entry ? EntryData(*r.Entry) : std::nullopt;
         return data ? TValue(*data) : TValue();
     }},
};

// Where an entry's own fields start, after its item and its part.
constexpr size_t EntryObjectStart = 2;

} // namespace

const TRecordKind<TEntryRow> EntryRecords{EntryFields, L"\t"};
const TRecordKind<TEntryRow> EntryObjectRecords{std::span(EntryFields).subspan(EntryObjectStart),
                                                L"\t"};

std::optional<std::wstring> EntryData(const TACESpec& entry)
{
    if (entry.Tail.empty())
        return std::nullopt;
    static constexpr wchar_t Digits[] = L"0123456789ABCDEF";
    std::wstring hex;
    hex.reserve(entry.Tail.size() * 2);
    for (const BYTE byte : entry.Tail) {
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0xF];
    }
    return hex;
}

TWords FlagWords(DWORD flags)
{
    return BitNames(flags, AceFlagNames).Names;
}

TWords PolicyWords(DWORD mask)
{
    return BitNames(mask, LabelPolicyNames).Names;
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

TEntryRow EntryRowOf(const std::wstring& item, bool itemInLine, const TEntryPart& part,
                     TACESpec& entry, const TEntryCells& cells)
{
    return {item,          itemInLine, part.Word, part.Caption, entry.Account().Sid(),
            cells.Account, &entry,     &cells};
}
