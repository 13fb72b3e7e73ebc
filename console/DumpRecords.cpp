#include "console/DumpRecords.h"

#include "console/EntryRecords.h"
#include "security/DescriptorRead.h"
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

constexpr SECURITY_INFORMATION MainRead = HolderParts | DACL_SECURITY_INFORMATION;

// The parts as the record's "read" names them, in its order, and as its "unread" names them:
// the owner and the group, read together, are named once there.
struct TReadWord {
    SECURITY_INFORMATION Parts;
    const wchar_t* Word;
    const wchar_t* Name;
};
constexpr TReadWord ReadWords[] = {
    {OWNER_SECURITY_INFORMATION, L"owner", L"propri\u00e9taire et groupe"},
    {GROUP_SECURITY_INFORMATION, L"group", L"propri\u00e9taire et groupe"},
    {DACL_SECURITY_INFORMATION, L"dacl", L"DACL"},
    {SACL_SECURITY_INFORMATION, L"sacl", L"SACL"},
    {LABEL_SECURITY_INFORMATION, L"label", L"label"},
};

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

TValue TDumpOut::Entries(std::span<const BYTE> block, BYTE part, TItemKind kind)
{
    const bool label = part == LABEL_SECURITY_INFORMATION;
    // A label read that gave nothing holds no label entry; a DACL or SACL read that gave no
    // ACL has none (a DACL without an ACL lets anyone do anything).
    const auto none = [&] {
        if (!label)
            return TValue();
        return format_ == TFormat::Csv ? TValue(std::wstring(L"[]")) : TValue(TRecordList{});
    };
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
        std::string key(1, static_cast<char>(kind));
        key.append(reinterpret_cast<const char*>(ace.Ace), ace.Readable);
        auto known = cells_.find(key);
        if (known == cells_.end()) {
            if (cells_.size() >= RememberedAtMost)
                cells_.clear();
            std::optional<TEntryCells> cells;
            try {
                cells = EntryCells(entry, kind, lookup_, TEntryText::Line);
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
    if (format_ != TFormat::Csv)
        return list;
    // In csv a part is one field holding its entries' JSON array, which a reader takes whole.
    std::wstring array = L"[";
    for (const TRecord& record : list.Records)
        array += (array.size() > 1 ? L"," : L"") + JsonRecord(record);
    return array + L"]";
}

const TDescriptorSddl& TDumpOut::SddlOf(std::span<const BYTE> descriptor, SECURITY_INFORMATION read)
{
    // Items that share a descriptor share its text: the key is the parts read and the bytes.
    std::string key(reinterpret_cast<const char*>(&read), sizeof read);
    key.append(reinterpret_cast<const char*>(descriptor.data()), descriptor.size());
    if (const auto known = sddl_.find(key); known != sddl_.end())
        return known->second;
    // The owner, the group and the DACL make one part of the text, the SACL with the label
    // entries the other: each read as far as it was.
    const auto part = [&](SECURITY_INFORMATION parts) {
        return (read & parts) == parts ? std::optional(descriptor) : std::nullopt;
    };
    TDescriptorSddl text = PartsSddl(part(MainRead), part(SACL_SECURITY_INFORMATION),
                                     part(LABEL_SECURITY_INFORMATION));
    if (sddl_.size() >= RememberedAtMost)
        sddl_.clear();
    return sddl_.emplace(std::move(key), std::move(text)).first->second;
}

void TDumpOut::Item(const TDumpedItem& item)
{
    TDumpRow row{item};
    SECURITY_INFORMATION read = item.Descriptor.empty() ? 0 : item.Read;
    std::vector<TUnreadPart> failures = item.Failures;
    // A descriptor that does not hold what it should is a read that failed: its parts are not
    // written as if they were empty.
    std::optional<TDescriptorView> view;
    try {
        if (read)
            view.emplace(item.Descriptor.data(), item.Descriptor.size());
    }
    catch (const Exception& e) {
        failures.push_back({static_cast<BYTE>(read), e.Message()});
        read = 0;
    }
    const auto attempt = [&](SECURITY_INFORMATION parts, const auto& fill, const auto& clear) {
        if ((read & parts) != parts)
            return;
        try {
            fill();
        }
        catch (const Exception& e) {
            clear();
            read &= ~parts;
            failures.push_back({static_cast<BYTE>(parts), e.Message()});
        }
    };
    attempt(
        HolderParts,
        [&] {
            if (const PSID owner = view->Owner()) {
                row.Owner = SidString(owner);
                row.OwnerAccount = TName{AccountOf(owner)};
            }
            if (const PSID group = view->Group()) {
                row.Group = SidString(group);
                row.GroupAccount = TName{AccountOf(group)};
            }
        },
        [&] { row.Owner = row.OwnerAccount = row.Group = row.GroupAccount = TValue(); });
    attempt(
        DACL_SECURITY_INFORMATION,
        [&] {
            row.Dacl = Entries(item.Descriptor, DACL_SECURITY_INFORMATION, item.Kind);
            row.DaclProtected = Truth(view->Control(), SE_DACL_PROTECTED);
            row.DaclAutoInherited = Truth(view->Control(), SE_DACL_AUTO_INHERITED);
        },
        [&] { row.Dacl = row.DaclProtected = row.DaclAutoInherited = TValue(); });
    attempt(
        SACL_SECURITY_INFORMATION,
        [&] {
            row.Sacl = Entries(item.Descriptor, SACL_SECURITY_INFORMATION, item.Kind);
            row.SaclProtected = Truth(view->Control(), SE_SACL_PROTECTED);
            row.SaclAutoInherited = Truth(view->Control(), SE_SACL_AUTO_INHERITED);
        },
        [&] { row.Sacl = row.SaclProtected = row.SaclAutoInherited = TValue(); });
    attempt(
        LABEL_SECURITY_INFORMATION,
        [&] { row.Label = Entries(item.Descriptor, LABEL_SECURITY_INFORMATION, item.Kind); },
        [&] { row.Label = TValue(); });
    for (const TReadWord& part : ReadWords)
        if ((read & part.Parts) == part.Parts)
            row.Read.push_back(part.Word);
    // Each part not read with why, in the order of the record's parts, then each entry the
    // text leaves out.
    for (const TReadWord& part : ReadWords)
        for (const TUnreadPart& failure : failures)
            if ((failure.Parts & part.Parts) && (part.Parts != GROUP_SECURITY_INFORMATION ||
                                                 !(failure.Parts & OWNER_SECURITY_INFORMATION)))
                row.Unread.push_back(std::wstring(part.Name) + L" (" + failure.Message + L")");
    try {
        const TDescriptorSddl& text = SddlOf(item.Descriptor, read);
        if (!text.Sddl.empty())
            row.Sddl = text.Sddl;
        TDescriptorSddl unconverted;
        unconverted.Unconverted = text.Unconverted;
        for (std::wstring& entry : UnreadParts(unconverted))
            row.Unread.push_back(std::move(entry));
    }
    catch (const Exception& e) {
        row.Unread.push_back(L"SDDL (" + e.Message() + L")");
    }
    Write(RecordOf(ItemRecords, row));
    ++items_;
}

void TDumpOut::End(const std::wstring& start, const TWords& options, bool complete)
{
    Write(RecordOf(EndRecords, TDumpEnd{start, options, complete, items_}));
}
