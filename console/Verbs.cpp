#include "console/Verbs.h"

#include "common/LongPath.h"
#include "common/Names.h"
#include "console/Records.h"
#include "files/UFiles.h"
#include "security/AceText.h"
#include "security/EntryParts.h"
#include "security/Sddl.h"
#include "scan/LabelScan.h"

#include <sddl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace {

// The item as an absolute path without a closing "\" (but a drive's root's), as the shell
// tree gives a folder's path to the window's scan. Its names stay as typed: "foo." is not
// "foo", and "CON" is a folder's name, not the console.
std::wstring FullItemPath(const std::wstring& item)
{
    std::optional<std::wstring> full = AbsolutePath(item);
    if (!full)
        throw EFileAccess(L"Chemin incorrect " + Quoted(item) + L" : " +
                          SystemErrorText(::GetLastError()));
    std::wstring& path = *full;
    while (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':')
        path.pop_back();
    return path;
}

// The name of the first entry in folder (a path with its closing "\\") whose long or short
// name is name, case aside; none when no entry is. The search by the name matches both names
// and may give others first: another case of a name, or under Windows a name without an
// extension for a pattern that ends with ".", which is how "FOO." would reach the folder "foo"
// beside "foo.". A pattern that ends with a dot or a space may also miss the name itself (Wine
// drops them): such a name is then looked for in the whole folder.
std::optional<std::wstring> StoredName(const std::wstring& folder, const std::wstring& name)
{
    if (name.empty())
        return std::nullopt;
    const bool rewritable = name.back() == L'.' || name.back() == L' ';
    for (const std::wstring& pattern : {name, std::wstring(L"*")}) {
        WIN32_FIND_DATAW found;
        const unique_hfind search(::FindFirstFileExW(SystemPath(folder + pattern).c_str(),
                                                     FindExInfoStandard, &found,
                                                     FindExSearchNameMatch, nullptr, 0));
        if (search) {
            do {
                if (SameName(found.cFileName, name) || SameName(found.cAlternateFileName, name))
                    return std::wstring(found.cFileName);
            } while (::FindNextFileW(search.get(), &found));
        }
        if (!rewritable)
            break;
    }
    return std::nullopt;
}

// The folder's path with each name spelled as the file system keeps it and the drive's
// letter in upper case, as the shell tree hands a path to the window's scan, so that the
// lines are the window's however the path was typed. From the first name that is not
// found (or holds a wildcard), the rest stays as given.
std::wstring StoredSpelling(const std::wstring& path)
{
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\')
        return path; // a share's path stays as given
    std::wstring spelled = path.substr(0, 3);
    if (spelled[0] >= L'a' && spelled[0] <= L'z')
        spelled[0] = static_cast<wchar_t>(spelled[0] - L'a' + L'A');
    for (size_t at = 3; at < path.size();) {
        const size_t end = std::min(path.find(L'\\', at), path.size());
        const std::wstring name = path.substr(at, end - at);
        std::optional<std::wstring> stored;
        if (name.find_first_of(L"*?") == std::wstring::npos)
            stored = StoredName(spelled, name);
        if (!stored)
            return spelled + path.substr(at);
        spelled += *stored;
        if (end < path.size())
            spelled += L'\\';
        at = end + 1;
    }
    return spelled;
}

// The system's error code of a failure, where it has one.
std::optional<DWORD> CodeOf(const Exception& e)
{
    const auto* access = dynamic_cast<const EFileAccess*>(&e);
    if (access && access->Code() != 0)
        return access->Code();
    if (e.SystemCode() != 0)
        return e.SystemCode();
    return std::nullopt;
}

// A key's full name as the registry has it, a NUL as a NUL: what JSON carries and text and CSV
// write again.
std::wstring KeyName(HKEY hive, const std::wstring& path)
{
    return KeyNameOfShown(KeyFullName(hive, path));
}

