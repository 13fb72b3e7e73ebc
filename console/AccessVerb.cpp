#include "console/EntryRecords.h"
#include "console/Run.h"

#include "common/LongPath.h"
#include "common/Names.h"
#include "security/AccessRights.h"
#include "security/AceText.h"
#include "security/ItemAccess.h"

#include <map>
#include <memory>
#include <utility>

namespace {

using TText = std::optional<std::wstring>;

// Who asks, as the records name it.
struct TAsker {
    TRequester Requester;
    std::wstring Account; // the name the system gives its SID, or the SID's string form
    std::wstring Sid;
    std::optional<TLogon> Logon; // --account's logon, when said
};

TValue Number(unsigned long long value)
{
    return value;
}

const wchar_t* AnswerWord(TAnswer answer) noexcept
{
    switch (answer) {
    case TAnswer::Granted:
        return L"granted";
    case TAnswer::Refused:
        return L"refused";
    case TAnswer::Undecided:
        return L"undecided";
    }
    return L"?";
}

const wchar_t* CauseWord(TCause cause) noexcept
{
    switch (cause) {
    case TCause::Entry:
        return L"entry";
    case TCause::NoEntry:
        return L"no-entry";
    case TCause::NullDacl:
        return L"null-dacl";
    case TCause::OwnerImplied:
        return L"owner";
    case TCause::ParentDeleteChild:
        return L"parent";
    case TCause::NoWriteUp:
        return L"no-write-up";
    case TCause::NoReadUp:
        return L"no-read-up";
    case TCause::NoExecuteUp:
        return L"no-execute-up";
    case TCause::ConditionalEntry:
        return L"conditional-entry";
    case TCause::UnreadableEntry:
        return L"unreadable-entry";
    case TCause::LostEntries:
        return L"lost-entries";
    case TCause::PartUnread:
        return L"unread";
    case TCause::UnknownMembership:
        return L"unknown-membership";
    case TCause::ParentUnknown:
        return L"parent-unknown";
    }
    return L"?";
}

// A level as the texts name it: "Bas", "Moyen", ..., or its SID's string form.
std::wstring LevelText(DWORD level)
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    ::InitializeSid(sid, &authority, 1);
    *::GetSidSubAuthority(sid, 0) = level;
    return LabelLevelText(sid);
}

// One item's answer as its records read it.
struct TAnswerRow {
    const std::wstring& Item; // its true name
    TItemKind Kind;
    const TAsker& Asker;
    const TEffectiveAccess& Access;
    TAccountNames* Names;
    bool MarkWritable; // --writable: the text line says how writing stands
};

PSID SidOf(const TRightAnswer& answer)
{
    return answer.Sid.empty() ? nullptr : const_cast<BYTE*>(answer.Sid.data());
}

// Why a right is answered so, as a person reads it.
std::wstring CauseText(const TAnswerRow& row, const TRightAnswer& answer)
{
    const std::wstring entry = L"entrée " + std::to_wstring(answer.Entry + 1);
    const std::wstring account = row.Names->Of(SidOf(answer));
    switch (answer.Cause) {
    case TCause::Entry:
        return entry + L" : " + AceKindText(answer.EntryType, 0) + L", " + account;
    case TCause::NoEntry:
        return L"aucune entrée";
    case TCause::NullDacl:
        return L"pas de DACL";
    case TCause::OwnerImplied:
        return L"propriétaire";
    case TCause::ParentDeleteChild:
        return L"dossier parent";
    case TCause::NoWriteUp:
        return L"label NW";
    case TCause::NoReadUp:
        return L"label NR";
    case TCause::NoExecuteUp:
        return L"label NX";
    case TCause::ConditionalEntry:
        return entry + L" conditionnelle non évaluée, " + account;
    case TCause::UnreadableEntry:
        return entry + L" illisible";
    case TCause::LostEntries:
        return L"entrées annoncées au-delà de la fin de la DACL";
    case TCause::PartUnread:
        return L"non lu : " + answer.Reason;
    case TCause::UnknownMembership:
        return answer.Entry >= 0 ? entry + L" : appartenance inconnue à " + account
                                 : L"propriétaire : appartenance inconnue";
    case TCause::ParentUnknown:
        return answer.Reason;
    }
    return {};
}

