// What a requester may do with an item: each right granted, refused or undecided, with the
// entry, the label's policy or the reason that decides it, against crafted descriptors whose
// answer Windows' access check documents.
#include "security/EffectiveAccess.h"

#include "testsupport/AceBytes.h"
#include "testsupport/Sddl.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace {

using testsupport::AceOf;
using testsupport::AclOf;
using testsupport::Bytes;
using testsupport::DescriptorFromSddl;
using testsupport::DescriptorOf;
using testsupport::ObjectAce;
using testsupport::RawAce;
using testsupport::SidBytes;

constexpr DWORD AllFile = FILE_ALL_ACCESS;                                  // 0x1F01FF
constexpr DWORD FileRead = FILE_GENERIC_READ;                               // 0x120089
constexpr DWORD FileWrite = FILE_GENERIC_WRITE;                             // 0x120116
constexpr DWORD FileReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE; // 0x1200A9
constexpr DWORD OwnerImplied = READ_CONTROL | WRITE_DAC;

// The requester of every case: a user with Everyone and Users enabled, Administrators deny
// only, Power Users present but disabled.
constexpr const wchar_t* Me = L"S-1-5-21-1-2-3-1001";
constexpr const wchar_t* Other = L"S-1-5-21-1-2-3-500";

TRequester Requester(DWORD level = SECURITY_MANDATORY_MEDIUM_RID)
{
    TRequester requester;
    requester.User = {SidBytes(Me), 0};
    requester.Groups = {{SidBytes(L"S-1-1-0"), SE_GROUP_ENABLED | SE_GROUP_MANDATORY},
                        {SidBytes(L"S-1-5-32-545"), SE_GROUP_ENABLED},
                        {SidBytes(L"S-1-5-32-544"), SE_GROUP_USE_FOR_DENY_ONLY},
                        {SidBytes(L"S-1-5-32-547"), 0}};
    requester.Level = level;
    return requester;
}

// The parent folder grants no delete-child unless a case says otherwise: the item's own answer
// for delete is then the answer.
TEffectiveAccess Evaluate(const Bytes& descriptor, TItemKind kind = TItemKind::File,
                          DWORD level = SECURITY_MANDATORY_MEDIUM_RID, int parentDeleteChild = 0)
{
    TAccessQuery query;
    query.Descriptor = descriptor.data();
    query.Size = descriptor.size();
    query.Kind = kind;
    query.ParentDeleteChild = parentDeleteChild;
    return EvaluateAccess(query, Requester(level));
}

const TRightAnswer& AnswerFor(const TEffectiveAccess& access, DWORD right)
{
    for (const TRightAnswer& answer : access.Rights)
        if (answer.Right == right)
            return answer;
    throw std::logic_error("right not answered");
}

// What one right's answer must say.
struct RightCheck {
    DWORD right;
    TAnswer answer;
    TCause cause;
    int entry = -1;
};

void ExpectChecks(const TEffectiveAccess& access, const std::vector<RightCheck>& checks)
{
    for (const RightCheck& check : checks) {
        SCOPED_TRACE(check.right);
        const TRightAnswer& answer = AnswerFor(access, check.right);
        EXPECT_EQ(answer.Answer, check.answer);
        EXPECT_EQ(answer.Cause, check.cause);
        EXPECT_EQ(answer.Entry, check.entry);
    }
}

void ExpectAnswers(const TEffectiveAccess& access, TItemKind kind, DWORD granted, DWORD undecided,
                   const std::vector<RightCheck>& checks)
{
    EXPECT_EQ(access.Granted, granted) << std::hex << access.Granted;
    EXPECT_EQ(access.Undecided, undecided) << std::hex << access.Undecided;
    EXPECT_EQ(access.Refused, KindRights(kind) & ~granted & ~undecided)
        << std::hex << access.Refused;
    DWORD answered = 0;
    for (const TRightAnswer& answer : access.Rights)
        answered |= answer.Right;
    EXPECT_EQ(answered, KindRights(kind));
    ExpectChecks(access, checks);
}

struct Case {
    const char* name;
    std::variant<const wchar_t*, Bytes> descriptor; // SDDL, or bytes for what SDDL cannot say
    TItemKind kind;
    DWORD granted;
    DWORD undecided;
    std::vector<RightCheck> checks;
};

Bytes DescriptorOfCase(const Case& c)
{
    if (const auto* sddl = std::get_if<const wchar_t*>(&c.descriptor))
        return DescriptorFromSddl(*sddl);
    return std::get<Bytes>(c.descriptor);
}

// A label entry, as bytes: the converter of some systems refuses label texts.
Bytes LabelAce(DWORD level, DWORD policy, BYTE flags = 0)
{
    return RawAce(SYSTEM_MANDATORY_LABEL_ACE_TYPE, flags, policy,
                  (L"S-1-16-" + std::to_wstring(level)).c_str());
}