// Where a command's messages go: in text the lines a person reads; in JSON and CSV a record
// each (item, what, message, code), so that standard error reads as the output does.
class TProblems {
  public:
    // A notice, when given, comes first.
    TProblems(TFormat format, TTextOut& err, const std::optional<std::wstring>& notice)
        : records_(format, err, {L"item", L"what", L"message", L"code"})
    {
        if (notice)
            Message(L"notice", *notice);
    }

    TFormat Format() const noexcept { return records_.Format(); }

    // A message about an item (none: about the run); text writes the message alone.
    void Message(const wchar_t* what, const std::wstring& message,
                 const std::optional<std::wstring>& item = std::nullopt,
                 std::optional<DWORD> code = std::nullopt)
    {
        records_.Write(Record(item, what, message, code), message);
    }

    // An item a scan could not examine: "item<tab>what<tab>reason" in text.
    void Skipped(const std::wstring& item, TSkipWhat what, const Exception& reason)
    {
        const std::wstring message = reason.Message();
        records_.Write(Record(item, SkipWhatName(what), message, CodeOf(reason)),
                       WrittenName(item) + L"\t" + SkipWhatName(what) + L"\t" + message);
    }

  private:
    static TRecord Record(const std::optional<std::wstring>& item, const wchar_t* what,
                          const std::wstring& message, std::optional<DWORD> code)
    {
        return {{L"item", item ? TValue(TName{*item}) : TValue()},
                {L"what", std::wstring(what)},
                {L"message", message},
                {L"code", code ? TValue(static_cast<unsigned long long>(*code)) : TValue()}};
    }

    TRecordOut records_;
};

