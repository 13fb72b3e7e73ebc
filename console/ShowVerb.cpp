#include "console/EntryRecords.h"
#include "console/Run.h"

#include "security/Sddl.h"

namespace {

// The owner or the primary group: its own record, the row "Propriétaire<tab>account<tab>SID".
void WriteHolder(TRecordsOf<TEntryRow>& rows, const std::wstring& item, const wchar_t* part,
                 const wchar_t* caption, PSID sid, TAccount& lookup)
{
    const std::wstring account = SidAccountCell(sid, lookup);
    rows.Write({item, false, part, caption, sid, account, nullptr, nullptr});
}

// Each read on its own, so that a refused part loses none of the others: the owner and the
// group first, then the entries of each part.
int ShowParts(const std::wstring& item, TACLSpec& reader, const std::function<void()>& load,
              TItemKind objectClass, TAccount& lookup, TRecordsOf<TEntryRow>& rows,
              TProblems& problems)
{
    int read = 0;
    try {
        SetSecurityInfo(reader, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION);
        load();
        ++read;
        const std::vector<BYTE>& descriptor = reader.DescriptorBytes();
        PSID owner = nullptr;
        PSID group = nullptr;
        if (!descriptor.empty()) {
            // The view checks each SID against the block before anything reads it.
            const TDescriptorView view(descriptor.data(), descriptor.size());
            owner = view.Owner();
            group = view.Group();
        }
        WriteHolder(rows, item, L"owner", L"Propriétaire", owner, lookup);
        WriteHolder(rows, item, L"group", L"Groupe", group, lookup);
    }
    catch (const Exception& e) {
        problems.Message(L"owner",
                         L"Impossible de lire le propriétaire et le groupe : " + e.Message(), item,
                         CodeOf(e));
    }
    for (const TEntryPart& part : EntryParts) {
        try {
            SetSecurityInfo(reader, part.Value);
            load();
            ++read;
            for (int i = 0; i < reader.Count(); ++i) {
                // An entry that cannot be described is named and hides none after it.
                try {
                    TACESpec& entry = reader.GetEntry(i);
                    const TEntryCells cells =
                        EntryCells(entry, objectClass, lookup, TEntryText::Line);
                    rows.Write(EntryRowOf(item, false, part, entry, cells));
                }
                catch (const Exception& e) {
                    problems.Message(part.Word,
                                     L"Impossible de décrire l'entrée " + std::to_wstring(i + 1) +
                                         L" (" + part.Caption + L") : " + e.Message(),
                                     item, CodeOf(e));
                }
            }
        }
        catch (const Exception& e) {
            problems.Message(part.Word,
                             L"Impossible de lire " + std::wstring(part.WithArticle) + L" : " +
                                 e.Message(),
                             item, CodeOf(e));
        }
    }
    return read > 0 ? StatusDone : StatusFailed;
}

} // namespace

// The owner, the group and every entry of each part of one item's descriptor.
int RunShow(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    TRecordsOf<TEntryRow> rows(EntryRecords, command.Format, out);
    rows.Start();
    if (std::optional<TKeyItem> key = KeyOfName(command.Item)) {
        key->Path = StoredKeyPath(readers.Registry, key->Hive, key->Path);
        const HKEY opened = OpenKeyItem(*key, readers.Registry, problems, TKeyUse::Descriptor);
        if (!opened)
            return StatusFailed;
        return ShowParts(
            KeyName(key->Hive, key->Path), readers.Keys, [&] { readers.Keys.LoadFromKey(opened); },
            TItemKind::Key, readers.Lookup, rows, problems);
    }
    const std::optional<std::wstring> path = ExistingPath(command.Item, problems);
    if (!path)
        return StatusFailed;
    return ShowParts(
        *path, readers.Files, [&] { readers.Files.LoadFromFile(*path); }, TItemKind::File,
        readers.Lookup, rows, problems);
}