// The rights answered so, grouped by their cause: "A, B (cause) ; C (other cause)"; "aucun"
// for none.
std::wstring GroupedText(const TAnswerRow& row, TAnswer which)
{
    std::vector<std::pair<std::wstring, std::wstring>> groups; // cause, rights
    for (const TRightAnswer& answer : row.Access.Rights) {
        if (answer.Answer != which)
            continue;
        const std::wstring cause = CauseText(row, answer);
        const std::wstring name = RightName(row.Kind, answer.Right);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == cause; });
        if (group == groups.end())
            groups.emplace_back(cause, name);
        else
            group->second += L", " + name;
    }
    std::wstring text;
    for (const auto& [cause, rights] : groups)
        text += (text.empty() ? L"" : L" ; ") + rights + L" (" + cause + L")";
    return text.empty() ? L"aucun" : text;
}

// The answers of one kind as a list of records: right, cause, entry (from 1), type, sid,
// account, reason.
TValue AnswerList(const TAnswerRow& row, TAnswer which)
{
    TRecordList list;
    for (const TRightAnswer& answer : row.Access.Rights) {
        if (answer.Answer != which)
            continue;
        const PSID sid = SidOf(answer);
        list.Records.push_back(
            {{L"right", RightName(row.Kind, answer.Right)},
             {L"cause", std::wstring(CauseWord(answer.Cause))},
             {L"entry", answer.Entry >= 0 ? Number(answer.Entry + 1ull) : TValue()},
             {L"type", answer.Entry >= 0 ? Number(answer.EntryType) : TValue()},
             {L"sid", SidValue(sid)},
             {L"account", sid ? TValue(TName{row.Names->Of(sid)}) : TValue()},
             {L"reason", answer.Reason.empty() ? TValue() : TValue(answer.Reason)}});
    }
    return list;
}

std::wstring MaskText(DWORD mask)
{
    return L"0x" + HexCell(mask);
}

// How the rights that write stand: "granted" when one is granted, "undecided" when none is but
// one is undecided, "refused" otherwise.
const wchar_t* WritableWord(const TEffectiveAccess& access, TItemKind kind)
{
    if (access.Granted & WriteRights(kind))
        return L"granted";
    if (access.Undecided & WriteRights(kind))
        return L"undecided";
    return L"refused";
}

std::wstring LabelText(const TEffectiveAccess& access)
{
    if (!access.LabelKnown)
        return L"label non lu";
    return L"label " + LevelText(access.Label.Level) + L" " + LabelPolicyText(access.Label.Policy) +
           (access.Label.Explicit ? std::wstring() : std::wstring(L", implicite"));
}

