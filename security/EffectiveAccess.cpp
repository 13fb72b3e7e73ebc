#include "security/EffectiveAccess.h"

#include "security/acl2.h"

#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr GENERIC_MAPPING FileMapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                      FILE_ALL_ACCESS};
constexpr GENERIC_MAPPING KeyMapping{KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};

// The well-known SID that stands for the item's owner (S-1-3-4).
constexpr BYTE OwnerRightsSid[] = {1, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0};

// Whether an entry's SID (or the owner) is the requester's: unknown when the owner could not
// be read, or when the SID is one the requester may or may not hold.
enum class TOwnership { No, Yes, Unknown, MaybeMember };

// An outcome of the DACL for one right before the label is applied.
struct TOutcome {
    TAnswer Answer = TAnswer::Refused;
    TCause Cause = TCause::NoEntry;
    int Entry = -1;
    std::wstring Reason;
};

bool SameSid(const void* a, const void* b) noexcept
{
    return ::EqualSid(const_cast<void*>(a), const_cast<void*>(b)) != FALSE;
}

// Whether a token SID takes part in matching allow entries, and deny entries.
bool AllowsWith(const TRequesterSid& sid, bool isUser) noexcept
{
    if (sid.Attributes & SE_GROUP_USE_FOR_DENY_ONLY)
        return false;
    return isUser || (sid.Attributes & SE_GROUP_ENABLED);
}

bool DeniesWith(const TRequesterSid& sid, bool isUser) noexcept
{
    return isUser || (sid.Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY));
}

bool InToken(const TRequester& requester, const void* sid, bool forDeny)
{
    const auto matches = [&](const TRequesterSid& own, bool isUser) {
        if (own.Sid.empty() || !(forDeny ? DeniesWith(own, isUser) : AllowsWith(own, isUser)))
            return false;
        return SameSid(own.Sid.data(), sid);
    };
    if (matches(requester.User, true))
        return true;
    for (const TRequesterSid& group : requester.Groups)
        if (matches(group, false))
            return true;
    return false;
}

// Whether the SID is one the requester may or may not hold.
bool MaybeHeld(const TRequester& requester, const void* sid)
{
    for (const std::vector<BYTE>& unknown : requester.UnknownSids)
        if (!unknown.empty() && SameSid(unknown.data(), sid))
            return true;
    return false;
}

// Whether the requester matches an entry's SID, for an allow or a deny entry.
TOwnership Membership(const TRequester& requester, const void* sid, bool forDeny)
{
    if (InToken(requester, sid, forDeny))
        return TOwnership::Yes;
    return MaybeHeld(requester, sid) ? TOwnership::MaybeMember : TOwnership::No;
}

