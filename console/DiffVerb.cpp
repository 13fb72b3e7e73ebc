#include "console/DumpDiff.h"
#include "console/DumpRecords.h"
#include "console/Run.h"

#include "common/Names.h"
#include "registry/Hives.h"
#include "registry/KeyNames.h"

namespace {

using TText = std::optional<std::wstring>;

// A value as the text line writes it: a name in the program's notation, a list joined by
// blanks (an entry's text holds none), nothing as an empty column.
std::wstring TextOf(const TValue& value)
{
    struct {
        std::wstring operator()(std::monostate) const { return {}; }
        std::wstring operator()(const std::wstring& text) const { return text; }
        std::wstring operator()(const TName& name) const { return WrittenName(name.Text); }
        std::wstring operator()(unsigned long long number) const { return std::to_wstring(number); }
        std::wstring operator()(bool truth) const { return truth ? L"true" : L"false"; }
        std::wstring operator()(const TWords& words) const
        {
            std::wstring joined;
            for (const std::wstring& word : words)
                joined += (joined.empty() ? L"" : L" ") + word;
            return joined;
        }
        std::wstring operator()(const TRecordList&) const { return {}; }
    } visitor;
    return std::visit(visitor, value);
}

// item, change, part, old, new, entry, count; the text line has every column, tab-separated,
// an empty one where the change has no such value.
constexpr TFieldOf<TDumpChange> ChangeFields[] = {
    {L"item", [](const TDumpChange& c) { return TValue(TName{c.Item}); },
     [](const TDumpChange& c) { return TText(WrittenName(c.Item)); }},
    {L"change", [](const TDumpChange& c) { return TValue(std::wstring(c.Change)); },
     [](const TDumpChange& c) { return TText(c.Change); }},
    {L"part", [](const TDumpChange& c) { return c.Part ? TValue(std::wstring(c.Part)) : TValue(); },
     [](const TDumpChange& c) { return TText(c.Part ? c.Part : L""); }},
    {L"old", [](const TDumpChange& c) { return c.Old; },
     [](const TDumpChange& c) { return TText(TextOf(c.Old)); }},
    {L"new", [](const TDumpChange& c) { return c.New; },
     [](const TDumpChange& c) { return TText(TextOf(c.New)); }},
    {L"entry", [](const TDumpChange& c) { return c.Entry ? TValue(*c.Entry) : TValue(); },
     [](const TDumpChange& c) { return TText(c.Entry.value_or(L"")); }},
    {L"count", [](const TDumpChange& c) { return c.Count ? TValue(*c.Count) : TValue(); },
     [](const TDumpChange& c) { return TText(c.Count ? std::to_wstring(*c.Count) : L""); }},
};
constexpr TRecordKind<TDumpChange> ChangeRecords{ChangeFields, L"\t"};

// Whether two starts name the same item: case aside, a hive by any of its names.
bool SameStart(std::wstring_view a, std::wstring_view b)
{
    const auto trimmed = [](std::wstring_view path) {
        while (path.size() > 1 && path.back() == L'\\')
            path.remove_suffix(1);
        return path;
    };
    const size_t cutA = a.find(L'\\');
    const size_t cutB = b.find(L'\\');
    const HKEY hiveA = HiveOfName(a.substr(0, cutA));
    const HKEY hiveB = HiveOfName(b.substr(0, cutB));
    if (hiveA || hiveB) {
        // "HKCU", "HKCU\\" and "HKEY_CURRENT_USER\\" are one key.
        const auto below = [](std::wstring_view key, size_t cut) {
            std::wstring_view path =
                cut == std::wstring_view::npos ? std::wstring_view() : key.substr(cut);
            while (!path.empty() && path.back() == L'\\')
                path.remove_suffix(1);
            return path;
        };
        return hiveA == hiveB && SameName(below(a, cutA), below(b, cutB));
    }
    return SameName(trimmed(a), trimmed(b));
}

// Why two dumps cannot be compared; none when they can.
std::optional<std::wstring> Incomparable(const TDumpReader& old, const TDumpReader& now)
{
    for (const TDumpReader* dump : {&old, &now})
        if (!dump->End().Complete)
            return Quoted(dump->Path()) +
                   L" est un dump arrêté avant sa fin (Ctrl+C) : il ne décrit pas tout l'arbre";
    if (!SameStart(old.End().Start, now.End().Start))
        return L"Les dumps ne partent pas du même élément : " +
               Quoted(WrittenName(old.End().Start)) + L" et " +
               Quoted(WrittenName(now.End().Start));
    const bool oldFiles = old.End().Has(DumpFilesOption);
    if (oldFiles != now.End().Has(DumpFilesOption))
        return L"Les dumps n'ont pas la même portée : " + Quoted(old.Path()) +
               (oldFiles ? L" avec" : L" sans") + L" les fichiers (--files), " +
               Quoted(now.Path()) + (oldFiles ? L" sans" : L" avec");
    return std::nullopt;
}

} // namespace

// The difference of two dumps: 0 when they describe the same descriptors, StatusDiffer when
// they do not; dumps that cannot be compared are refused before anything is written.
int RunDiff(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    // The differences reach standard output only once both dumps were read to their ends: a
    // dump refused part way gives none. The file of --output is replaced only then already.
    TSpooledOut spool;
    const bool spooled = command.OutputFile.empty();
    TRecordsOf<TDumpChange> records(ChangeRecords, command.Format, spooled ? spool : out);
    try {
        TDumpReader old(command.Item);
        TDumpReader now(command.Second);
        if (const std::optional<std::wstring> why = Incomparable(old, now)) {
            problems.Message(L"error", *why);
            return StatusFailed;
        }
        records.Start();
        TDumpComparison comparison([&](const TDumpChange& change) { records.Write(change); });
        bool stopped = false;
        const bool ended = CompareDumps(old, now, comparison, [&](const std::wstring& item) {
            if (!readers.Watch)
                return true;
            if (readers.Watch->StopRequested()) {
                stopped = true;
                return false;
            }
            // The progress line shows the item's name in the notation, whatever its kind.
            readers.Watch->Examined(TWalkItem{TItemKind::File, WrittenName(item)});
            return true;
        });
        if (readers.Watch)
            if (const std::optional<std::wstring> summary = readers.Watch->Finish(stopped))
                problems.Message(stopped ? L"stopped" : L"summary", *summary);
        if (spooled)
            spool.Release(out);
        if (!ended)
            return StatusStopped;
        return comparison.Differ() ? StatusDiffer : StatusDone;
    }
    catch (const EDump& e) {
        if (readers.Watch)
            readers.Watch->Finish(false);
        problems.Message(L"error", e.Message(), std::nullopt, CodeOf(e));
        return StatusFailed;
    }
}
