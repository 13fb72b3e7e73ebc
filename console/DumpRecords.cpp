#include "console/DumpRecords.h"

#include "console/EntryRecords.h"
#include "security/EntryParts.h"

#include <algorithm>
#include <iterator>

namespace {

// One item's values, each made once from its reads.
struct TDumpRow {
    const TDumpedItem& Item;
    TWords Read = {};
    TValue Owner = {}, OwnerAccount = {}, Group = {}, GroupAccount = {};
    TValue DaclProtected = {}, DaclAutoInherited = {}, SaclProtected = {}, SaclAutoInherited = {};
    TValue Label = {}, Sacl = {}, Dacl = {};
    TValue Sddl = {};
    TWords Unread = {};
};

// item, kind, read, listed, owner, ownerAccount, group, groupAccount, daclProtected,
// daclAutoInherited, saclProtected, saclAutoInherited, label, sacl, dacl, sddl, unread.
constexpr TFieldOf<TDumpRow> ItemFields[] = {
    {L"item", [](const TDumpRow& r) { return TValue(TName{r.Item.Item}); }},
    {L"kind", [](const TDumpRow& r) { return TValue(std::wstring(ItemKindName(r.Item.Kind))); }},
    {L"read", [](const TDumpRow& r) { return TValue(r.Read); }},
    {L"listed",
     [](const TDumpRow& r) { return r.Item.Listed ? TValue(*r.Item.Listed) : TValue(); }},
    {L"owner", [](const TDumpRow& r) { return r.Owner; }},
    {L"ownerAccount", [](const TDumpRow& r) { return r.OwnerAccount; }},
    {L"group", [](const TDumpRow& r) { return r.Group; }},
    {L"groupAccount", [](const TDumpRow& r) { return r.GroupAccount; }},
    {L"daclProtected", [](const TDumpRow& r) { return r.DaclProtected; }},
    {L"daclAutoInherited", [](const TDumpRow& r) { return r.DaclAutoInherited; }},
    {L"saclProtected", [](const TDumpRow& r) { return r.SaclProtected; }},
    {L"saclAutoInherited", [](const TDumpRow& r) { return r.SaclAutoInherited; }},
    {L"label", [](const TDumpRow& r) { return r.Label; }},
    {L"sacl", [](const TDumpRow& r) { return r.Sacl; }},
    {L"dacl", [](const TDumpRow& r) { return r.Dacl; }},
    {L"sddl", [](const TDumpRow& r) { return r.Sddl; }},
    {L"unread", [](const TDumpRow& r) { return TValue(r.Unread); }},
};
constexpr TRecordKind<TDumpRow> ItemRecords{ItemFields, L""};

struct TDumpEnd {
    const std::wstring& Start;
    const TWords& Options;
    bool Complete;
    unsigned long long Items;
};

// item (the start), kind ("end"), version, options, complete, items.
constexpr TFieldOf<TDumpEnd> EndFields[] = {
    {L"item", [](const TDumpEnd& e) { return TValue(TName{e.Start}); }},
    {L"kind", [](const TDumpEnd&) { return TValue(std::wstring(DumpEndKind)); }},
    {L"version", [](const TDumpEnd&) { return TValue(DumpVersion); }},
    {L"options", [](const TDumpEnd& e) { return TValue(e.Options); }},
    {L"complete", [](const TDumpEnd& e) { return TValue(e.Complete); }},
    {L"items", [](const TDumpEnd& e) { return TValue(e.Items); }},
};
constexpr TRecordKind<TDumpEnd> EndRecords{EndFields, L""};

// The reads in the order their failures are named, as the SDDL's readers name them.
constexpr BYTE MainRead =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr BYTE ReadOrder[] = {MainRead, SACL_SECURITY_INFORMATION, LABEL_SECURITY_INFORMATION};

size_t ReadIndex(BYTE parts) noexcept
{
    return static_cast<size_t>(std::find(std::begin(ReadOrder), std::end(ReadOrder), parts) -
                               std::begin(ReadOrder));
}

// The CSV line of a record in the header's columns: a field the record does not have is empty.
std::wstring CsvRecordIn(const std::vector<std::wstring>& header, const TRecord& record)
{
    std::wstring line;
    for (const std::wstring& name : header) {
        if (!line.empty())
            line += L',';
        const auto field = std::find_if(record.begin(), record.end(),
                                        [&](const TField& f) { return name == f.Name; });
        line += field == record.end() ? CsvField(TValue()) : CsvField(field->Value);
    }
    return line;
}

// An account or an entry's texts are remembered up to this many, then forgotten all at once:
// a tree holds few distinct ones, and a hostile one cannot make the memory grow with it.
constexpr size_t RememberedAtMost = 4096;

const TEntryPart& PartOf(BYTE part) noexcept
{
    for (const TEntryPart& known : EntryParts)
        if (known.Value == part)
            return known;
    return DaclPart;
}

TValue Truth(SECURITY_DESCRIPTOR_CONTROL control, SECURITY_DESCRIPTOR_CONTROL bit)
{
    return (control & bit) != 0;
}

} // namespace

