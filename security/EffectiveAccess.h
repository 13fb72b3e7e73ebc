#pragma once
// What a requester may do with a file, folder or key, as Windows' access check decides it from
// the item's owner, DACL and label: each right of the item's kind granted, refused (by which
// entry, or by the label's policy) or undecided (and why). Privileges stay out of that answer:
// the rights they would add are listed apart. Restricted and AppContainer tokens are not
// modelled.
#include <windows.h>

#include "common/ItemKind.h"

#include <string>
#include <vector>

// The kind's mapping of generic rights to its standard and specific rights.
const GENERIC_MAPPING& KindMapping(TItemKind kind) noexcept;
// The rights answered one by one: the kind's full mask (its GENERIC_ALL mapping). The SACL
// right is not among them: only a privilege gives it.
DWORD KindRights(TItemKind kind) noexcept;

// Privileges a requester may hold, as bits.
enum TRequesterPrivilege : DWORD {
    TakeOwnershipPrivilege = 1,
    SecurityPrivilege = 2,
    BackupPrivilege = 4,
    RestorePrivilege = 8,
};

// One SID of the requester with its token attributes (SE_GROUP_ENABLED,
// SE_GROUP_USE_FOR_DENY_ONLY, ...).
struct TRequesterSid {
    std::vector<BYTE> Sid;
    DWORD Attributes = 0;
};

// Who asks: a user, its groups, an integrity level and the privileges it holds.
struct TRequester {
    TRequesterSid User{{}, 0}; // attributes: 0, or SE_GROUP_USE_FOR_DENY_ONLY
    std::vector<TRequesterSid> Groups;
    DWORD Level = SECURITY_MANDATORY_MEDIUM_RID;
    DWORD MandatoryPolicy = TOKEN_MANDATORY_POLICY_NO_WRITE_UP; // as every token has it
    DWORD Privileges = 0;                                       // TRequesterPrivilege bits
    // SIDs the requester may or may not hold (an account's logon groups when its logon is not
    // known): an entry naming one decides a right only where it would decide the same whether
    // it applies or not.
    std::vector<std::vector<BYTE>> UnknownSids;
};

// One part of the descriptor: whether it could be read, and why not.
struct TPartRead {
    bool Read = true;
    std::wstring Reason; // the system's reason when not read
};

// What the evaluator is given about the item.
struct TAccessQuery {
    const void* Descriptor = nullptr; // self-relative; may be null when nothing was read
    size_t Size = 0;
    TItemKind Kind = TItemKind::File;
    TPartRead Owner;
    TPartRead Dacl;
    TPartRead Label;
    // Whether the parent folder grants its delete-child right to the requester (files and
    // folders): -1 unknown, 0 no, 1 yes. Delete is granted through it whatever the item says;
    // while it is unknown, a delete the item does not grant is undecided.
    int ParentDeleteChild = -1;
    std::wstring ParentReason; // unknown: why
};

enum class TAnswer { Granted, Refused, Undecided };

enum class TCause {
    Entry,             // granted or refused by the DACL entry named
    NoEntry,           // refused: no entry grants it
    NullDacl,          // granted: the item has no DACL
    OwnerImplied,      // granted: the requester owns the item
    ParentDeleteChild, // granted: delete through the parent folder's delete-child right
    NoWriteUp,         // refused by the label: the requester is below it
    NoReadUp,
    NoExecuteUp,
    ConditionalEntry,  // undecided: a callback entry's condition is not evaluated
    UnreadableEntry,   // undecided: an entry's bytes could not be read whole
    LostEntries,       // undecided: the DACL ends before entries it announces
    PartUnread,        // undecided: a part of the descriptor could not be read (Reason)
    UnknownMembership, // undecided: the entry (or the owner) is a SID the requester may hold
    ParentUnknown,     // undecided: delete may come through the parent folder (Reason)
};

// The answer for one right.
struct TRightAnswer {
    DWORD Right = 0;
    TAnswer Answer = TAnswer::Undecided;
    TCause Cause = TCause::NoEntry;
    int Entry = -1;        // the DACL entry's index, for causes that name one
    BYTE EntryType = 0;    // its type
    std::vector<BYTE> Sid; // its account
    std::wstring Reason;   // PartUnread: the system's reason
};

// The item's label as the check applies it: its first entry that applies to the item itself,
// or Medium with no-write-up for an item that has none.
struct TEffectiveLabel {
    DWORD Level = SECURITY_MANDATORY_MEDIUM_RID;
    DWORD Policy = SYSTEM_MANDATORY_LABEL_NO_WRITE_UP;
    bool Explicit = false;
    int Entry = -1; // its index in the SACL when explicit
};

// A privilege the requester holds and the rights it would add to the answer.
struct TPrivilegeRights {
    TRequesterPrivilege Privilege;
    DWORD Rights = 0;
};

struct TEffectiveAccess {
    DWORD Granted = 0;
    DWORD Refused = 0;
    DWORD Undecided = 0;
    std::vector<TRightAnswer> Rights; // one per bit of KindRights, lowest first
    bool LabelKnown = false;          // false: the label part could not be read
    TEffectiveLabel Label;
    std::vector<TPrivilegeRights> Privileges;
};

// Evaluates the access of the requester to the item. Raises EFileAccess when the descriptor
// block is not a self-relative descriptor whose parts lie inside it.
TEffectiveAccess EvaluateAccess(const TAccessQuery& query, const TRequester& requester);