// A descriptor owned by someone outside the requester whose DACL lets everyone do anything,
// with the label entries given, or none.
Bytes LabelledDescriptor(TItemKind kind, const std::vector<Bytes>& labels)
{
    const DWORD all = kind == TItemKind::Key ? KEY_ALL_ACCESS : FILE_ALL_ACCESS;
    std::optional<Bytes> sacl;
    if (!labels.empty())
        sacl = AclOf(labels);
    return DescriptorOf(AclOf({RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, all, L"S-1-1-0")}), sacl,
                        SidBytes(Other), SidBytes(L"S-1-5-18"));
}

// A descriptor owned by someone outside the requester, with the DACL's entries as bytes.
Bytes OtherOwned(const std::vector<Bytes>& aces, std::optional<WORD> count = {})
{
    return DescriptorOf(AclOf(aces, ACL_REVISION_DS, count), std::nullopt, SidBytes(Other),
                        SidBytes(L"S-1-5-18"));
}

const GUID SomeProperty{0x01234567, 0x89ab, 0xcdef, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(EffectiveAccess, TheDaclDecidesEachRightAsTheAccessCheckDoes)
{
    const std::wstring other = std::wstring(L"O:") + Other + L"G:SY";
    const std::wstring mine = std::wstring(L"O:") + Me + L"G:SY";
    const auto sd = [](const std::wstring& head, const wchar_t* dacl) {
        static std::vector<std::wstring> texts;
        texts.push_back(head + dacl);
        return texts.back().c_str();
    };
    const Case cases[] = {
        // Entry order: the first entry that names a right decides it.
        {"deny then allow",
         sd(other, L"D:(D;;FW;;;WD)(A;;FA;;;WD)"),
         TItemKind::File,
         AllFile & ~FileWrite,
         0,
         {{FILE_WRITE_DATA, TAnswer::Refused, TCause::Entry, 0},
          {READ_CONTROL, TAnswer::Refused, TCause::Entry, 0},
          {FILE_READ_DATA, TAnswer::Granted, TCause::Entry, 1}}},
        {"allow then deny",
         sd(other, L"D:(A;;FA;;;WD)(D;;FW;;;WD)"),
         TItemKind::File,
         AllFile,
         0,
         {{FILE_WRITE_DATA, TAnswer::Granted, TCause::Entry, 0}}},
        {"rights no entry names",
         sd(other, L"D:(A;;0x1;;;WD)"),
         TItemKind::File,
         FILE_READ_DATA,
         0,
         {{DELETE, TAnswer::Refused, TCause::NoEntry}}},
        // Inherit-only entries are for children only.
        {"inherit-only allow",
         sd(other, L"D:(A;OICIIO;FA;;;WD)(A;;FR;;;WD)"),
         TItemKind::File,
         FileRead,
         0,
         {{DELETE, TAnswer::Refused, TCause::NoEntry}}},
        {"inherit-only deny",
         sd(other, L"D:(D;OICIIO;FA;;;WD)(A;;FA;;;WD)"),
         TItemKind::File,
         AllFile,
         0,
         {{DELETE, TAnswer::Granted, TCause::Entry, 1}}},
        // The owner reads and changes the permissions before any entry, deny included.
        {"owner, empty DACL",
         sd(mine, L"D:"),
         TItemKind::File,
         OwnerImplied,
         0,
         {{WRITE_DAC, TAnswer::Granted, TCause::OwnerImplied},
          {WRITE_OWNER, TAnswer::Refused, TCause::NoEntry}}},
        {"owner, denied all",
         sd(mine, L"D:(D;;FA;;;WD)"),
         TItemKind::File,
         OwnerImplied,
         0,
         {{READ_CONTROL, TAnswer::Granted, TCause::OwnerImplied},
          {DELETE, TAnswer::Refused, TCause::Entry, 0}}},
        {"owner through an enabled group",
         sd(L"O:BUG:SY", L"D:"),
         TItemKind::File,
         OwnerImplied,
         0,
         {}},
        {"deny-only group owns nothing",
         sd(L"O:BAG:SY", L"D:"),
         TItemKind::File,
         0,
         0,
         {{WRITE_DAC, TAnswer::Refused, TCause::NoEntry}}},
        {"disabled group owns nothing", sd(L"O:PUG:SY", L"D:"), TItemKind::File, 0, 0, {}},
        // An OWNER RIGHTS entry replaces the owner's implied rights.
        {"owner rights give read",
         sd(mine, L"D:(A;;FR;;;OW)"),
         TItemKind::File,
         FileRead,
         0,
         {{READ_CONTROL, TAnswer::Granted, TCause::Entry, 0},
          {WRITE_DAC, TAnswer::Refused, TCause::NoEntry}}},
        {"owner rights give read data only",
         sd(mine, L"D:(A;;0x1;;;OW)"),
         TItemKind::File,
         FILE_READ_DATA,
         0,
         {{READ_CONTROL, TAnswer::Refused, TCause::NoEntry}}},
        {"owner rights deny",
         sd(mine, L"D:(D;;WD;;;OW)(A;;FA;;;WD)"),
         TItemKind::File,
         AllFile & ~WRITE_DAC,
         0,
         {{WRITE_DAC, TAnswer::Refused, TCause::Entry, 0}}},
        {"owner rights name no one else", sd(other, L"D:(A;;FA;;;OW)"), TItemKind::File, 0, 0, {}},
        {"inherit-only owner rights leave the implied rights",
         sd(mine, L"D:(A;OICIIO;FR;;;OW)"),
         TItemKind::File,
         OwnerImplied,
         0,
         {}},
        // Generic rights in entries stand for the kind's rights.
        {"generic all on a file", sd(other, L"D:(A;;GA;;;WD)"), TItemKind::File, AllFile, 0, {}},
        {"generic read on a key", sd(other, L"D:(A;;GR;;;WD)"), TItemKind::Key, KEY_READ, 0, {}},
        {"generic write denied on a key",
         sd(other, L"D:(D;;GW;;;WD)(A;;KA;;;WD)"),
         TItemKind::Key,
         KEY_ALL_ACCESS & ~KEY_WRITE,
         0,
         {{KEY_SET_VALUE, TAnswer::Refused, TCause::Entry, 0}}},
        {"generic execute on a folder",
         sd(other, L"D:(A;;GX;;;WD)"),
         TItemKind::Folder,
         FILE_GENERIC_EXECUTE,
         0,
         {}},
        // Groups: enabled ones match all entries, deny-only ones deny entries only, disabled
        // ones nothing.
        {"enabled group allowed", sd(other, L"D:(A;;FA;;;BU)"), TItemKind::File, AllFile, 0, {}},
        {"deny-only group allowed",
         sd(other, L"D:(A;;FA;;;BA)"),
         TItemKind::File,
         0,
         0,
         {{FILE_READ_DATA, TAnswer::Refused, TCause::NoEntry}}},
        {"deny-only group denied",
         sd(other, L"D:(D;;FW;;;BA)(A;;FA;;;WD)"),
         TItemKind::File,
         AllFile & ~FileWrite,
         0,
         {{FILE_APPEND_DATA, TAnswer::Refused, TCause::Entry, 0}}},
        {"disabled group allowed", sd(other, L"D:(A;;FA;;;PU)"), TItemKind::File, 0, 0, {}},
        {"disabled group denied",
         sd(other, L"D:(D;;FA;;;PU)(A;;FA;;;WD)"),
         TItemKind::File,
         AllFile,
         0,
         {}},
        {"the user itself",
         sd(other, std::wstring(L"D:(A;;FR;;;").append(Me).append(L")").c_str()),
         TItemKind::File,
         FileRead,
         0,
         {}},
        // Empty DACL: nothing; null or absent DACL: everything.
        {"empty DACL",
         sd(other, L"D:"),
         TItemKind::File,
         0,
         0,
         {{READ_CONTROL, TAnswer::Refused, TCause::NoEntry}}},
        {"null DACL",
         DescriptorOf(Bytes{}, std::nullopt, SidBytes(Other)),
         TItemKind::File,
         AllFile,
         0,
         {{WRITE_OWNER, TAnswer::Granted, TCause::NullDacl}}},
        {"no DACL part",
         sd(other, L""),
         TItemKind::Key,
         KEY_ALL_ACCESS,
         0,
         {{KEY_SET_VALUE, TAnswer::Granted, TCause::NullDacl}}},
        // Object entries without an object type are plain entries; with one they are for
        // that type only.
        {"object allow without a type",
         OtherOwned({ObjectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FileRead, nullptr, nullptr,
                               L"S-1-1-0")}),
         TItemKind::File,
         FileRead,
         0,
         {}},
        {"object allow and deny with a type",
         OtherOwned({ObjectAce(ACCESS_DENIED_OBJECT_ACE_TYPE, 0, AllFile, &SomeProperty, nullptr,
                               L"S-1-1-0"),
                     ObjectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FileWrite, &SomeProperty, nullptr,
                               L"S-1-1-0"),
                     RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FileRead, L"S-1-1-0")}),
         TItemKind::File,
         FileRead,
         0,
         {}},
        // A conditional entry's expression is not evaluated: what it would decide is undecided,
        // unless the entries after it decide the same.
        {"conditional allow alone",
         OtherOwned({RawAce(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, AllFile, L"S-1-1-0")}),
         TItemKind::File,
         0,
         AllFile,
         {{DELETE, TAnswer::Undecided, TCause::ConditionalEntry, 0}}},
        {"conditional allow then allow read",
         OtherOwned({RawAce(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, AllFile, L"S-1-1-0"),
                     RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FileRead, L"S-1-1-0")}),
         TItemKind::File,
         FileRead,
         AllFile & ~FileRead,
         {{FILE_READ_DATA, TAnswer::Granted, TCause::Entry, 1}}},
        {"conditional deny then allow all",
         OtherOwned({RawAce(ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, FileWrite, L"S-1-1-0"),
                     RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, AllFile, L"S-1-1-0")}),
         TItemKind::File,
         AllFile & ~FileWrite,
         FileWrite,
         {{FILE_WRITE_DATA, TAnswer::Undecided, TCause::ConditionalEntry, 0}}},
        {"conditional deny then nothing",
         OtherOwned({RawAce(ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, FileWrite, L"S-1-1-0")}),
         TItemKind::File,
         0,
         0,
         {{FILE_WRITE_DATA, TAnswer::Refused, TCause::NoEntry}}},
        {"conditional entry for someone else",
         OtherOwned({RawAce(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, AllFile, L"S-1-5-21-9-9-9-9"),
                     RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FileRead, L"S-1-1-0")}),
         TItemKind::File,
         FileRead,
         0,
         {}},
        // Entries that cannot be read whole, and entries the DACL announces but does not hold.
        {"truncated entry",
         OtherOwned({RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FileRead, L"S-1-1-0"),
                     AceOf(ACCESS_DENIED_ACE_TYPE, 0, Bytes{0xFF, 0xFF, 0x1F, 0x00, 1, 5})}),
         TItemKind::File,
         FileRead,
         AllFile & ~FileRead,
         {{DELETE, TAnswer::Undecided, TCause::UnreadableEntry, 1}}},
        {"entries lost past the end",
         OtherOwned({RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FileRead, L"S-1-1-0")}, WORD{3}),
         TItemKind::File,
         FileRead,
         AllFile & ~FileRead,
         {{DELETE, TAnswer::Undecided, TCause::LostEntries}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TEffectiveAccess access = Evaluate(DescriptorOfCase(c), c.kind);
        ExpectAnswers(access, c.kind, c.granted, c.undecided, c.checks);
    }
}