const std::vector<std::wstring>& DumpItemFields()
{
    static const std::vector<std::wstring> names = FieldNames(ItemRecords);
    return names;
}

const std::vector<std::wstring>& DumpEndFields()
{
    static const std::vector<std::wstring> names = FieldNames(EndRecords);
    return names;
}

const std::vector<std::wstring>& DumpEntryFields()
{
    static const std::vector<std::wstring> names = FieldNames(EntryObjectRecords);
    return names;
}

const std::vector<std::wstring>& DumpCsvHeader()
{
    static const std::vector<std::wstring> names = [] {
        std::vector<std::wstring> header = DumpItemFields();
        for (const std::wstring& name : DumpEndFields())
            if (std::find(header.begin(), header.end(), name) == header.end())
                header.push_back(name);
        return header;
    }();
    return names;
}

TDumpOut::TDumpOut(TFormat format, TTextOut& out, TAccount& lookup)
    : format_(format), out_(out), lookup_(lookup)
{
}

void TDumpOut::Start()
{
    if (format_ != TFormat::Csv || started_)
        return;
    started_ = true;
    out_.Line(CsvLine(DumpCsvHeader()));
}

void TDumpOut::Write(const TRecord& record)
{
    if (format_ == TFormat::Csv) {
        Start();
        out_.Line(CsvRecordIn(DumpCsvHeader(), record));
    }
    else {
        out_.Line(JsonRecord(record));
    }
}

const std::wstring& TDumpOut::AccountOf(PSID sid)
{
    std::string key(static_cast<const char*>(sid), ::GetLengthSid(sid));
    if (const auto known = accounts_.find(key); known != accounts_.end())
        return known->second;
    if (accounts_.size() >= RememberedAtMost)
        accounts_.clear();
    return accounts_.emplace(std::move(key), SidAccountCell(sid, lookup_)).first->second;
}

TValue TDumpOut::Entries(std::span<const BYTE> block, BYTE part, TObjectClass objectClass)
{
    const bool label = part == LABEL_SECURITY_INFORMATION;
    // A label read that gave nothing holds no label entry; a DACL or SACL read that gave no
    // ACL has none (a DACL without an ACL lets anyone do anything).
    const auto none = [&] { return label ? TValue(TRecordList{}) : TValue(); };
    if (block.empty())
        return none();
    const TDescriptorView view(block.data(), block.size());
    const TDescriptorView::Acl acl = part == DACL_SECURITY_INFORMATION ? view.Dacl() : view.Sacl();
    if (!acl.Header)
        return none();
    const TEntryPart& entryPart = PartOf(part);
    static const std::wstring noItem;
    TRecordList list;
    for (const TAceBytes& ace : AclEntries(acl.Header, acl.Available).Found) {
        // Label entries travel in the SACL: each goes to its own part, whichever read gave it.
        if (part != DACL_SECURITY_INFORMATION &&
            (ace.Ace[0] == SYSTEM_MANDATORY_LABEL_ACE_TYPE) != label)
            continue;
        TACESpec entry(ace.Ace[0]);
        entry.LoadFromAce(ace.Ace, ace.Readable);
        std::string key(1, static_cast<char>(objectClass));
        key.append(reinterpret_cast<const char*>(ace.Ace), ace.Readable);
        auto known = cells_.find(key);
        if (known == cells_.end()) {
            if (cells_.size() >= RememberedAtMost)
                cells_.clear();
            std::optional<TEntryCells> cells;
            try {
                cells = EntryCells(entry, objectClass, lookup_, TEntryText::Line);
            }
            catch (const Exception&) {
                // Its texts cannot be made: the entry is still written, with what identifies it.
            }
            known = cells_.emplace(std::move(key), std::move(cells)).first;
        }
        const PSID sid = entry.Account().Sid();
        const std::wstring account = known->second ? known->second->Account
                                     : sid         ? AccountOf(sid)
                                                   : std::wstring();
        const TEntryRow row{
            noItem, false,   entryPart.Word, entryPart.Caption,
            sid,    account, &entry,         known->second ? &*known->second : nullptr};
        list.Records.push_back(RecordOf(EntryObjectRecords, row));
    }
    return list;
}

