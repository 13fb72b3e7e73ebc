#include "console/EntryRecords.h"
#include "console/Run.h"

namespace {

// A labelled item as its record reads it.
struct TLabelRow {
    const std::wstring& Item; // its true name
    const TLabelFound& Found;
};

using TText = std::optional<std::wstring>;

// item, kind, level, sid, policy, mask, flags, flagsRaw, inherited; the text line
// "item;level".
constexpr TFieldOf<TLabelRow> LabelFields[] = {
    {L"item", [](const TLabelRow& r) { return TValue(TName{r.Item}); },
     [](const TLabelRow& r) { return TText(WrittenName(r.Item)); }},
    {L"kind",
     [](const TLabelRow& r) { return TValue(std::wstring(ItemKindName(r.Found.Item.Kind))); }},
    {L"level", [](const TLabelRow& r) { return TValue(TName{r.Found.Account}); },
     [](const TLabelRow& r) { return TText(WrittenName(r.Found.Account)); }},
    {L"sid", [](const TLabelRow& r) { return SidValue(r.Found.Entry.Account().Sid()); }},
    {L"policy", [](const TLabelRow& r) { return TValue(PolicyWords(r.Found.Entry.Mask)); }},
    {L"mask", [](const TLabelRow& r) { return MaskValue(r.Found.Entry); }},
    {L"flags", [](const TLabelRow& r) { return TValue(FlagWords(r.Found.Entry.AceFlags)); }},
    {L"flagsRaw",
     [](const TLabelRow& r) {
         return TValue(static_cast<unsigned long long>(r.Found.Entry.AceFlags));
     }},
    {L"inherited",
     [](const TLabelRow& r) { return TValue((r.Found.Entry.AceFlags & INHERITED_ACE) != 0); }},
};
constexpr TRecordKind<TLabelRow> LabelRecords{LabelFields, L";"};

} // namespace

// The items whose label part holds an entry, each with its first entry's level.
int RunScan(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    TRecordsOf<TLabelRow> records(LabelRecords, command.Format, out);
    records.Start();
    TAccountNames names(readers.Lookup);
    return Walk(
        command, readers,
        [&](const std::wstring& item, const TLabelFound& found) {
            records.Write({item, found});
        },
        problems,
        [&](TRunEvents& events) {
            return std::make_unique<TLabelCheck>(names, events, command.ExplicitOnly);
        });
}