// The item's absolute path, spelled as a scan spells it, when something is there; otherwise
// its message.
std::optional<std::wstring> ExistingPath(const std::wstring& item, TProblems& problems)
{
    std::wstring path = FullItemPath(item);
    if (::GetFileAttributesW(SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        problems.Message(
            L"error", L"Impossible d'atteindre " + Quoted(path) + L" : " + SystemErrorText(error),
            path, error);
        return std::nullopt;
    }
    return StoredSpelling(path);
}

// Opens the key as the registry object's current key, for use; otherwise its message.
HKEY OpenKeyItem(const TKeyItem& key, TRegistryExt& registry, TProblems& problems,
                 TKeyUse use = TKeyUse::List)
{
    try {
        return OpenKeyBelow(registry, key.Hive, key.Path, use);
    }
    catch (const Exception& e) {
        const std::optional<DWORD> code = CodeOf(e);
        problems.Message(L"error",
                         L"Impossible d'ouvrir la cl\u00e9 " +
                             Quoted(KeyFullName(key.Hive, key.Path)) +
                             (code ? L" : " + SystemErrorText(*code) : std::wstring()),
                         KeyName(key.Hive, key.Path), code);
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// The fields of the records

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

// The label scan's fields: item, kind, level, sid, policy, mask, flags, flagsRaw, inherited.
TRecord ScanRecord(const std::wstring& item, const TLabelFound& found)
{
    TACESpec& entry = found.Entry;
    return {{L"item", TName{item}},
            {L"kind", std::wstring(ItemKindName(found.Kind))},
            {L"level", TName{found.Account}},
            {L"sid", SidValue(entry.Account().Sid())},
            {L"policy", WordsOf(entry.Mask, PolicyNames)},
            {L"mask", MaskValue(entry)},
            {L"flags", WordsOf(entry.AceFlags, FlagNames)},
            {L"flagsRaw", Number(entry.AceFlags)},
            {L"inherited", (entry.AceFlags & INHERITED_ACE) != 0}};
}

TRecordOut ScanRecords(TFormat format, TTextOut& out)
{
    return TRecordOut(format, out,
                      {L"item", L"kind", L"level", L"sid", L"policy", L"mask", L"flags",
                       L"flagsRaw", L"inherited"});
}

// show's and find's records: item, part, type, account, sid, mask, flags, flagsRaw, rights.
TRecordOut EntryRecords(TFormat format, TTextOut& out)
{
    return TRecordOut(
        format, out,
        {L"item", L"part", L"type", L"account", L"sid", L"mask", L"flags", L"flagsRaw", L"rights"});
}

// A part as the records name it.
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

TRecord EntryRecord(const std::wstring& item, const TEntryPart& part, TACESpec& entry,
                    const TEntryCells& cells)
{
    return {{L"item", TName{item}},
            {L"part", std::wstring(PartWord(part))},
            {L"type", Number(entry.AceType)},
            {L"account", TName{cells.Account}},
            {L"sid", SidValue(entry.Account().Sid())},
            {L"mask", MaskValue(entry)},
            {L"flags", WordsOf(entry.AceFlags, FlagNames)},
            {L"flagsRaw", Number(entry.AceFlags)},
            {L"rights", cells.Text}};
}

// An entry as one row: part, account, mask, flags and the decoded entry on one line.
std::wstring EntryRow(const TEntryPart& part, const TEntryCells& cells)
{
    return std::wstring(part.Caption) + L"\t" + WrittenName(cells.Account) + L"\t" + cells.Mask +
           L"\t" + cells.Flags + L"\t" + cells.Text;
}

// The owner or the primary group: its own record, the row "Propriétaire<tab>account<tab>SID".
void WriteHolder(TRecordOut& rows, const std::wstring& item, const wchar_t* part,
                 const wchar_t* caption, PSID sid, TAccount& lookup)
{
    const std::wstring account = SidAccountCell(sid, lookup);
    const std::wstring sidText = sid ? SidString(sid) : std::wstring();
    rows.Write({{L"item", TName{item}},
                {L"part", std::wstring(part)},
                {L"type", {}},
                {L"account", sid ? TValue(TName{account}) : TValue()},
                {L"sid", SidValue(sid)},
                {L"mask", {}},
                {L"flags", {}},
                {L"flagsRaw", {}},
                {L"rights", {}}},
               std::wstring(caption) + L"\t" + WrittenName(account) + L"\t" + sidText);
}

// ---------------------------------------------------------------------------------------
// Scan and find

// The console's side of a run over many items: the watch follows it, the labelled items go
// to the records (scan), and the items that could not be examined are reported when asked for.
class TRunEvents final : public TLabelScanEvents {
  public:
    TRunEvents(TRecordOut* found, TProblems& problems, bool reportSkipped, bool keys,
               TRunWatch* watch) noexcept
        : found_(found), problems_(problems), reportSkipped_(reportSkipped), keys_(keys),
          watch_(watch)
    {
    }

    bool Examine(const std::wstring& item) override
    {
        if (!watch_)
            return true;
        if (watch_->StopRequested()) {
            stopped_ = true;
            return false;
        }
        watch_->Examined(item);
        return true;
    }

    void Found(const TLabelFound& found) override
    {
        if (watch_)
            watch_->Found();
        if (!found_)
            return;
        const std::wstring item = NameOf(found.Item);
        found_->Write(ScanRecord(item, found),
                      WrittenName(item) + L";" + WrittenName(found.Account));
    }

    void Skipped(const std::wstring& item, TSkipWhat what, const Exception& reason) override
    {
        if (what == TSkipWhat::Listing && start_ && item == *start_) {
            startUnlisted_ = CodeOf(reason).value_or(0);
            return;
        }
        if (watch_)
            watch_->Skipped();
        if (reportSkipped_)
            problems_.Skipped(NameOf(item), what, reason);
    }

    bool Stopped() const noexcept { return stopped_; }

    // The start as the scan names it: a failure to list it fails the run, and is no skip.
    void SetStart(const std::wstring& item) { start_ = item; }
    // Whether the start could not be listed: the system's code, or 0 for a key that may not
    // be listed at all.
    std::optional<DWORD> StartUnlisted() const noexcept { return startUnlisted_; }

    // An item as the scan names it made its true name: a key's full name as shown with its
    // NULs, a path with the single "\" of a path typed (the walk doubles it below a root).
    std::wstring NameOf(const std::wstring& item) const
    {
        return keys_ ? KeyNameOfShown(item) : SingleSeparators(item);
    }

  private:
    TRecordOut* found_;
    TProblems& problems_;
    bool reportSkipped_;
    bool keys_;
    TRunWatch* watch_;
    bool stopped_ = false;
    std::optional<std::wstring> start_;
    std::optional<DWORD> startUnlisted_;
};

// find's check: every entry of the label part, the DACL and, where it can be read, the SACL
// that names the SID is a row. A part that cannot be read loses none of the others.
class TSidSearch final : public TItemCheck {
  public:
    // withSacl: the security privilege is on, so that a SACL may be read and a refusal of it
    // is a skip; without it every SACL read is refused, which says nothing of the item.
    TSidSearch(PSID sid, TAccount& lookup, TRecordOut& rows, TRunEvents& events, TRunWatch* watch,
               bool withSacl) noexcept
        : sid_(sid), lookup_(lookup), rows_(rows), events_(events), watch_(watch),
          withSacl_(withSacl)
    {
    }

    // A key's SACL reads only through a handle opened with the right to it.
    TKeyUse KeyUse() const noexcept override
    {
        return withSacl_ ? TKeyUse::Descriptor : TKeyUse::List;
    }

    DWORD Check(TACLSpec& reader, const TLoad& load, TItemKind kind,
                const std::function<std::wstring()>& name, TSkipWhat&) override
    {
        const TObjectClass objectClass =
            kind == TItemKind::Key ? TObjectClass::Key : TObjectClass::File;
        bool found = false;
        for (const TEntryPart& part : EntryParts) {
            const auto skip = [&](const Exception& e) {
                if (part.Value == LabelPart.Value)
                    events_.Skipped(name(), TSkipWhat::Label, e);
                else if (part.Value == DaclPart.Value)
                    events_.Skipped(name(), TSkipWhat::Dacl, e);
                else if (withSacl_)
                    events_.Skipped(name(), TSkipWhat::Sacl, e);
            };
            try {
                SetSecurityInfo(reader, part.Value);
                if (const DWORD refused = load()) {
                    skip(EFileAccess(refused));
                    continue;
                }
            }
            catch (const Exception& e) {
                skip(e);
                continue;
            }
            for (int i = 0; i < reader.Count(); ++i) {
                TACESpec& entry = reader.GetEntry(i);
                const PSID sid = entry.Account().Sid();
                if (!sid || !::EqualSid(sid, sid_))
                    continue;
                const std::wstring item = events_.NameOf(name());
                const TEntryCells cells = EntryCells(entry, objectClass, lookup_, TEntryText::Line);
                rows_.Write(EntryRecord(item, part, entry, cells),
                            WrittenName(item) + L"\t" + EntryRow(part, cells));
                found = true;
            }
        }
        if (found && watch_)
            watch_->Found();
        return 0; // each part's refusal is reported above
    }

  private:
    PSID sid_;
    TAccount& lookup_;
    TRecordOut& rows_;
    TRunEvents& events_;
    TRunWatch* watch_;
    bool withSacl_;
};

// The end of a run: the summary where one is due, with note after it, and the status.
int RunEnd(int status, const TRunEvents& events, TRunWatch* watch, TProblems& problems,
           const std::wstring& note)
{
    const bool stopped = events.Stopped();
    if (watch)
        if (const std::optional<std::wstring> summary = watch->Finish(stopped))
            problems.Message(stopped ? L"stopped" : L"summary", *summary + note);
    if (status == StatusDone && stopped)
        return StatusStopped;
    return status;
}

// A walk of the folder at item and everything below it through a scan; a start that cannot
// be listed fails.
int WalkFolder(const std::wstring& path, TLabelScan& scan, TRunEvents& events, TProblems& problems)
{
    std::optional<DWORD> startError;
    TFiles walker(true);
    walker.OnEntry = [&](TFiles&, const std::wstring& entry, bool isFile, bool&, bool& abortWalk) {
        scan.FolderEntry(entry, isFile, abortWalk);
    };
    walker.OnUnlisted = [&](TFiles&, const std::wstring& folder, DWORD error) {
        if (folder == path)
            startError = error;
        else
            events.Skipped(folder, TSkipWhat::Listing, EFileAccess(error));
    };
    walker.Walk(FolderScanMask(path), true, 0);
    if (startError) {
        problems.Message(L"error",
                         L"Impossible de lister le dossier " + Quoted(path) + L" : " +
                             SystemErrorText(*startError),
                         path, *startError);
        return StatusFailed;
    }
    return StatusDone;
}

// The folder as the scan's lines spell it.
std::wstring ScanStart(const std::wstring& item)
{
    return StoredSpelling(FullItemPath(item));
}

// What a walk does at each item, made for the walk's events.
using TCheckMaker = std::function<std::unique_ptr<TItemCheck>(TRunEvents& events)>;

// Walks the item, a key or a folder, and everything below it, each item checked as makeCheck
// says; labelled items go to found (none: the check writes what it finds), and note follows
// the summary. A start that cannot be opened or listed fails.
int Walk(const TCommand& command, TCommandReaders& readers, TRecordOut* found, TProblems& problems,
         const TCheckMaker& makeCheck, const std::wstring& note = {})
{
    if (std::optional<TKeyItem> key = KeyItem(command.Item)) {
        key->Path = StoredKeyPath(readers.Registry, key->Hive, key->Path);
        if (!OpenKeyItem(*key, readers.Registry, problems))
            return StatusFailed;
        TRunEvents events(found, problems, command.ReportSkipped, true, readers.Watch);
        std::wstring start = key->Path;
        if (start.empty() || start.back() != L'\\')
            start += L'\\';
        events.SetStart(KeyFullName(key->Hive, start));
        const std::unique_ptr<TItemCheck> check = makeCheck(events);
        TLabelScan(nullptr, &readers.Keys, &readers.Registry, *check, events, false)
            .Keys(key->Hive, key->Path);
        int status = StatusDone;
        if (const std::optional<DWORD> unlisted = events.StartUnlisted()) {
            problems.Message(
                L"error",
                L"Impossible de lister la cl\u00e9 " + Quoted(KeyFullName(key->Hive, start)) +
                    L" : " +
                    (*unlisted ? SystemErrorText(*unlisted) : std::wstring(DescriptorOnlyKeyText)),
                KeyName(key->Hive, start), *unlisted ? unlisted : std::optional<DWORD>());
            status = StatusFailed;
        }
        return RunEnd(status, events, readers.Watch, problems, note);
    }
    const std::wstring path = ScanStart(command.Item);
    TRunEvents events(found, problems, command.ReportSkipped, false, readers.Watch);
    const std::unique_ptr<TItemCheck> check = makeCheck(events);
    TLabelScan scan(&readers.Files, nullptr, nullptr, *check, events, command.Files);
    return RunEnd(WalkFolder(path, scan, events, problems), events, readers.Watch, problems, note);
}

int Scan(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    TRecordOut records = ScanRecords(command.Format, out);
    records.Start();
    TAccountNames names(readers.Lookup);
    return Walk(command, readers, &records, problems, [&](TRunEvents& events) {
        return std::make_unique<TLabelCheck>(names, events, command.ExplicitOnly);
    });
}

// The SID find looks for: a SID's string form as it is, so that a SID no account has any more
// is found too; otherwise an account's name, which must resolve.
std::vector<BYTE> SearchedSid(const std::wstring& given, TAccount& lookup)
{
    if (given.size() > 2 && (given[0] == L'S' || given[0] == L's') && given[1] == L'-') {
        PSID sid = nullptr;
        if (!::ConvertStringSidToSidW(given.c_str(), &sid))
            throw EUsage(L"SID incorrect : " + Quoted(given) + L" : " +
                         SystemErrorText(::GetLastError()));
        const unique_hlocal owner(sid);
        const auto* bytes = static_cast<const BYTE*>(sid);
        return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
    }
    try {
        return lookup.SidOfName(given);
    }
    catch (const Exception& e) {
        throw EUsage(L"Compte inconnu : " + Quoted(given) + L" : " + e.Message());
    }
}

int Find(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    std::vector<BYTE> sid = SearchedSid(command.Account, readers.Lookup);
    TRecordOut rows = EntryRecords(command.Format, out);
    rows.Start();
    // The program enables the privilege where the user holds it, before the readers are made.
    const bool withSacl = PrivilegeEnabled(SecurityPrivilegeIndex);
    return Walk(
        command, readers, nullptr, problems,
        [&](TRunEvents& events) {
            return std::make_unique<TSidSearch>(sid.data(), readers.Lookup, rows, events,
                                                readers.Watch, withSacl);
        },
        withSacl
            ? std::wstring()
            : std::wstring(L" ; SACL non recherch\u00e9es : privil\u00e8ge de s\u00e9curit\u00e9 "
                           L"non d\u00e9tenu"));
}

// ---------------------------------------------------------------------------------------
// Show and sddl

// Each read on its own, so that a refused part loses none of the others: the owner and the
// group first, then the entries of each part.
int ShowParts(const std::wstring& item, TACLSpec& reader, const std::function<void()>& load,
              TObjectClass objectClass, TAccount& lookup, TRecordOut& rows, TProblems& problems)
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
                    rows.Write(EntryRecord(item, part, entry, cells), EntryRow(part, cells));
                }
                catch (const Exception& e) {
                    problems.Message(PartWord(part),
                                     L"Impossible de décrire l'entrée " + std::to_wstring(i + 1) +
                                         L" (" + part.Caption + L") : " + e.Message(),
                                     item, CodeOf(e));
                }
            }
        }
        catch (const Exception& e) {
            problems.Message(PartWord(part),
                             L"Impossible de lire " + std::wstring(part.WithArticle) + L" : " +
                                 e.Message(),
                             item, CodeOf(e));
        }
    }
    return read > 0 ? StatusDone : StatusFailed;
}