const TDescriptorSddl& TDumpOut::SddlOf(const std::optional<std::span<const BYTE>> (&reads)[3])
{
    // Items that share a descriptor share its text: the key is every read's bytes.
    std::string key;
    for (const std::optional<std::span<const BYTE>>& read : reads) {
        const size_t size = read ? read->size() : 0;
        key += read ? '+' : '-';
        key.append(reinterpret_cast<const char*>(&size), sizeof size);
        if (read)
            key.append(reinterpret_cast<const char*>(read->data()), read->size());
    }
    if (const auto known = sddl_.find(key); known != sddl_.end())
        return known->second;
    TDescriptorSddl text = PartsSddl(reads[0], reads[1], reads[2]);
    if (sddl_.size() >= RememberedAtMost)
        sddl_.clear();
    return sddl_.emplace(std::move(key), std::move(text)).first->second;
}

void TDumpOut::Item(const TDumpedItem& item)
{
    const TObjectClass objectClass =
        item.Kind == TItemKind::Key ? TObjectClass::Key : TObjectClass::File;
    std::optional<std::span<const BYTE>> reads[] = {item.Main, item.Sacl, item.Label};
    TDescriptorSddl described;
    described.Failures = item.Failures;
    TDumpRow row{item};
    // A block that does not hold what it should is a read that failed: its part is not
    // written as if it were empty.
    const auto failed = [&](size_t read, const Exception& e) {
        reads[read].reset();
        described.Failures.push_back({ReadOrder[read], e.Message()});
    };
    if (reads[0]) {
        try {
            row.Dacl = Entries(*reads[0], DACL_SECURITY_INFORMATION, objectClass);
            if (!reads[0]->empty()) {
                const TDescriptorView view(reads[0]->data(), reads[0]->size());
                if (const PSID owner = view.Owner()) {
                    row.Owner = SidString(owner);
                    row.OwnerAccount = TName{AccountOf(owner)};
                }
                if (const PSID group = view.Group()) {
                    row.Group = SidString(group);
                    row.GroupAccount = TName{AccountOf(group)};
                }
                row.DaclProtected = Truth(view.Control(), SE_DACL_PROTECTED);
                row.DaclAutoInherited = Truth(view.Control(), SE_DACL_AUTO_INHERITED);
            }
            else {
                row.DaclProtected = row.DaclAutoInherited = false;
            }
            row.Read = {L"owner", L"group", DaclPart.Word};
        }
        catch (const Exception& e) {
            row.Dacl = row.Owner = row.OwnerAccount = row.Group = row.GroupAccount = TValue();
            row.DaclProtected = row.DaclAutoInherited = TValue();
            failed(0, e);
        }
    }
    if (reads[1]) {
        try {
            row.Sacl = Entries(*reads[1], SACL_SECURITY_INFORMATION, objectClass);
            SECURITY_DESCRIPTOR_CONTROL control = 0;
            if (!reads[1]->empty())
                control = TDescriptorView(reads[1]->data(), reads[1]->size()).Control();
            row.SaclProtected = Truth(control, SE_SACL_PROTECTED);
            row.SaclAutoInherited = Truth(control, SE_SACL_AUTO_INHERITED);
            row.Read.push_back(SaclPart.Word);
        }
        catch (const Exception& e) {
            row.Sacl = row.SaclProtected = row.SaclAutoInherited = TValue();
            failed(1, e);
        }
    }
    if (reads[2]) {
        try {
            row.Label = Entries(*reads[2], LABEL_SECURITY_INFORMATION, objectClass);
            row.Read.push_back(LabelPart.Word);
        }
        catch (const Exception& e) {
            row.Label = TValue();
            failed(2, e);
        }
    }
    std::optional<std::wstring> untold; // why the system gives no text of what was read
    try {
        const TDescriptorSddl& text = SddlOf(reads);
        if (!text.Sddl.empty())
            row.Sddl = text.Sddl;
        described.Unconverted = text.Unconverted;
    }
    catch (const Exception& e) {
        untold = L"SDDL (" + e.Message() + L")";
    }
    std::stable_sort(described.Failures.begin(), described.Failures.end(),
                     [](const TUnreadPart& a, const TUnreadPart& b) {
                         return ReadIndex(a.Parts) < ReadIndex(b.Parts);
                     });
    row.Unread = UnreadParts(described);
    if (untold)
        row.Unread.push_back(*untold);
    Write(RecordOf(ItemRecords, row));
    ++items_;
}

void TDumpOut::End(const std::wstring& start, const TWords& options, bool complete)
{
    Write(RecordOf(EndRecords, TDumpEnd{start, options, complete, items_}));
}
