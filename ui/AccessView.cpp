// The access window's texts: the item read once into the window's own data, then answered at
// each integrity level.
#include "ui/AccessView.h"

#include "common/LongPath.h"
#include "registry/Hives.h"
#include "security/AceText.h"
#include "security/ItemAccess.h"
#include "security/AccessRights.h"

namespace {

// The check's query for the item: its parts as read; where it could not be opened, each part
// unread for that reason.
TAccessQuery QueryOf(const TAccessItem& item)
{
    TAccessQuery query = item.Parts.Query(item.Kind);
    if (!item.OpenFailure.empty())
        query.Owner = query.Dacl = query.Label = {false, item.OpenFailure};
    return query;
}

const wchar_t* KindText(TItemKind kind) noexcept
{
    switch (kind) {
    case TItemKind::Folder:
        return L"Dossier";
    case TItemKind::Key:
        return L"Cl\u00e9";
    default:
        return L"Fichier";
    }
}

// A SID by its account's name, or its string form; the reason when neither can be had.
std::wstring SidText(const void* sid, TAccount& lookup)
{
    try {
        return SidAccountCell(const_cast<void*>(sid), lookup);
    }
    catch (const Exception& e) {
        return e.Message();
    }
}

std::wstring UnreadText(const TPartRead& read)
{
    return read.Reason.empty() ? L"non lu" : L"non lu (" + read.Reason + L")";
}

// The owner or the group of the item, as the info rows show it.
std::wstring HolderText(const TAccessItem& item, bool owner, TAccount& lookup)
{
    const TAccessQuery query = QueryOf(item);
    if (!query.Owner.Read)
        return UnreadText(query.Owner);
    try {
        const TDescriptorView view(query.Descriptor, query.Size);
        const PSID sid = owner ? view.Owner() : view.Group();
        return sid ? SidText(sid, lookup) : L"aucun";
    }
    catch (const Exception& e) {
        return UnreadText({false, e.Message()});
    }
}

// The S-1-16 SID of an integrity level.
std::vector<BYTE> LevelSid(DWORD rid)
{
    std::vector<BYTE> sid{1, 1, 0, 0, 0, 0, 0, 16};
    const auto* bytes = reinterpret_cast<const BYTE*>(&rid);
    sid.insert(sid.end(), bytes, bytes + sizeof rid);
    return sid;
}

// The label the check applies: level and policy, and whether the item holds it or has none.
std::wstring LabelText(const TAccessItem& item)
{
    const TAccessQuery query = QueryOf(item);
    if (!query.Label.Read)
        return UnreadText(query.Label);
    try {
        const TEffectiveLabel label = EvaluateAccess(query, TRequester{}).Label;
        std::vector<BYTE> sid = LevelSid(label.Level);
        std::wstring text =
            LabelLevelText(sid.data()) + L" (" + LabelPolicyText(label.Policy) + L")";
        if (label.Explicit)
            return text + L", entr\u00e9e " + std::to_wstring(label.Entry + 1) + L" du label";
        return text + L", implicite : aucun label";
    }
    catch (const Exception& e) {
        return UnreadText({false, e.Message()});
    }
}

// The rights that the check answers for a kind, one bit each, lowest first.
std::vector<DWORD> KindRightBits(TItemKind kind)
{
    std::vector<DWORD> rights;
    for (DWORD right = 1; right != 0; right <<= 1)
        if (KindRights(kind) & right)
            rights.push_back(right);
    return rights;
}

// Every right of the kind undecided for one reason.
std::vector<TRightAnswer> AllUndecided(TItemKind kind, const std::wstring& reason)
{
    std::vector<TRightAnswer> answers;
    for (const DWORD right : KindRightBits(kind))
        answers.push_back({right, TAnswer::Undecided, TCause::PartUnread, -1, 0, {}, reason});
    return answers;
}

// The answers for the item at one level, one per right of its kind, lowest bit first.
std::vector<TRightAnswer> AnswersAt(const TAccessItem& item, const TRequester& requester)
{
    TAccessQuery query = QueryOf(item);
    if (item.Kind != TItemKind::Key) {
        // No folder holds a root: nothing can grant its delete through one.
        TParentAnswer parent{0, {}};
        if (item.Parent) {
            try {
                parent = ParentDeleteChild(*item.Parent, requester);
            }
            catch (const Exception& e) {
                parent = UnreadParent(e.Message());
            }
        }
        query.ParentDeleteChild = parent.Grants;
        query.ParentReason = parent.Reason;
    }
    try {
        return EvaluateAccess(query, requester).Rights;
    }
    catch (const Exception& e) {
        return AllUndecided(item.Kind, e.Message());
    }
}

std::wstring EntryText(const TRightAnswer& answer, TAccount& lookup)
{
    std::wstring text = L"entr\u00e9e " + std::to_wstring(answer.Entry + 1);
    if (!answer.Sid.empty())
        text += L" (" + SidText(answer.Sid.data(), lookup) + L")";
    return text;
}

} // namespace

TAccessItem ReadFileAccessItem(TDescriptorReader& reader, const std::wstring& path)
{
    TAccessItem item;
    item.Name = path;
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    item.Kind = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? TItemKind::Folder
                    : TItemKind::File;
    try {
        reader.ReadPath(path, AccessParts, item.Parts);
    }
    catch (const Exception& e) {
        item.OpenFailure = e.Message();
    }
    if (const std::optional<std::wstring> parent = ParentFolder(path)) {
        // A parent that cannot be opened says why in its parts.
        item.Parent.emplace();
        try {
            reader.ReadPath(*parent, AccessParts, *item.Parent);
        }
        catch (const Exception&) {
        }
    }
    return item;
}

