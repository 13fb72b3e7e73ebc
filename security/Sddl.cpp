#include "security/Sddl.h"

#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace {

constexpr BYTE MainParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr BYTE ReadOrder[] = {MainParts, SACL_SECURITY_INFORMATION, LABEL_SECURITY_INFORMATION};
// The reads by name, as the reviewer's copy names those that failed.
constexpr const wchar_t* ReadNames[] = {L"propriétaire, groupe et DACL", L"SACL", L"label"};
static_assert(std::size(ReadNames) == std::size(ReadOrder));

// The control bits that the text form writes after "D:" and "S:" (P, AI, AR).
constexpr SECURITY_DESCRIPTOR_CONTROL DaclControl =
    SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ;
constexpr SECURITY_DESCRIPTOR_CONTROL SaclControl =
    SE_SACL_PROTECTED | SE_SACL_AUTO_INHERITED | SE_SACL_AUTO_INHERIT_REQ;

// The descriptor each read gave, in ReadOrder; none for a part that could not be read.
using Reads = std::optional<std::vector<BYTE>>[std::size(ReadOrder)];

void CopyControl(PSECURITY_DESCRIPTOR from, PSECURITY_DESCRIPTOR to,
                 SECURITY_DESCRIPTOR_CONTROL bits)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    CheckWin32(GetSecurityDescriptorControl(from, &control, &revision));
    CheckWin32(SetSecurityDescriptorControl(to, bits, control & bits));
}

// The SACL of a read descriptor; present stays FALSE when the read gave none.
PACL SaclOf(std::vector<BYTE>& descriptor, BOOL& present)
{
    present = FALSE;
    PACL acl = nullptr;
    BOOL defaulted = FALSE;
    if (!descriptor.empty())
        CheckWin32(GetSecurityDescriptorSacl(descriptor.data(), &present, &acl, &defaulted));
    return present ? acl : nullptr;
}

// One SACL from the SACL read and the label read: the SACL read may or may not carry the
// label entries already, so an entry of the label read is added only when the SACL read
// has not given the same entry. Neither read having a SACL leaves the descriptor without.
void MergeSacls(std::vector<BYTE>& sacl, std::vector<BYTE>& label, std::vector<BYTE>& merged,
                PSECURITY_DESCRIPTOR to)
{
    BOOL saclPresent = FALSE;
    BOOL labelPresent = FALSE;
    const PACL acls[] = {SaclOf(sacl, saclPresent), SaclOf(label, labelPresent)};
    if (!saclPresent && !labelPresent)
        return;

    std::vector<const ACE_HEADER*> aces;
    BYTE revision = ACL_REVISION;
    bool anyAcl = false;
    for (PACL acl : acls) {
        if (acl == nullptr)
            continue;
        anyAcl = true;
        revision = std::max(revision, acl->AclRevision);
        for (DWORD i = 0; i < acl->AceCount; ++i) {
            void* ace = nullptr;
            CheckWin32(GetAce(acl, i, &ace));
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            const bool known = std::any_of(aces.begin(), aces.end(), [header](const ACE_HEADER* a) {
                return a->AceSize == header->AceSize && std::memcmp(a, header, a->AceSize) == 0;
            });
            if (!known)
                aces.push_back(header);
        }
    }

    PACL acl = nullptr; // a SACL present without an ACL stays so
    if (anyAcl) {
        DWORD size = sizeof(ACL);
        for (const ACE_HEADER* ace : aces)
            size += ace->AceSize;
        merged.resize(size);
        acl = reinterpret_cast<PACL>(merged.data());
        CheckWin32(InitializeAcl(acl, size, revision));
        for (const ACE_HEADER* ace : aces)
            CheckWin32(AddAce(acl, revision, MAXDWORD, const_cast<ACE_HEADER*>(ace), ace->AceSize));
    }
    CheckWin32(SetSecurityDescriptorSacl(to, TRUE, acl, FALSE));
    CopyControl(saclPresent ? sacl.data() : label.data(), to, SaclControl);
}

// The text of what the reads gave, from one descriptor that points into their blocks.
std::wstring Convert(Reads& reads)
{
    SECURITY_DESCRIPTOR merged{};
    CheckWin32(InitializeSecurityDescriptor(&merged, SECURITY_DESCRIPTOR_REVISION));
    SECURITY_INFORMATION info = 0;
    std::vector<BYTE> none;
    std::vector<BYTE> sacl;

    std::vector<BYTE>& main = reads[0] ? *reads[0] : none;
    if (reads[0])
        info |= MainParts;
    if (!main.empty()) {
        PSID owner = nullptr;
        PSID group = nullptr;
        PACL dacl = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        CheckWin32(GetSecurityDescriptorOwner(main.data(), &owner, &defaulted));
        CheckWin32(SetSecurityDescriptorOwner(&merged, owner, defaulted));
        CheckWin32(GetSecurityDescriptorGroup(main.data(), &group, &defaulted));
        CheckWin32(SetSecurityDescriptorGroup(&merged, group, defaulted));
        CheckWin32(GetSecurityDescriptorDacl(main.data(), &present, &dacl, &defaulted));
        CheckWin32(SetSecurityDescriptorDacl(&merged, present, dacl, defaulted));
        CopyControl(main.data(), &merged, DaclControl);
    }
    // Label entries travel in the SACL: either read gives the SACL's text.
    if (reads[1] || reads[2]) {
        info |= SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
        MergeSacls(reads[1] ? *reads[1] : none, reads[2] ? *reads[2] : none, sacl, &merged);
    }
    if (info == 0)
        return {};

    LPWSTR text = nullptr;
    ULONG length = 0;
    CheckWin32(ConvertSecurityDescriptorToStringSecurityDescriptorW(&merged, SDDL_REVISION_1, info,
                                                                    &text, &length));
    const unique_hlocal owner(text);
    return text;
}

// The first load names the object to the reader; the later parts reuse it and only fetch
// the descriptor: decoding the SACL's entries would make an entry type the lists do not
// show (resource attributes, type 18 and above) cost the whole part.
template <typename FirstLoad> TDescriptorSddl ReadSddl(TACLSpec& reader, FirstLoad firstLoad)
{
    TDescriptorSddl result;
    const BYTE previous = reader.SecurityInfo();
    Reads reads;
    for (size_t i = 0; i < std::size(ReadOrder); ++i) {
        try {
            SetSecurityInfo(reader, ReadOrder[i]);
            if (i == 0)
                firstLoad();
            else
                reader.LoadDescriptor();
            reads[i] = reader.DescriptorBytes();
        }
        catch (const Exception& e) {
            result.Unread |= ReadOrder[i];
            if (result.Message.empty())
                result.Message = e.Message();
            result.Failures.push_back({ReadOrder[i], e.Message()});
        }
    }
    SetSecurityInfo(reader, previous);
    result.Sddl = Convert(reads);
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

std::wstring UnreadLine(const TDescriptorSddl& descriptor)
{
    std::wstring line;
    for (const TUnreadPart& failure : descriptor.Failures) {
        const auto read = std::find(std::begin(ReadOrder), std::end(ReadOrder), failure.Parts);
        if (read == std::end(ReadOrder))
            continue;
        line += line.empty() ? L"Non lu : " : L" ; ";
        line += ReadNames[read - std::begin(ReadOrder)];
        if (!failure.Message.empty())
            line += L" (" + failure.Message + L")";
    }
    return line;
}