int WriteSddl(const std::wstring& item, const TDescriptorSddl& descriptor, TFormat format,
              TTextOut& out, TProblems& problems)
{
    const int status = descriptor.Sddl.empty() ? StatusFailed : StatusDone;
    if (format == TFormat::Text) {
        if (!descriptor.Sddl.empty())
            out.Line(descriptor.Sddl);
        if (const std::wstring unread = UnreadLine(descriptor); !unread.empty())
            problems.Message(L"unread", unread, item);
        return status;
    }
    TRecordOut records(format, out, {L"item", L"sddl", L"unread"});
    records.Write({{L"item", TName{item}},
                   {L"sddl", descriptor.Sddl.empty() ? TValue() : TValue(descriptor.Sddl)},
                   {L"unread", UnreadParts(descriptor)}},
                  {});
    return status;
}

int Show(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    TRecordOut rows = EntryRecords(command.Format, out);
    rows.Start();
    if (std::optional<TKeyItem> key = KeyItem(command.Item)) {
        key->Path = StoredKeyPath(readers.Registry, key->Hive, key->Path);
        const HKEY opened = OpenKeyItem(*key, readers.Registry, problems, TKeyUse::Descriptor);
        if (!opened)
            return StatusFailed;
        return ShowParts(
            KeyName(key->Hive, key->Path), readers.Keys, [&] { readers.Keys.LoadFromKey(opened); },
            TObjectClass::Key, readers.Lookup, rows, problems);
    }
    const std::optional<std::wstring> path = ExistingPath(command.Item, problems);
    if (!path)
        return StatusFailed;
    return ShowParts(
        *path, readers.Files, [&] { readers.Files.LoadFromFile(*path); }, TObjectClass::File,
        readers.Lookup, rows, problems);
}

