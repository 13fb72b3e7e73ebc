#include "security/Sddl.h"

#include "security/AceText.h"
#include "security/EntryParts.h"

#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr BYTE MainParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr BYTE ReadOrder[] = {MainParts, SACL_SECURITY_INFORMATION, LABEL_SECURITY_INFORMATION};
// The reads by name, as the reviewer's copy names those that failed.
constexpr const wchar_t* ReadNames[] = {L"propriétaire, groupe et DACL", SaclPart.Name,
                                        LabelPart.Name};
static_assert(std::size(ReadNames) == std::size(ReadOrder));

// The control bits that the text form writes after "D:" and "S:" (P, AI, AR).
constexpr SECURITY_DESCRIPTOR_CONTROL DaclControl =
    SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ;
constexpr SECURITY_DESCRIPTOR_CONTROL SaclControl =
    SE_SACL_PROTECTED | SE_SACL_AUTO_INHERITED | SE_SACL_AUTO_INHERIT_REQ;

// The descriptor each read gave, in ReadOrder; none for a part that could not be read.
using Reads = std::optional<std::span<const BYTE>>[std::size(ReadOrder)];

void CopyControl(SECURITY_DESCRIPTOR_CONTROL control, PSECURITY_DESCRIPTOR to,
                 SECURITY_DESCRIPTOR_CONTROL bits)
{
    CheckWin32(SetSecurityDescriptorControl(to, bits, control & bits));
}

// One ACL of the copy, DACL or SACL: whether the part is present, with or without an ACL,
// and the entries that go into it, each from a read's block.
struct AclCopy {
    explicit AclCopy(BYTE which) noexcept : part(which) {}

    BYTE part; // DACL_SECURITY_INFORMATION or SACL_SECURITY_INFORMATION, as the copy names it
    bool present = false;
    bool hasAcl = false;
    BYTE revision = ACL_REVISION;
    std::vector<TAceBytes> entries;
    std::vector<DWORD> positions; // of each entry in the part as read, from 1
    std::vector<BYTE> block;      // the ACL built from the entries
};

// Adds the entries of a read's ACL to a copy, and names those that the read's ACL announces
// but ends before.
void AddEntries(AclCopy& copy, const TDescriptorView::Acl& acl, bool skipKnown,
                std::vector<TUnconvertedEntry>& unconverted)
{
    if (acl.Header == nullptr)
        return;
    copy.hasAcl = true;
    copy.revision = std::max(copy.revision, acl.Header->AclRevision);
    const TAclEntries found = AclEntries(acl.Header, acl.Available);
    for (const TAceBytes& ace : found.Found) {
        // The SACL read may or may not carry the label entries already: an entry of the
        // label read is added only when the SACL read has not given the same entry.
        const bool known =
            skipKnown &&
            std::any_of(copy.entries.begin(), copy.entries.end(), [&](const TAceBytes& a) {
                return a.Readable == ace.Readable && std::memcmp(a.Ace, ace.Ace, a.Readable) == 0;
            });
        if (known)
            continue;
        copy.entries.push_back(ace);
        copy.positions.push_back(static_cast<DWORD>(copy.entries.size()));
    }
    for (DWORD lost = static_cast<DWORD>(found.Found.size()); lost < found.Announced; ++lost)
        unconverted.push_back({copy.part,
                               static_cast<DWORD>(copy.entries.size()) + 1 +
                                   (lost - static_cast<DWORD>(found.Found.size())),
                               L"après la fin de l'ACL"});
}

// Why an entry cannot go into the copy as it is: the text conversion would read it past its
// end or from a broken SID. Empty when it can go.
std::wstring Malformed(const TAceBytes& ace)
{
    TACESpec entry(0);
    entry.LoadFromAce(ace.Ace, ace.Readable);
    const std::wstring type = L"type " + AceTypeCode(entry.AceType) + L" : ";
    if (entry.AceSize < sizeof(ACE_HEADER) || entry.Readable < entry.AceSize)
        return type + L"entrée coupée par la fin de l'ACL";
    if (entry.AccountState == TAceAccount::Truncated)
        return type + L"le SID dépasse la fin de l'entrée";
    if (entry.AccountState == TAceAccount::Invalid)
        return type + L"SID non valide";
    return {};
}

// The ACL of a copy's entries, built byte by byte: the entries go as they are, and the text
// conversion is the one to judge their types.
PACL BuildAcl(AclCopy& copy)
{
    if (!copy.hasAcl)
        return nullptr;
    size_t size = sizeof(ACL);
    for (const TAceBytes& ace : copy.entries)
        size += ace.Readable;
    if (size > MAXWORD)
        throw EFileAccess(L"ACL trop grande pour la copie");
    copy.block.assign(size, 0);
    ACL header{};
    header.AclRevision = copy.revision;
    header.AclSize = static_cast<WORD>(size);
    header.AceCount = static_cast<WORD>(copy.entries.size());
    std::memcpy(copy.block.data(), &header, sizeof header);
    size_t at = sizeof header;
    for (const TAceBytes& ace : copy.entries) {
        std::memcpy(copy.block.data() + at, ace.Ace, ace.Readable);
        at += ace.Readable;
    }
    return reinterpret_cast<PACL>(copy.block.data());
}

