#include "console/EntryRecords.h"

#include "registry/KeyNames.h"

namespace {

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