TAccessItem ReadKeyAccessItem(TDescriptorReader& reader, TRegistryExt& registry,
                              const TKeyItem& key)
{
    TAccessItem item;
    item.Name = KeyFullName(key.Hive, key.Path);
    item.Kind = TItemKind::Key;
    try {
        reader.ReadKey(OpenKeyBelow(registry, key.Hive, key.Path, TKeyUse::Descriptor), AccessParts,
                       item.Parts);
    }
    catch (const Exception& e) {
        item.OpenFailure = e.Message();
    }
    return item;
}

std::wstring AnswerText(const TRightAnswer& answer, TAccount& lookup, bool whole)
{
    switch (answer.Answer) {
    case TAnswer::Granted:
        switch (answer.Cause) {
        case TCause::Entry:
            return whole ? L"accord\u00e9 : " + EntryText(answer, lookup) : L"accord\u00e9";
        case TCause::NullDacl:
            return whole ? L"accord\u00e9 : aucune DACL" : L"accord\u00e9 (aucune DACL)";
        case TCause::OwnerImplied:
            return whole ? L"accord\u00e9 : droit implicite du propri\u00e9taire"
                         : L"accord\u00e9 (propri\u00e9taire)";
        case TCause::ParentDeleteChild:
            return whole ? L"accord\u00e9 : FILE_DELETE_CHILD du dossier parent"
                         : L"accord\u00e9 (dossier parent)";
        default:
            return L"accord\u00e9";
        }
    case TAnswer::Refused:
        switch (answer.Cause) {
        case TCause::Entry:
            return L"refus\u00e9 : " + EntryText(answer, lookup);
        case TCause::NoEntry:
            return whole ? L"refus\u00e9 : aucune entr\u00e9e ne l'accorde"
                         : L"refus\u00e9 : aucune entr\u00e9e";
        case TCause::NoWriteUp:
            return whole ? L"refus\u00e9 : strat\u00e9gie du label (NW)"
                         : L"refus\u00e9 : label (NW)";
        case TCause::NoReadUp:
            return whole ? L"refus\u00e9 : strat\u00e9gie du label (NR)"
                         : L"refus\u00e9 : label (NR)";
        case TCause::NoExecuteUp:
            return whole ? L"refus\u00e9 : strat\u00e9gie du label (NX)"
                         : L"refus\u00e9 : label (NX)";
        default:
            return L"refus\u00e9";
        }
    case TAnswer::Undecided:
        switch (answer.Cause) {
        case TCause::ConditionalEntry:
            return L"ind\u00e9termin\u00e9 : " + EntryText(answer, lookup) +
                   (whole ? L" conditionnelle, condition non \u00e9valu\u00e9e"
                          : L" conditionnelle");
        case TCause::UnreadableEntry:
            return L"ind\u00e9termin\u00e9 : " + EntryText(answer, lookup) + L" illisible";
        case TCause::LostEntries:
            return whole ? L"ind\u00e9termin\u00e9 : la DACL finit avant les entr\u00e9es "
                           L"qu'elle annonce"
                         : L"ind\u00e9termin\u00e9 : DACL tronqu\u00e9e";
        case TCause::UnknownMembership:
            return L"ind\u00e9termin\u00e9 : " +
                   (answer.Entry >= 0 ? EntryText(answer, lookup)
                                      : std::wstring(L"propri\u00e9taire")) +
                   L", appartenance inconnue";
        case TCause::ParentUnknown:
            return L"ind\u00e9termin\u00e9 : " + (answer.Reason.empty()
                                                      ? std::wstring(L"dossier parent inconnu")
                                                      : answer.Reason);
        case TCause::PartUnread:
            return L"ind\u00e9termin\u00e9 : " +
                   (answer.Reason.empty() ? std::wstring(L"partie non lue") : answer.Reason);
        default:
            return L"ind\u00e9termin\u00e9";
        }
    }
    return {};
}

TAccessView MakeAccessView(const TAccessItem& item, const TRequesterSource& requesters,
                           TAccount& lookup)
{
    TAccessView view;
    view.Item = item.Name;
    view.Kind = KindText(item.Kind);
    view.Owner = HolderText(item, true, lookup);
    view.Group = HolderText(item, false, lookup);
    view.Label = LabelText(item);
    const std::vector<DWORD> rights = KindRightBits(item.Kind);
    for (const DWORD right : rights) {
        const std::wstring name = RightName(item.Kind, right);
        view.Rows.push_back({name, {}, name});
    }
    for (const TAccessLevel& level : AccessLevels) {
        std::vector<TRightAnswer> answers;
        try {
            const TRequester requester = requesters(level.Rid);
            if (view.Requester.empty() && !requester.User.Sid.empty())
                view.Requester = SidText(requester.User.Sid.data(), lookup);
            answers = AnswersAt(item, requester);
        }
        catch (const Exception& e) {
            answers = AllUndecided(item.Kind, e.Message());
        }
        // Each row its own right's answer; a right the check left out stays undecided.
        for (size_t i = 0; i < rights.size(); ++i) {
            TRightAnswer answer{rights[i], TAnswer::Undecided, TCause::PartUnread, -1, 0, {}, {}};
            for (const TRightAnswer& given : answers)
                if (given.Right == rights[i])
                    answer = given;
            TAccessRow& row = view.Rows[i];
            row.Cells.push_back(AnswerText(answer, lookup, false));
            row.Tip +=
                L"\r\n" + std::wstring(level.Caption) + L" : " + AnswerText(answer, lookup, true);
        }
    }
    return view;
}