// item, kind, account, sid, level, logon, labelLevel, labelPolicy, labelExplicit, mask,
// granted, refused, undecided, privileges, writable. The text line: the item, the requester,
// the label, then the rights granted (with their mask), refused and undecided with their
// causes, the privileges' rights, tab-separated.
constexpr TFieldOf<TAnswerRow> AnswerFields[] = {
    {L"item", [](const TAnswerRow& r) { return TValue(TName{r.Item}); },
     [](const TAnswerRow& r) { return TText(WrittenName(r.Item)); }},
    {L"kind", [](const TAnswerRow& r) { return TValue(std::wstring(ItemKindName(r.Kind))); }},
    {L"account", [](const TAnswerRow& r) { return TValue(TName{r.Asker.Account}); },
     [](const TAnswerRow& r) {
         return TText(WrittenName(r.Asker.Account) + L" (" + LevelText(r.Asker.Requester.Level) +
                      L")");
     }},
    {L"sid", [](const TAnswerRow& r) { return TValue(r.Asker.Sid); }},
    {L"level", [](const TAnswerRow& r) { return TValue(LevelWord(r.Asker.Requester.Level)); }},
    {L"logon",
     [](const TAnswerRow& r) {
         return r.Asker.Logon ? TValue(std::wstring(LogonWord(*r.Asker.Logon))) : TValue();
     }},
    {L"labelLevel",
     [](const TAnswerRow& r) {
         return r.Access.LabelKnown ? TValue(LevelWord(r.Access.Label.Level)) : TValue();
     },
     [](const TAnswerRow& r) { return TText(LabelText(r.Access)); }},
    {L"labelPolicy",
     [](const TAnswerRow& r) {
         return r.Access.LabelKnown ? TValue(PolicyWords(r.Access.Label.Policy)) : TValue();
     }},
    {L"labelExplicit",
     [](const TAnswerRow& r) {
         return r.Access.LabelKnown ? TValue(r.Access.Label.Explicit) : TValue();
     }},
    {L"mask", [](const TAnswerRow& r) { return Number(r.Access.Granted); }},
    {L"granted", [](const TAnswerRow& r) { return TValue(RightNames(r.Kind, r.Access.Granted)); },
     [](const TAnswerRow& r) {
         std::wstring names;
         for (const std::wstring& name : RightNames(r.Kind, r.Access.Granted))
             names += (names.empty() ? L"" : L", ") + name;
         return TText(L"accordés : " + (names.empty() ? L"aucun" : names) + L" (" +
                      MaskText(r.Access.Granted) + L")");
     }},
    {L"refused", [](const TAnswerRow& r) { return AnswerList(r, TAnswer::Refused); },
     [](const TAnswerRow& r) { return TText(L"refusés : " + GroupedText(r, TAnswer::Refused)); }},
    {L"undecided", [](const TAnswerRow& r) { return AnswerList(r, TAnswer::Undecided); },
     [](const TAnswerRow& r) {
         return TText(L"indéterminés : " + GroupedText(r, TAnswer::Undecided));
     }},
    {L"privileges",
     [](const TAnswerRow& r) {
         TRecordList list;
         for (const TPrivilegeRights& held : r.Access.Privileges)
             list.Records.push_back({{L"privilege", std::wstring(PrivilegeWord(held.Privilege))},
                                     {L"rights", RightNames(r.Kind, held.Rights)},
                                     {L"mask", Number(held.Rights)}});
         return TValue(list);
     },
     [](const TAnswerRow& r) {
         std::wstring text;
         for (const TPrivilegeRights& held : r.Access.Privileges) {
             std::wstring names;
             for (const std::wstring& name : RightNames(r.Kind, held.Rights))
                 names += (names.empty() ? L"" : L", ") + name;
             text += (text.empty() ? L"" : L" ; ") + std::wstring(PrivilegeWord(held.Privilege)) +
                     L" (+ " + (names.empty() ? L"rien de plus" : names) + L")";
         }
         return text.empty() ? std::nullopt : TText(L"privilèges : " + text);
     }},
    {L"writable", [](const TAnswerRow& r) { return TValue(WritableWord(r.Access, r.Kind)); },
     [](const TAnswerRow& r) {
         if (!r.MarkWritable)
             return TText();
         return TText(std::wstring(WritableWord(r.Access, r.Kind)) == L"granted"
                          ? L"écriture : accordée"
                          : L"écriture : indéterminée");
     }},
};
constexpr TRecordKind<TAnswerRow> AnswerRecords{AnswerFields, L"\t"};

// One right of one item as a csv row reads it: its answer and cause, or a privilege's right.
struct TRightRow {
    const std::wstring& Item;
    TItemKind Kind;
    DWORD Right;
    const wchar_t* Answer; // granted, refused, undecided, or privilege
    const wchar_t* Cause;  // the cause's word, or the privilege's name
    int Entry;             // the DACL entry's index, -1 for none
    PSID Sid;              // the entry's account
};

// item, kind, right, answer, cause, entry, sid.
constexpr TFieldOf<TRightRow> RightFields[] = {
    {L"item", [](const TRightRow& r) { return TValue(TName{r.Item}); }},
    {L"kind", [](const TRightRow& r) { return TValue(std::wstring(ItemKindName(r.Kind))); }},
    {L"right", [](const TRightRow& r) { return TValue(RightName(r.Kind, r.Right)); }},
    {L"answer", [](const TRightRow& r) { return TValue(std::wstring(r.Answer)); }},
    {L"cause", [](const TRightRow& r) { return TValue(std::wstring(r.Cause)); }},
    {L"entry", [](const TRightRow& r) { return r.Entry >= 0 ? Number(r.Entry + 1ull) : TValue(); }},
    {L"sid", [](const TRightRow& r) { return SidValue(r.Sid); }},
};
constexpr TRecordKind<TRightRow> RightRecords{RightFields, L"\t"};

// What a part that could not be read is reported as.
TSkipWhat SkipOf(SECURITY_INFORMATION parts) noexcept
{
    if (parts & DACL_SECURITY_INFORMATION)
        return TSkipWhat::Dacl;
    if (parts & SACL_SECURITY_INFORMATION)
        return TSkipWhat::Sacl;
    if (parts & LABEL_SECURITY_INFORMATION)
        return TSkipWhat::Label;
    return TSkipWhat::Owner;
}

// Reports what of an item could not be read, as the caller says.
using TSkipOut = std::function<void(TSkipWhat what, const Exception& reason)>;

