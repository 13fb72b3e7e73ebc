#include "console/Run.h"

#include "security/Sddl.h"

namespace {

// One item's descriptor as its record reads it.
struct TSddlRow {
    const std::wstring& Item;
    const TDescriptorSddl& Descriptor;
};

// item, sddl, unread; the text line is the SDDL alone (none when nothing was read), what
// could not be read going to the messages.
constexpr TFieldOf<TSddlRow> SddlFields[] = {
    {L"item", [](const TSddlRow& r) { return TValue(TName{r.Item}); }},
    {L"sddl",
     [](const TSddlRow& r) {
         return r.Descriptor.Sddl.empty() ? TValue() : TValue(r.Descriptor.Sddl);
     },
     [](const TSddlRow& r) {
         return r.Descriptor.Sddl.empty() ? std::nullopt : std::optional(r.Descriptor.Sddl);
     }},
    {L"unread", [](const TSddlRow& r) { return TValue(UnreadParts(r.Descriptor)); }},
};
constexpr TRecordKind<TSddlRow> SddlRecords{SddlFields, L""};

int WriteSddl(const std::wstring& item, const TDescriptorSddl& descriptor, TFormat format,
              TTextOut& out, TProblems& problems)
{
    TRecordsOf<TSddlRow>(SddlRecords, format, out).Write({item, descriptor});
    if (format == TFormat::Text)
        if (const std::wstring unread = UnreadLine(descriptor); !unread.empty())
            problems.Message(L"unread", unread, item);
    return descriptor.Sddl.empty() ? StatusFailed : StatusDone;
}

} // namespace

// One item's descriptor in SDDL, and what of it could not be read.
int RunSddl(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    if (std::optional<TKeyItem> key = KeyOfName(command.Item)) {
        key->Path = StoredKeyPath(readers.Registry, key->Hive, key->Path);
        const HKEY opened = OpenKeyItem(*key, readers.Registry, problems, TKeyUse::Descriptor);
        if (!opened)
            return StatusFailed;
        return WriteSddl(KeyName(key->Hive, key->Path), KeyDescriptorSddl(readers.Keys, opened),
                         command.Format, out, problems);
    }
    const std::optional<std::wstring> path = ExistingPath(command.Item, problems);
    if (!path)
        return StatusFailed;
    return WriteSddl(*path, FileDescriptorSddl(readers.Files, *path), command.Format, out,
                     problems);
}