bool IsAllowType(BYTE type) noexcept
{
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
           type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
           type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

bool IsDenyType(BYTE type) noexcept
{
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

bool IsCallbackType(BYTE type) noexcept
{
    return type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
           type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

bool IsObjectType(BYTE type) noexcept
{
    return type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// The DACL's entries as the check reads them, and the rights it decides one at a time.
class TDaclWalk {
  public:
    TDaclWalk(const TDescriptorView::Acl& acl, const GENERIC_MAPPING& mapping,
              const TRequester& requester, TOwnership owner, std::wstring ownerReason)
        : mapping_(mapping), requester_(requester), owner_(owner),
          ownerReason_(std::move(ownerReason))
    {
        const TAclEntries found = AclEntries(acl.Header, acl.Available);
        lost_ = found.Announced > found.Found.size();
        entries_.reserve(found.Found.size());
        for (const TAceBytes& bytes : found.Found) {
            auto entry = std::make_unique<TACESpec>(BYTE{0});
            entry->LoadFromAce(bytes.Ace, bytes.Readable);
            entries_.push_back(std::move(entry));
        }
        for (const auto& entry : entries_)
            if (Applies(*entry) && Readable(*entry) && NamesOwnerRights(*entry))
                ownerRightsNamed_ = true;
    }

    // An OWNER RIGHTS entry replaces the rights the owner has without an entry.
    bool OwnerRightsNamed() const noexcept { return ownerRightsNamed_; }

    // The first entry that decides the right, from the one at start on.
    TOutcome Decide(DWORD right, size_t start = 0) const
    {
        for (size_t i = start; i < entries_.size(); ++i) {
            const TACESpec& entry = *entries_[i];
            if (!Applies(entry))
                continue;
            const int index = static_cast<int>(i);
            if (entry.HasMask && (MapGeneric(entry.Mask) & right) == 0)
                continue;
            if (!Readable(entry))
                return {TAnswer::Undecided, TCause::UnreadableEntry, index, {}};
            // An object entry naming an object type applies to that type only: nothing is
            // asked by type here, so it decides nothing.
            if (IsObjectType(entry.AceType) && entry.ObjectType)
                continue;
            const bool allow = IsAllowType(entry.AceType);
            TOwnership match = Matches(entry, allow);
            if (match == TOwnership::No)
                continue;
            const TOutcome effect{
                allow ? TAnswer::Granted : TAnswer::Refused, TCause::Entry, index, {}};
            if (match == TOwnership::Yes && !IsCallbackType(entry.AceType))
                return effect;
            // The entry may or may not apply: the right is decided only if both ways agree.
            const TOutcome otherwise = Decide(right, i + 1);
            if (otherwise.Answer == effect.Answer)
                return otherwise;
            if (match == TOwnership::Unknown)
                return {TAnswer::Undecided, TCause::PartUnread, -1, ownerReason_};
            if (match == TOwnership::MaybeMember)
                return {TAnswer::Undecided, TCause::UnknownMembership, index, {}};
            return {TAnswer::Undecided, TCause::ConditionalEntry, index, {}};
        }
        if (lost_)
            return {TAnswer::Undecided, TCause::LostEntries, -1, {}};
        return {TAnswer::Refused, TCause::NoEntry, -1, {}};
    }

    const TACESpec& Entry(int index) const { return *entries_[static_cast<size_t>(index)]; }

  private:
    static bool Applies(const TACESpec& entry) noexcept
    {
        return (entry.AceFlags & INHERIT_ONLY_ACE) == 0 &&
               (IsAllowType(entry.AceType) || IsDenyType(entry.AceType));
    }

    static bool Readable(const TACESpec& entry) noexcept
    {
        return entry.HasMask && entry.AccountState == TAceAccount::Read;
    }

    static bool NamesOwnerRights(TACESpec& entry)
    {
        return SameSid(entry.Account().Sid(), OwnerRightsSid);
    }

    DWORD MapGeneric(DWORD mask) const noexcept
    {
        ::MapGenericMask(&mask, const_cast<GENERIC_MAPPING*>(&mapping_));
        return mask;
    }

    TOwnership Matches(const TACESpec& entry, bool allow) const
    {
        TACESpec& readable = const_cast<TACESpec&>(entry);
        if (NamesOwnerRights(readable))
            return owner_;
        return Membership(requester_, readable.Account().Sid(), !allow);
    }

    std::vector<std::unique_ptr<TACESpec>> entries_;
    const GENERIC_MAPPING& mapping_;
    const TRequester& requester_;
    TOwnership owner_;
    std::wstring ownerReason_;
    bool lost_ = false;
    bool ownerRightsNamed_ = false;
};

DWORD LabelLevel(PSID sid) noexcept
{
    const BYTE count = *::GetSidSubAuthorityCount(sid);
    return count == 0 ? 0 : *::GetSidSubAuthority(sid, count - 1u);
}

// The label entry that applies to the item itself: the first one not inherit-only.
TEffectiveLabel EffectiveLabel(const TDescriptorView::Acl& sacl)
{
    TEffectiveLabel label;
    if (!sacl.Present || sacl.Header == nullptr)
        return label;
    const TAclEntries found = AclEntries(sacl.Header, sacl.Available);
    TACESpec entry(0);
    for (size_t i = 0; i < found.Found.size(); ++i) {
        entry.LoadFromAce(found.Found[i].Ace, found.Found[i].Readable);
        if (entry.AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE ||
            (entry.AceFlags & INHERIT_ONLY_ACE) || entry.AccountState != TAceAccount::Read)
            continue;
        label.Level = LabelLevel(entry.Account().Sid());
        label.Policy = entry.Mask & SYSTEM_MANDATORY_LABEL_VALID_MASK;
        label.Explicit = true;
        label.Entry = static_cast<int>(i);
        return label;
    }
    return label;
}

// What the label refuses of a right: nothing when the requester's level is not below the
// label's. Below it, only the read and execute rights of the kind can pass, each unless the
// policy closes it; writing up is never allowed, whatever the policy says.
std::optional<TCause> LabelRefusal(const TEffectiveLabel& label, const TRequester& requester,
                                   const GENERIC_MAPPING& mapping, DWORD right)
{
    if ((requester.MandatoryPolicy & TOKEN_MANDATORY_POLICY_NO_WRITE_UP) == 0 ||
        requester.Level >= label.Level)
        return std::nullopt;
    DWORD allowed = 0;
    if ((label.Policy & SYSTEM_MANDATORY_LABEL_NO_READ_UP) == 0)
        allowed |= mapping.GenericRead;
    if ((label.Policy & SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP) == 0)
        allowed |= mapping.GenericExecute;
    if (allowed & right)
        return std::nullopt;
    if ((mapping.GenericRead & right) && (label.Policy & SYSTEM_MANDATORY_LABEL_NO_READ_UP))
        return TCause::NoReadUp;
    if ((mapping.GenericExecute & right) && (label.Policy & SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP))
        return TCause::NoExecuteUp;
    return TCause::NoWriteUp;
}

TOwnership Ownership(const TDescriptorView* view, const TAccessQuery& query,
                     const TRequester& requester)
{
    if (!query.Owner.Read || view == nullptr)
        return TOwnership::Unknown;
    const PSID owner = view->Owner();
    if (owner == nullptr)
        return TOwnership::No;
    // The owner is the user or an enabled group; a deny-only group owns nothing.
    return Membership(requester, owner, false);
}

std::vector<TPrivilegeRights> PrivilegeRights(const TRequester& requester,
                                              const GENERIC_MAPPING& mapping, DWORD granted)
{
    const DWORD backupRead = mapping.GenericRead | ACCESS_SYSTEM_SECURITY;
    const DWORD restoreWrite =
        mapping.GenericWrite | WRITE_DAC | WRITE_OWNER | DELETE | ACCESS_SYSTEM_SECURITY;
    const std::pair<TRequesterPrivilege, DWORD> table[] = {
        {TakeOwnershipPrivilege, WRITE_OWNER},
        {SecurityPrivilege, ACCESS_SYSTEM_SECURITY},
        {BackupPrivilege, backupRead},
        {RestorePrivilege, restoreWrite},
    };
    std::vector<TPrivilegeRights> rights;
    for (const auto& [privilege, adds] : table)
        if (requester.Privileges & privilege)
            rights.push_back({privilege, adds & ~granted});
    return rights;
}

} // namespace

const GENERIC_MAPPING& KindMapping(TItemKind kind) noexcept
{
    return kind == TItemKind::Key ? KeyMapping : FileMapping;
}

DWORD KindRights(TItemKind kind) noexcept
{
    return KindMapping(kind).GenericAll & ~ACCESS_SYSTEM_SECURITY;
}

TEffectiveAccess EvaluateAccess(const TAccessQuery& query, const TRequester& requester)
{
    const GENERIC_MAPPING& mapping = KindMapping(query.Kind);
    std::optional<TDescriptorView> view;
    if (query.Descriptor != nullptr)
        view.emplace(query.Descriptor, query.Size);
    const bool daclKnown = query.Dacl.Read && view;
    const TOwnership owner = Ownership(view ? &*view : nullptr, query, requester);

    TEffectiveAccess result;
    result.LabelKnown = query.Label.Read && view;
    if (result.LabelKnown)
        result.Label = EffectiveLabel(view->Sacl());

    std::optional<TDescriptorView::Acl> dacl;
    std::optional<TDaclWalk> walk;
    if (daclKnown) {
        dacl = view->Dacl();
        // No DACL at all, or one present without an ACL, lets everyone in.
        if (dacl->Present && dacl->Header != nullptr)
            walk.emplace(*dacl, mapping, requester, owner, query.Owner.Reason);
    }

    for (DWORD right = 1; right != 0; right <<= 1) {
        if ((KindRights(query.Kind) & right) == 0)
            continue;
        TOutcome outcome;
        if (!daclKnown) {
            outcome = {TAnswer::Undecided, TCause::PartUnread, -1, query.Dacl.Reason};
        }
        else if (!walk) {
            outcome = {TAnswer::Granted, TCause::NullDacl, -1, {}};
        }
        else {
            outcome = walk->Decide(right);
            // The owner reads and changes the permissions before any entry is read, unless
            // an OWNER RIGHTS entry says what the owner may do.
            if ((right & (READ_CONTROL | WRITE_DAC)) && !walk->OwnerRightsNamed() &&
                outcome.Answer != TAnswer::Granted) {
                if (owner == TOwnership::Yes)
                    outcome = {TAnswer::Granted, TCause::OwnerImplied, -1, {}};
                else if (owner == TOwnership::Unknown)
                    outcome = {TAnswer::Undecided, TCause::PartUnread, -1, query.Owner.Reason};
                else if (owner == TOwnership::MaybeMember)
                    outcome = {TAnswer::Undecided, TCause::UnknownMembership, -1, {}};
            }
        }
        if (!result.LabelKnown) {
            if (outcome.Answer == TAnswer::Granted)
                outcome = {TAnswer::Undecided, TCause::PartUnread, -1, query.Label.Reason};
        }
        else if (const auto refusal = LabelRefusal(result.Label, requester, mapping, right)) {
            outcome = {TAnswer::Refused, *refusal, -1, {}};
        }
        if (right == DELETE && query.Kind != TItemKind::Key && outcome.Answer != TAnswer::Granted) {
            // The file system grants delete through the parent's delete-child right when the
            // item itself does not.
            if (query.ParentDeleteChild == 1)
                outcome = {TAnswer::Granted, TCause::ParentDeleteChild, -1, {}};
            else if (query.ParentDeleteChild < 0 && outcome.Answer == TAnswer::Refused)
                outcome = {TAnswer::Undecided, TCause::ParentUnknown, -1, query.ParentReason};
        }

        TRightAnswer answer{right, outcome.Answer, outcome.Cause, outcome.Entry, 0,
                            {},    outcome.Reason};
        if (outcome.Entry >= 0 && walk) {
            TACESpec& entry = const_cast<TACESpec&>(walk->Entry(outcome.Entry));
            answer.EntryType = entry.AceType;
            if (const auto* sid = static_cast<const BYTE*>(entry.Account().Sid()))
                answer.Sid.assign(sid, sid + ::GetLengthSid(entry.Account().Sid()));
        }
        switch (outcome.Answer) {
        case TAnswer::Granted:
            result.Granted |= right;
            break;
        case TAnswer::Refused:
            result.Refused |= right;
            break;
        case TAnswer::Undecided:
            result.Undecided |= right;
            break;
        }
        result.Rights.push_back(std::move(answer));
    }
    result.Privileges = PrivilegeRights(requester, mapping, result.Granted);
    return result;
}