// The answers of a run: each item read, its parent folder's delete-child answer, the records
// written, only those that may be written with --writable.
class TAccessRun {
  public:
    TAccessRun(const TCommand& command, TCommandReaders& readers, TTextOut& out, TAsker asker,
               SECURITY_INFORMATION parts)
        : command_(command), readers_(readers), asker_(std::move(asker)), parts_(parts),
          names_(readers.Lookup), reader_(readers.Descriptors ? *readers.Descriptors : system_),
          answers_(AnswerRecords, command.Format, out), rights_(RightRecords, command.Format, out)
    {
    }

    void Start()
    {
        if (command_.Format == TFormat::Csv)
            rights_.Start();
    }

    // The file or folder at path, its true name. 0, or the system's code when it could not be
    // opened: it is then skipped, as the scan skips what it cannot examine.
    DWORD Path(const std::wstring& path, TItemKind kind, const TSkipOut& skip)
    {
        TDescriptorParts& parts = kind == TItemKind::Folder ? folders_[path] : item_;
        try {
            reader_.ReadPath(path, parts_, parts);
        }
        catch (const EFileAccess& e) {
            skip(TSkipWhat::Open, e);
            return e.Code() ? e.Code() : ERROR_ACCESS_DENIED;
        }
        ReportFailures(parts, skip);
        TAccessQuery query = parts.Query(kind);
        const TParentAnswer parent = ParentAnswer(path);
        query.ParentDeleteChild = parent.Grants;
        query.ParentReason = parent.Reason;
        Answer(path, kind, query);
        // Folders are kept for their children's delete; a long walk forgets them in turn.
        if (folders_.size() > MaxFolders)
            folders_.clear();
        return 0;
    }

    // The key open at key (for the rights its reads need), its true name item.
    void Key(const std::wstring& item, HKEY key, const TSkipOut& skip)
    {
        reader_.ReadKey(key, parts_, item_);
        ReportFailures(item_, skip);
        Answer(item, TItemKind::Key, item_.Query(TItemKind::Key));
    }

  private:
    static constexpr size_t MaxFolders = 4096;

    void ReportFailures(const TDescriptorParts& parts, const TSkipOut& skip)
    {
        for (const TDescriptorParts::TFailure& failure : parts.Failures)
            skip(SkipOf(failure.Parts), EFileAccess(failure.Code));
    }

    // The parent folder's delete-child answer: from the folder read before its children, or
    // read now.
    TParentAnswer ParentAnswer(const std::wstring& path)
    {
        const std::optional<std::wstring> parent = ParentFolder(path);
        if (!parent)
            return {0, {}}; // a root: nothing holds it, nothing deletes it through a parent
        auto known = folders_.find(*parent);
        if (known == folders_.end()) {
            known = folders_.emplace(*parent, TDescriptorParts()).first;
            try {
                reader_.ReadPath(*parent, AccessParts, known->second);
            }
            catch (const EFileAccess&) {
                // Every part of it is then named refused, with the reason.
            }
        }
        return ParentDeleteChild(known->second, asker_.Requester);
    }

    void Answer(const std::wstring& item, TItemKind kind, const TAccessQuery& query)
    {
        const TEffectiveAccess access = EvaluateAccess(query, asker_.Requester);
        if (command_.Writable && ((access.Granted | access.Undecided) & WriteRights(kind)) == 0)
            return;
        if (readers_.Watch)
            readers_.Watch->Found();
        if (command_.Format != TFormat::Csv) {
            answers_.Write({item, kind, asker_, access, &names_, command_.Writable});
            return;
        }
        for (const TRightAnswer& answer : access.Rights)
            rights_.Write({item, kind, answer.Right, AnswerWord(answer.Answer),
                           CauseWord(answer.Cause), answer.Entry, SidOf(answer)});
        for (const TPrivilegeRights& held : access.Privileges)
            for (DWORD right = 1; right != 0; right <<= 1)
                if (held.Rights & right)
                    rights_.Write({item, kind, right, L"privilege", PrivilegeWord(held.Privilege),
                                   -1, nullptr});
    }

    const TCommand& command_;
    TCommandReaders& readers_;
    TAsker asker_;
    SECURITY_INFORMATION parts_;
    TAccountNames names_;
    TDescriptorReader system_;
    TDescriptorReader& reader_;
    TRecordsOf<TAnswerRow> answers_;
    TRecordsOf<TRightRow> rights_;
    TDescriptorParts item_;                            // each file's or key's read, its room kept
    std::map<std::wstring, TDescriptorParts> folders_; // by true name
};