TEST(EffectiveAccess, ARefusingEntryIsNamedWithItsTypeAndAccount)
{
    const TEffectiveAccess access = Evaluate(DescriptorFromSddl(
        std::wstring(L"O:") + Other + L"D:(A;;FR;;;WD)(D;;SD;;;BU)(A;;FA;;;WD)"));
    const TRightAnswer& deleteRight = AnswerFor(access, DELETE);
    EXPECT_EQ(deleteRight.Answer, TAnswer::Refused);
    EXPECT_EQ(deleteRight.Entry, 1);
    EXPECT_EQ(deleteRight.EntryType, ACCESS_DENIED_ACE_TYPE);
    EXPECT_EQ(deleteRight.Sid, SidBytes(L"S-1-5-32-545"));
    const TRightAnswer& read = AnswerFor(access, FILE_READ_DATA);
    EXPECT_EQ(read.EntryType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(read.Sid, SidBytes(L"S-1-1-0"));
    EXPECT_TRUE(AnswerFor(access, WRITE_OWNER).Sid == SidBytes(L"S-1-1-0"));
}

// The label's level and policy, at each level of the requester: below the label, only read
// and execute rights pass, each unless its policy closes it; at or above, the label changes
// nothing.
TEST(EffectiveAccess, TheLabelLimitsRequestersBelowIt)
{
    constexpr DWORD NW = SYSTEM_MANDATORY_LABEL_NO_WRITE_UP;
    constexpr DWORD NR = SYSTEM_MANDATORY_LABEL_NO_READ_UP;
    constexpr DWORD NX = SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP;
    constexpr DWORD Low = SECURITY_MANDATORY_LOW_RID;
    constexpr DWORD Medium = SECURITY_MANDATORY_MEDIUM_RID;
    constexpr DWORD High = SECURITY_MANDATORY_HIGH_RID;
    constexpr DWORD System = SECURITY_MANDATORY_SYSTEM_RID;
    struct Label {
        const char* name;
        std::vector<Bytes> entries; // the SACL's label entries
        DWORD level;                // the label the check applies
        DWORD policy;
        bool explicitLabel;
    };
    const Label labels[] = {
        {"none", {}, Medium, NW, false},
        {"Low NW", {LabelAce(Low, NW)}, Low, NW, true},
        {"Medium NW", {LabelAce(Medium, NW)}, Medium, NW, true},
        {"High NW", {LabelAce(High, NW)}, High, NW, true},
        {"High NR", {LabelAce(High, NR)}, High, NR, true},
        {"High NX", {LabelAce(High, NX)}, High, NX, true},
        {"System NW NR NX", {LabelAce(System, NW | NR | NX)}, System, NW | NR | NX, true},
        {"High without policy bits", {LabelAce(High, 0)}, High, 0, true},
        // An inherit-only label is for children: the item is as if unlabelled, or labelled by
        // the entry after it.
        {"inherit-only System",
         {LabelAce(System, NW | NR | NX, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE)},
         Medium,
         NW,
         false},
        {"inherit-only System then Low",
         {LabelAce(System, NW | NR | NX, CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE),
          LabelAce(Low, NR)},
         Low,
         NR,
         true},
    };
    for (const Label& label : labels) {
        for (TItemKind kind : {TItemKind::File, TItemKind::Folder, TItemKind::Key}) {
            const bool key = kind == TItemKind::Key;
            const Bytes descriptor = LabelledDescriptor(kind, label.entries);
            for (DWORD level : {Low, Medium, High, System}) {
                SCOPED_TRACE(testing::Message() << "label " << label.name << ", kind " << int(kind)
                                                << ", level " << std::hex << level);
                const TEffectiveAccess access = Evaluate(descriptor, kind, level);
                EXPECT_TRUE(access.LabelKnown);
                EXPECT_EQ(access.Label.Level, label.level);
                EXPECT_EQ(access.Label.Policy, label.policy);
                EXPECT_EQ(access.Label.Explicit, label.explicitLabel);
                const DWORD all = key ? KEY_ALL_ACCESS : AllFile;
                DWORD granted = all;
                if (level < label.level) {
                    // Read and execute of files and folders: 0x120089 and 0x1200A0; of keys
                    // both 0x20019.
                    granted = 0;
                    if (!(label.policy & NR))
                        granted |= key ? 0x20019u : 0x120089u;
                    if (!(label.policy & NX))
                        granted |= key ? 0x20019u : 0x1200A0u;
                }
                EXPECT_EQ(access.Granted, granted) << std::hex << access.Granted;
                EXPECT_EQ(access.Refused, all & ~granted);
                EXPECT_EQ(access.Undecided, 0u);
            }
        }
    }
}

TEST(EffectiveAccess, EachRefusalOfTheLabelNamesItsPolicy)
{
    struct LabelCase {
        const char* name;
        std::vector<Bytes> labels;
        DWORD level;
        TItemKind kind;
        std::vector<RightCheck> checks;
    };
    const LabelCase cases[] = {
        // Writing up is refused, and with it delete, permissions and owner changes.
        {"unlabelled, Low requester",
         {},
         SECURITY_MANDATORY_LOW_RID,
         TItemKind::Folder,
         {{FILE_ADD_FILE, TAnswer::Refused, TCause::NoWriteUp},
          {FILE_ADD_SUBDIRECTORY, TAnswer::Refused, TCause::NoWriteUp},
          {FILE_DELETE_CHILD, TAnswer::Refused, TCause::NoWriteUp},
          {DELETE, TAnswer::Refused, TCause::NoWriteUp},
          {WRITE_DAC, TAnswer::Refused, TCause::NoWriteUp},
          {WRITE_OWNER, TAnswer::Refused, TCause::NoWriteUp},
          {READ_CONTROL, TAnswer::Granted, TCause::Entry, 0},
          {SYNCHRONIZE, TAnswer::Granted, TCause::Entry, 0},
          {FILE_TRAVERSE, TAnswer::Granted, TCause::Entry, 0}}},
        {"High NR",
         {LabelAce(SECURITY_MANDATORY_HIGH_RID, SYSTEM_MANDATORY_LABEL_NO_READ_UP)},
         SECURITY_MANDATORY_MEDIUM_RID,
         TItemKind::File,
         {{FILE_READ_DATA, TAnswer::Refused, TCause::NoReadUp},
          {FILE_READ_EA, TAnswer::Refused, TCause::NoReadUp},
          {FILE_READ_ATTRIBUTES, TAnswer::Granted, TCause::Entry, 0}, // execute gives it
          {FILE_EXECUTE, TAnswer::Granted, TCause::Entry, 0},
          {FILE_WRITE_DATA, TAnswer::Refused, TCause::NoWriteUp}}},
        {"High NX",
         {LabelAce(SECURITY_MANDATORY_HIGH_RID, SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP)},
         SECURITY_MANDATORY_MEDIUM_RID,
         TItemKind::File,
         {{FILE_EXECUTE, TAnswer::Refused, TCause::NoExecuteUp},
          {FILE_READ_DATA, TAnswer::Granted, TCause::Entry, 0}}},
        {"High NR NX",
         {LabelAce(SECURITY_MANDATORY_HIGH_RID,
                   SYSTEM_MANDATORY_LABEL_NO_READ_UP | SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP)},
         SECURITY_MANDATORY_MEDIUM_RID,
         TItemKind::File,
         {{READ_CONTROL, TAnswer::Refused, TCause::NoReadUp},
          {FILE_EXECUTE, TAnswer::Refused, TCause::NoExecuteUp}}},
        // A label without policy bits still refuses writing up.
        {"High without policy bits",
         {LabelAce(SECURITY_MANDATORY_HIGH_RID, 0)},
         SECURITY_MANDATORY_MEDIUM_RID,
         TItemKind::Key,
         {{KEY_SET_VALUE, TAnswer::Refused, TCause::NoWriteUp},
          {KEY_QUERY_VALUE, TAnswer::Granted, TCause::Entry, 0}}},
        // At the label's own level nothing is refused.
        {"System NW NR NX, System requester",
         {LabelAce(SECURITY_MANDATORY_SYSTEM_RID, SYSTEM_MANDATORY_LABEL_VALID_MASK)},
         SECURITY_MANDATORY_SYSTEM_RID,
         TItemKind::Key,
         {{KEY_CREATE_SUB_KEY, TAnswer::Granted, TCause::Entry, 0}}},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TEffectiveAccess access =
            Evaluate(LabelledDescriptor(c.kind, c.labels), c.kind, c.level);
        ExpectChecks(access, c.checks);
    }
}

// Delete comes through the parent folder's delete-child right when the item refuses it, by an
// entry or by its label; while the parent's answer is unknown, such a delete is undecided. A
// key has no parent folder.
TEST(EffectiveAccess, DeleteThroughTheParentFolder)
{
    const std::wstring other = std::wstring(L"O:") + Other;
    const Bytes denied = DescriptorFromSddl(other + L"D:(D;;SD;;;WD)(A;;FA;;;WD)");
    const Bytes allowed = DescriptorFromSddl(other + L"D:(A;;FA;;;WD)");
    const Bytes keyDenied = DescriptorFromSddl(other + L"D:(D;;SD;;;WD)(A;;KA;;;WD)");
    const struct {
        const char* name;
        const Bytes& descriptor;
        TItemKind kind;
        DWORD level;
        int parent;
        TAnswer answer;
        TCause cause;
        int entry;
    } cases[] = {
        {"denied, parent unknown", denied, TItemKind::File, SECURITY_MANDATORY_MEDIUM_RID, -1,
         TAnswer::Undecided, TCause::ParentUnknown, -1},
        {"denied, parent refuses", denied, TItemKind::File, SECURITY_MANDATORY_MEDIUM_RID, 0,
         TAnswer::Refused, TCause::Entry, 0},
        {"denied, parent grants", denied, TItemKind::Folder, SECURITY_MANDATORY_MEDIUM_RID, 1,
         TAnswer::Granted, TCause::ParentDeleteChild, -1},
        {"allowed, parent unknown", allowed, TItemKind::File, SECURITY_MANDATORY_MEDIUM_RID, -1,
         TAnswer::Granted, TCause::Entry, 0},
        // The item's own grant is what decides: the parent is asked only when it refuses.
        {"allowed, parent grants", allowed, TItemKind::File, SECURITY_MANDATORY_MEDIUM_RID, 1,
         TAnswer::Granted, TCause::Entry, 0},
        {"label refuses, parent unknown", allowed, TItemKind::File, SECURITY_MANDATORY_LOW_RID, -1,
         TAnswer::Undecided, TCause::ParentUnknown, -1},
        {"label refuses, parent refuses", allowed, TItemKind::File, SECURITY_MANDATORY_LOW_RID, 0,
         TAnswer::Refused, TCause::NoWriteUp, -1},
        {"label refuses, parent grants", allowed, TItemKind::Folder, SECURITY_MANDATORY_LOW_RID, 1,
         TAnswer::Granted, TCause::ParentDeleteChild, -1},
        {"key, whatever the parent", keyDenied, TItemKind::Key, SECURITY_MANDATORY_MEDIUM_RID, 1,
         TAnswer::Refused, TCause::Entry, 0},
        {"key, parent unknown", keyDenied, TItemKind::Key, SECURITY_MANDATORY_MEDIUM_RID, -1,
         TAnswer::Refused, TCause::Entry, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAccessQuery query;
        query.Descriptor = c.descriptor.data();
        query.Size = c.descriptor.size();
        query.Kind = c.kind;
        query.ParentDeleteChild = c.parent;
        query.ParentReason = L"parent unread";
        const TEffectiveAccess access = EvaluateAccess(query, Requester(c.level));
        ExpectChecks(access, {{DELETE, c.answer, c.cause, c.entry}});
        EXPECT_EQ(AnswerFor(access, DELETE).Reason,
                  c.cause == TCause::ParentUnknown ? L"parent unread" : L"");
        // No other right depends on the parent.
        const TEffectiveAccess alone = Evaluate(c.descriptor, c.kind, c.level, 0);
        EXPECT_EQ(access.Granted & ~DELETE, alone.Granted & ~DELETE);
        EXPECT_EQ(access.Refused & ~DELETE, alone.Refused & ~DELETE);
    }
}

// An account's logon groups may or may not be held when its logon is not known: an entry
// naming one decides only what it would decide either way, and an owner that is one leaves
// the owner's rights undecided.
TEST(EffectiveAccess, AGroupThatMayOrMayNotBeHeldDecidesOnlyWhereBothWaysAgree)
{
    const std::wstring other = std::wstring(L"O:") + Other + L"G:SY";
    const std::wstring interactiveOwner = L"O:IUG:SY";
    const auto sd = [](const std::wstring& head, const wchar_t* dacl) {
        return DescriptorFromSddl(head + dacl);
    };
    const Case cases[] = {
        {"allow alone",
         sd(other, L"D:(A;;FA;;;IU)"),
         TItemKind::File,
         0,
         AllFile,
         {{FILE_WRITE_DATA, TAnswer::Undecided, TCause::UnknownMembership, 0}}},
        {"allow read, then allow all to everyone",
         sd(other, L"D:(A;;FR;;;IU)(A;;FA;;;WD)"),
         TItemKind::File,
         AllFile,
         0,
         {{FILE_READ_DATA, TAnswer::Granted, TCause::Entry, 1},
          {DELETE, TAnswer::Granted, TCause::Entry, 1}}},
        {"deny write, then allow all",
         sd(other, L"D:(D;;FW;;;IU)(A;;FA;;;WD)"),
         TItemKind::File,
         AllFile & ~FileWrite,
         FileWrite,
         {{FILE_APPEND_DATA, TAnswer::Undecided, TCause::UnknownMembership, 0},
          {FILE_READ_DATA, TAnswer::Granted, TCause::Entry, 1}}},
        // Both grant READ_CONTROL and SYNCHRONIZE: the deny decides them only if it applies.
        {"deny write, then allow read",
         sd(other, L"D:(D;;FW;;;IU)(A;;FR;;;WD)"),
         TItemKind::File,
         FileRead & ~FileWrite,
         FileRead & FileWrite,
         {{FILE_WRITE_DATA, TAnswer::Refused, TCause::NoEntry},
          {READ_CONTROL, TAnswer::Undecided, TCause::UnknownMembership, 0}}},
        {"inherit-only entry", sd(other, L"D:(A;OICIIO;FA;;;IU)"), TItemKind::Folder, 0, 0, {}},
        {"a logon group that is known not held",
         sd(other, L"D:(A;;KA;;;NU)"),
         TItemKind::Key,
         0,
         0,
         {{KEY_SET_VALUE, TAnswer::Refused, TCause::NoEntry}}},
        {"held as well as unknown: held wins",
         sd(other, L"D:(A;;KR;;;BU)"),
         TItemKind::Key,
         KEY_READ,
         0,
         {{KEY_QUERY_VALUE, TAnswer::Granted, TCause::Entry, 0}}},
        {"owner that may be held, empty DACL",
         sd(interactiveOwner, L"D:"),
         TItemKind::File,
         0,
         OwnerImplied,
         {{READ_CONTROL, TAnswer::Undecided, TCause::UnknownMembership},
          {WRITE_OWNER, TAnswer::Refused, TCause::NoEntry}}},
        {"owner that may be held, OWNER RIGHTS read",
         sd(interactiveOwner, L"D:(A;;FR;;;OW)"),
         TItemKind::File,
         0,
         FileRead,
         {{FILE_READ_DATA, TAnswer::Undecided, TCause::UnknownMembership, 0},
          {WRITE_DAC, TAnswer::Refused, TCause::NoEntry}}},
    };
    TRequester requester = Requester();
    requester.UnknownSids = {SidBytes(L"S-1-5-4"), SidBytes(L"S-1-5-32-545")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes descriptor = DescriptorOfCase(c);
        TAccessQuery query;
        query.Descriptor = descriptor.data();
        query.Size = descriptor.size();
        query.Kind = c.kind;
        query.ParentDeleteChild = 0;
        ExpectAnswers(EvaluateAccess(query, requester), c.kind, c.granted, c.undecided, c.checks);
    }
    {
        SCOPED_TRACE("below the label, what it refuses stays refused");
        const Bytes descriptor = sd(other, L"D:(A;;FA;;;IU)");
        TAccessQuery query;
        query.Descriptor = descriptor.data();
        query.Size = descriptor.size();
        query.ParentDeleteChild = 0;
        requester.Level = SECURITY_MANDATORY_LOW_RID;
        ExpectAnswers(EvaluateAccess(query, requester), TItemKind::File, 0, FileReadExecute,
                      {{FILE_WRITE_DATA, TAnswer::Refused, TCause::NoWriteUp},
                       {FILE_READ_DATA, TAnswer::Undecided, TCause::UnknownMembership, 0}});
    }
}

// A part that could not be read leaves undecided what it would decide, never more.
TEST(EffectiveAccess, AnUnreadPartLeavesItsRightsUndecided)
{
    const Bytes descriptor =
        DescriptorFromSddl(std::wstring(L"O:") + Me + L"D:(D;;SD;;;WD)(A;;FR;;;WD)");
    const auto evaluate = [&](bool owner, bool dacl, bool label, DWORD level) {
        TAccessQuery query;
        query.Descriptor = descriptor.data();
        query.Size = descriptor.size();
        query.ParentDeleteChild = 0;
        query.Owner = {owner, owner ? L"" : L"owner unread"};
        query.Dacl = {dacl, dacl ? L"" : L"dacl unread"};
        query.Label = {label, label ? L"" : L"label unread"};
        return EvaluateAccess(query, Requester(level));
    };
    {
        SCOPED_TRACE("DACL unread");
        const TEffectiveAccess access = evaluate(true, false, true, SECURITY_MANDATORY_MEDIUM_RID);
        ExpectAnswers(access, TItemKind::File, 0, AllFile,
                      {{DELETE, TAnswer::Undecided, TCause::PartUnread}});
        EXPECT_EQ(AnswerFor(access, DELETE).Reason, L"dacl unread");
    }
    {
        SCOPED_TRACE("DACL unread, the label refuses writing up all the same");
        const TEffectiveAccess access = evaluate(true, false, true, SECURITY_MANDATORY_LOW_RID);
        ExpectAnswers(access, TItemKind::File, 0, FileReadExecute,
                      {{FILE_WRITE_DATA, TAnswer::Refused, TCause::NoWriteUp}});
    }
    {
        SCOPED_TRACE("label unread: what the DACL grants is undecided, what it refuses is not");
        const TEffectiveAccess access = evaluate(true, true, false, SECURITY_MANDATORY_MEDIUM_RID);
        EXPECT_FALSE(access.LabelKnown);
        ExpectAnswers(access, TItemKind::File, 0, FileRead | WRITE_DAC,
                      {{FILE_READ_DATA, TAnswer::Undecided, TCause::PartUnread},
                       {DELETE, TAnswer::Refused, TCause::Entry, 0}});
        EXPECT_EQ(AnswerFor(access, FILE_READ_DATA).Reason, L"label unread");
    }
    {
        SCOPED_TRACE("owner unread: the implied rights are undecided unless an entry grants them");
        const TEffectiveAccess access = evaluate(false, true, true, SECURITY_MANDATORY_MEDIUM_RID);
        ExpectAnswers(access, TItemKind::File, FileRead, WRITE_DAC,
                      {{WRITE_DAC, TAnswer::Undecided, TCause::PartUnread},
                       {READ_CONTROL, TAnswer::Granted, TCause::Entry, 1}});
        EXPECT_EQ(AnswerFor(access, WRITE_DAC).Reason, L"owner unread");
    }
    {
        SCOPED_TRACE("nothing read at all");
        TAccessQuery query;
        query.Kind = TItemKind::Key;
        query.Owner = query.Dacl = query.Label = {false, L"refused"};
        const TEffectiveAccess access = EvaluateAccess(query, Requester());
        ExpectAnswers(access, TItemKind::Key, 0, KEY_ALL_ACCESS, {});
    }
}

TEST(EffectiveAccess, PrivilegesAreListedApartFromTheAnswer)
{
    TRequester requester = Requester();
    requester.Privileges =
        TakeOwnershipPrivilege | SecurityPrivilege | BackupPrivilege | RestorePrivilege;
    const Bytes descriptor = DescriptorFromSddl(std::wstring(L"O:") + Other + L"D:(A;;FR;;;WD)");
    TAccessQuery query;
    query.Descriptor = descriptor.data();
    query.Size = descriptor.size();
    const TEffectiveAccess access = EvaluateAccess(query, requester);
    EXPECT_EQ(access.Granted, FileRead);
    ASSERT_EQ(access.Privileges.size(), 4u);
    EXPECT_EQ(access.Privileges[0].Privilege, TakeOwnershipPrivilege);
    EXPECT_EQ(access.Privileges[0].Rights, static_cast<DWORD>(WRITE_OWNER));
    EXPECT_EQ(access.Privileges[1].Rights, static_cast<DWORD>(ACCESS_SYSTEM_SECURITY));
    EXPECT_EQ(access.Privileges[2].Rights, static_cast<DWORD>(ACCESS_SYSTEM_SECURITY));
    EXPECT_EQ(access.Privileges[3].Rights,
              (FileWrite | WRITE_DAC | WRITE_OWNER | DELETE | ACCESS_SYSTEM_SECURITY) & ~FileRead);
    EXPECT_TRUE(Evaluate(descriptor).Privileges.empty());
}

} // namespace