// Takes out of a copy the entries for which why gives a reason, naming each.
template <typename Why>
void DropEntries(AclCopy& copy, Why why, std::vector<TUnconvertedEntry>& unconverted)
{
    size_t kept = 0;
    for (size_t i = 0; i < copy.entries.size(); ++i) {
        if (std::wstring reason = why(copy, i); !reason.empty()) {
            unconverted.push_back({copy.part, copy.positions[i], std::move(reason)});
            continue;
        }
        copy.entries[kept] = copy.entries[i];
        copy.positions[kept] = copy.positions[i];
        ++kept;
    }
    copy.entries.resize(kept);
    copy.positions.resize(kept);
}

// The system's text of a descriptor; empty and the last error set when it refuses it.
std::optional<std::wstring> TryConvert(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION info)
{
    LPWSTR text = nullptr;
    ULONG length = 0;
    SetLastError(0);
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, info,
                                                              &text, &length))
        return std::nullopt;
    const unique_hlocal owner(text);
    return std::wstring(text ? text : L"");
}

// Why the system refuses the text of one entry alone in its part; empty when it does not.
std::wstring Refused(const AclCopy& copy, size_t index)
{
    AclCopy alone(copy.part);
    alone.present = alone.hasAcl = true;
    alone.revision = copy.revision;
    alone.entries = {copy.entries[index]};
    SECURITY_DESCRIPTOR descriptor{};
    CheckWin32(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    PACL acl = BuildAcl(alone);
    SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION;
    if (copy.part == DACL_SECURITY_INFORMATION) {
        CheckWin32(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    }
    else {
        CheckWin32(SetSecurityDescriptorSacl(&descriptor, TRUE, acl, FALSE));
        info = SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
    }
    if (TryConvert(&descriptor, info))
        return {};
    const DWORD error = GetLastError();
    const std::wstring type = L"type " + AceTypeCode(copy.entries[index].Ace[0]) + L" : ";
    return type + (error ? SystemErrorText(error) : std::wstring(L"refusée par le système"));
}

// The text of what the reads gave, from one descriptor that points into their blocks.
// Entries that cannot be put into text are left out and named in unconverted.
std::wstring ConvertEntries(Reads& reads, std::vector<TUnconvertedEntry>& unconverted)
{
    SECURITY_DESCRIPTOR merged{};
    CheckWin32(InitializeSecurityDescriptor(&merged, SECURITY_DESCRIPTOR_REVISION));
    SECURITY_INFORMATION info = 0;
    AclCopy dacl(DACL_SECURITY_INFORMATION);
    AclCopy sacl(SACL_SECURITY_INFORMATION);

    // Every offset and SID is checked against its block before the system, which takes no
    // length, is handed what it points to.
    std::optional<TDescriptorView> main;
    if (reads[0])
        info |= MainParts;
    if (reads[0] && !reads[0]->empty()) {
        main.emplace(reads[0]->data(), reads[0]->size());
        const SECURITY_DESCRIPTOR_CONTROL control = main->Control();
        CheckWin32(SetSecurityDescriptorOwner(&merged, main->Owner(),
                                              (control & SE_OWNER_DEFAULTED) != 0));
        CheckWin32(SetSecurityDescriptorGroup(&merged, main->Group(),
                                              (control & SE_GROUP_DEFAULTED) != 0));
        const TDescriptorView::Acl acl = main->Dacl();
        AddEntries(dacl, acl, false, unconverted);
        dacl.present = acl.Present;
        CopyControl(control, &merged, DaclControl);
    }
    // Label entries travel in the SACL: either read gives the SACL's text.
    SECURITY_DESCRIPTOR_CONTROL saclControl = 0;
    if (reads[1] || reads[2]) {
        info |= SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
        for (size_t read : {size_t{1}, size_t{2}}) {
            if (!reads[read] || reads[read]->empty())
                continue;
            const TDescriptorView view(reads[read]->data(), reads[read]->size());
            const TDescriptorView::Acl acl = view.Sacl();
            if (!acl.Present)
                continue;
            if (!sacl.present)
                saclControl = view.Control();
            sacl.present = true;
            AddEntries(sacl, acl, read == 2, unconverted);
        }
    }
    if (info == 0)
        return {};

    for (AclCopy* copy : {&dacl, &sacl})
        DropEntries(
            *copy, [](const AclCopy& c, size_t i) { return Malformed(c.entries[i]); }, unconverted);
    const auto place = [&] {
        if (main) {
            const bool defaulted = (main->Control() & SE_DACL_DEFAULTED) != 0;
            CheckWin32(SetSecurityDescriptorDacl(&merged, dacl.present, BuildAcl(dacl), defaulted));
        }
        if (sacl.present) {
            CheckWin32(SetSecurityDescriptorSacl(&merged, TRUE, BuildAcl(sacl), FALSE));
            CopyControl(saclControl, &merged, SaclControl);
        }
    };
    place();
    if (std::optional<std::wstring> text = TryConvert(&merged, info))
        return *text;
    // The system refuses some entry (a type it does not know, say): each is tried alone,
    // and those it refuses are left out, so that the rest is still given.
    const DWORD error = GetLastError();
    for (AclCopy* copy : {&dacl, &sacl})
        DropEntries(*copy, Refused, unconverted);
    place();
    if (std::optional<std::wstring> text = TryConvert(&merged, info))
        return *text;
    throw EFileAccess(error);
}

// The same, with the entries left out in the order of their parts: the DACL first, as the
// text.
std::wstring Convert(Reads& reads, std::vector<TUnconvertedEntry>& unconverted)
{
    std::wstring text = ConvertEntries(reads, unconverted);
    std::stable_sort(unconverted.begin(), unconverted.end(),
                     [](const TUnconvertedEntry& a, const TUnconvertedEntry& b) {
                         return std::pair(a.Part != DACL_SECURITY_INFORMATION, a.Position) <
                                std::pair(b.Part != DACL_SECURITY_INFORMATION, b.Position);
                     });
    return text;
}

// The first load names the object to the reader; the later parts reuse it and only fetch
// the descriptor, whose entries the text gives.
template <typename FirstLoad> TDescriptorSddl ReadSddl(TACLSpec& reader, FirstLoad firstLoad)
{
    TDescriptorSddl result;
    const BYTE previous = reader.SecurityInfo();
    std::vector<BYTE> blocks[std::size(ReadOrder)];
    Reads reads;
    for (size_t i = 0; i < std::size(ReadOrder); ++i) {
        try {
            SetSecurityInfo(reader, ReadOrder[i]);
            if (i == 0)
                firstLoad();
            else
                reader.LoadDescriptor();
            blocks[i] = reader.DescriptorBytes();
            reads[i] = blocks[i];
        }
        catch (const Exception& e) {
            result.Unread |= ReadOrder[i];
            if (result.Message.empty())
                result.Message = e.Message();
            result.Failures.push_back({ReadOrder[i], e.Message()});
        }
    }
    SetSecurityInfo(reader, previous);
    result.Sddl = Convert(reads, result.Unconverted);
    return result;
}

} // namespace

TDescriptorSddl FileDescriptorSddl(TFileACLSpec& reader, const std::wstring& path)
{
    return ReadSddl(reader, [&] { reader.LoadFromFile(path); });
}

TDescriptorSddl KeyDescriptorSddl(TRegACLSpec& reader, HKEY key)
{
    return ReadSddl(reader, [&] { reader.LoadFromKey(key); });
}

TDescriptorSddl PartsSddl(std::optional<std::span<const BYTE>> main,
                          std::optional<std::span<const BYTE>> sacl,
                          std::optional<std::span<const BYTE>> label)
{
    TDescriptorSddl result;
    Reads reads{main, sacl, label};
    result.Sddl = Convert(reads, result.Unconverted);
    return result;
}

TDescriptorSddl BlockSddl(const void* descriptor, size_t size)
{
    TDescriptorSddl result;
    const std::span<const BYTE> block(static_cast<const BYTE*>(descriptor), size);
    Reads reads{block, block, std::nullopt};
    result.Sddl = Convert(reads, result.Unconverted);
    return result;
}

std::vector<std::wstring> UnreadParts(const TDescriptorSddl& descriptor)
{
    std::vector<std::wstring> parts;
    for (const TUnreadPart& failure : descriptor.Failures) {
        const auto read = std::find(std::begin(ReadOrder), std::end(ReadOrder), failure.Parts);
        if (read == std::end(ReadOrder))
            continue;
        std::wstring& part = parts.emplace_back(ReadNames[read - std::begin(ReadOrder)]);
        if (!failure.Message.empty())
            part += L" (" + failure.Message + L")";
    }
    for (const TUnconvertedEntry& entry : descriptor.Unconverted) {
        const TEntryPart& part = entry.Part == DaclPart.Value ? DaclPart : SaclPart;
        parts.push_back(L"entrée " + std::to_wstring(entry.Position) + L" de " + part.WithArticle +
                        L" (" + entry.Reason + L")");
    }
    return parts;
}

std::wstring UnreadLine(const TDescriptorSddl& descriptor)
{
    std::wstring line;
    for (const std::wstring& part : UnreadParts(descriptor))
        line += (line.empty() ? L"Non lu : " : L" ; ") + part;
    return line;
}