// access's check on the walk: each folder, file or key read through a handle of its own and
// answered; the walk fetches no part for it.
class TAccessCheck final : public TItemCheck {
  public:
    TAccessCheck(TAccessRun& run, TRunEvents& events, TRegistryExt& registry, TKeyUse use) noexcept
        : run_(run), events_(events), registry_(registry), use_(use)
    {
    }

    SECURITY_INFORMATION Parts() const noexcept override { return 0; }
    // With the security privilege, keys open with the right to their SACL, as the parts read.
    TKeyUse KeyUse() const noexcept override { return use_; }

    DWORD Check(TACLSpec&, const TLoad&, const TWalkItem& item, TSkipWhat& step) override
    {
        const TSkipOut skip = [&](TSkipWhat what, const Exception& reason) {
            events_.Skipped(item, what, reason);
        };
        // The reads report their own refusals: what raises is a descriptor that cannot be used.
        step = TSkipWhat::Dacl;
        if (item.Kind == TItemKind::Key) {
            // The walk has just opened the key as the registry object's current key.
            run_.Key(ItemName(item), registry_.CurrentKey(), skip);
            return 0;
        }
        run_.Path(ItemName(item), item.Kind, skip);
        return 0; // each refusal is reported above
    }

  private:
    TAccessRun& run_;
    TRunEvents& events_;
    TRegistryExt& registry_;
    TKeyUse use_;
};

// Who asks: the current user from the program's token, or --account's account with its groups.
TAsker MakeAsker(const TCommand& command, TCommandReaders& readers)
{
    TAsker asker;
    if (command.Account.empty()) {
        asker.Requester = ProcessRequester(command.Level);
    }
    else {
        const std::vector<BYTE> sid = GivenSid(command.Account, readers.Lookup);
        TAuthzGroupSource system;
        TGroupSource& source = readers.Groups ? *readers.Groups : system;
        try {
            asker.Requester = AccountRequester(
                sid, source, command.Level.value_or(SECURITY_MANDATORY_MEDIUM_RID), command.Logon);
        }
        catch (const Exception& e) {
            const std::wstring sidText = SidString(const_cast<BYTE*>(sid.data()));
            throw EFileAccess(
                L"Impossible d'obtenir les groupes du compte " + Quoted(command.Account) +
                    (SameName(sidText, command.Account) ? L"" : L" (" + sidText + L")") + L" : " +
                    e.Message(),
                e.Code());
        }
        asker.Logon = command.Logon;
    }
    const PSID sid = asker.Requester.User.Sid.data();
    asker.Sid = SidString(sid);
    asker.Account = SidAccountCell(sid, readers.Lookup);
    return asker;
}

} // namespace

// What the requester may do with an item, or with each item below it.
int RunAccess(const TCommand& command, TCommandReaders& readers, TTextOut& out, TProblems& problems)
{
    const bool withSacl = PrivilegeEnabled(SecurityPrivilegeIndex);
    const SECURITY_INFORMATION parts = AccessParts | (withSacl ? SACL_SECURITY_INFORMATION : 0);
    const TKeyUse keyUse = withSacl ? TKeyUse::Descriptor : TKeyUse::List;
    TAccessRun run(command, readers, out, MakeAsker(command, readers), parts);
    run.Start();
    if (command.Recurse)
        return Walk(command, readers, nullptr, problems, [&](TRunEvents& events) {
            return std::make_unique<TAccessCheck>(run, events, readers.Registry, keyUse);
        });

    std::optional<std::wstring> item;
    // An item that does not open fails the run, and says so whatever is asked.
    const TSkipOut skip = [&](TSkipWhat what, const Exception& reason) {
        if (command.ReportSkipped && what != TSkipWhat::Open)
            problems.Skipped(*item, what, reason);
    };
    if (std::optional<TKeyItem> key = KeyOfName(command.Item)) {
        key->Path = StoredKeyPath(readers.Registry, key->Hive, key->Path);
        const HKEY opened = OpenKeyItem(*key, readers.Registry, problems, keyUse);
        if (!opened)
            return StatusFailed;
        item = KeyName(key->Hive, key->Path);
        run.Key(*item, opened, skip);
        return StatusDone;
    }
    item = ExistingPath(command.Item, problems);
    if (!item)
        return StatusFailed;
    const DWORD attributes = ::GetFileAttributesW(SystemPath(*item).c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    const DWORD refused = run.Path(*item, folder ? TItemKind::Folder : TItemKind::File, skip);
    if (refused == 0)
        return StatusDone;
    problems.Message(L"error",
                     L"Impossible d'ouvrir " + Quoted(*item) + L" : " + SystemErrorText(refused),
                     *item, refused);
    return StatusFailed;
}