int Sddl(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    if (std::optional<TKeyItem> key = KeyItem(command.Item)) {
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

// The usage error of a command that parsed but names what cannot be used (an unknown account).
int UsageError(const EUsage& e, TTextOut& err)
{
    err.Line(e.Message());
    err.Write(UsageText());
    return StatusUsage;
}

int Run(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err,
        TProblems& problems)
{
    try {
        switch (command.Verb) {
        case TVerb::Help:
            out.Write(UsageText());
            return StatusDone;
        case TVerb::Scan:
            return Scan(command, readers, out, problems);
        case TVerb::Find:
            return Find(command, readers, out, problems);
        case TVerb::Show:
            return Show(command, readers, out, problems);
        case TVerb::Sddl:
            return Sddl(command, readers, out, problems);
        }
    }
    catch (const EUsage& e) {
        return UsageError(e, err);
    }
    catch (const Exception& e) {
        problems.Message(L"error", e.Message(), std::nullopt, CodeOf(e));
    }
    catch (const std::exception& e) {
        problems.Message(L"error", L"Erreur inattendue : " + FromUtf8(e.what()));
    }
    return StatusFailed;
}

} // namespace

int RunCommand(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err,
               const std::optional<std::wstring>& notice)
{
    TProblems problems(command.Format, err, notice);
    return Run(command, readers, out, err, problems);
}

int RunCommandLine(std::span<const std::wstring> arguments, TCommandReaders& readers, TTextOut& out,
                   TTextOut& err, const std::optional<std::wstring>& notice)
{
    TCommand command;
    try {
        command = ParseCommand(arguments);
    }
    catch (const EUsage& e) {
        if (notice)
            err.Line(*notice);
        return UsageError(e, err);
    }
    TProblems problems(command.Format, err, notice);
    if (command.OutputFile.empty())
        return Run(command, readers, out, err, problems);
    // JSON Lines admit no byte-order mark; text and CSV get one, which spreadsheets and
    // PowerShell 5.1 need to read the names right.
    return RunIntoFile(
        command.OutputFile, command.Format != TFormat::Json,
        [&](TTextOut& file) { return Run(command, readers, file, err, problems); },
        [&](TOutputNote note, const std::wstring& message, std::optional<DWORD> code) {
            problems.Message(note == TOutputNote::Failed ? L"error" : L"output", message,
                             command.OutputFile, code);
        });
}

int RunProgram(std::span<const std::wstring> arguments, TTextOut& out, TTextOut& err,
               TWow64Question underWow64, TRunWatch* watch)
{
    try {
        std::optional<std::wstring> notice;
        if (underWow64 && underWow64())
            notice = Wow64Notice;
        try {
            TPrivilege privilege;
            privilege.EnablePrivilege(SecurityPrivilegeIndex, false);
        }
        catch (const Exception&) {
            // Without the privilege each SACL read is refused and says so.
        }
        TFileACLSpec files;
        TRegACLSpec keys;
        TRegistryExt registry; // after the privilege: its access is decided now
        TAccount lookup;
        TCommandReaders readers{files, keys, registry, lookup, watch};
        return RunCommandLine(arguments, readers, out, err, notice);
    }
    catch (const std::exception& e) {
        err.Line(L"Erreur inattendue : " + FromUtf8(e.what()));
    }
    catch (...) {
        err.Line(L"Erreur inattendue");
    }
    return StatusFailed;
}
