#include "security/DescriptorRead.h"

#include "common/LongPath.h"
#include "common/Owned.h"
#include "security/acl2.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The room a first read gets: most descriptors fit, so that one call reads them.
constexpr size_t FirstRoom = 1024;

// The reads made one part at a time when the system refuses the parts together, in the order
// of the pieces the reader keeps.
constexpr SECURITY_INFORMATION PieceParts[] = {
    HolderParts, DACL_SECURITY_INFORMATION, SACL_SECURITY_INFORMATION, LABEL_SECURITY_INFORMATION};

constexpr SECURITY_DESCRIPTOR_CONTROL DaclBits =
    SE_DACL_DEFAULTED | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ;
constexpr SECURITY_DESCRIPTOR_CONTROL SaclBits =
    SE_SACL_DEFAULTED | SE_SACL_PROTECTED | SE_SACL_AUTO_INHERITED | SE_SACL_AUTO_INHERIT_REQ;

// One part read into block, the block grown once when the system asks for more room. 0, or
// the system's error code.
template <typename Query>
DWORD Fetch(const Query& query, SECURITY_INFORMATION parts, std::vector<BYTE>& block, int& calls)
{
    block.resize(std::max(block.capacity(), FirstRoom));
    DWORD needed = 0;
    ++calls;
    DWORD code = query(parts, block.data(), static_cast<DWORD>(block.size()), &needed);
    if (code == ERROR_INSUFFICIENT_BUFFER && needed > block.size()) {
        block.resize(needed);
        ++calls;
        code = query(parts, block.data(), static_cast<DWORD>(block.size()), &needed);
    }
    if (code != ERROR_SUCCESS)
        return code;
    // The size the system says it wrote, where it says one; otherwise the room stays, past the
    // descriptor's own end.
    if (needed >= sizeof(SECURITY_DESCRIPTOR_RELATIVE) && needed <= block.size())
        block.resize(needed);
    return ERROR_SUCCESS;
}

// An ACL made of the entries of one or more reads' ACLs.
struct TAclBuild {
    bool Present = false;
    bool HasAcl = false;
    BYTE Revision = ACL_REVISION;
    std::vector<TAceBytes> Entries;
    DWORD Lost = 0;   // entries announced but not held
    bool Cut = false; // the last entry ends past its ACL: no entry can follow it

    // Adds the entries of acl; with skipKnown, those equal to one held already are left out.
    void Add(const TDescriptorView::Acl& acl, bool skipKnown)
    {
        if (!acl.Present)
            return;
        Present = true;
        if (acl.Header == nullptr)
            return;
        HasAcl = true;
        Revision = std::max(Revision, acl.Header->AclRevision);
        const TAclEntries found = AclEntries(acl.Header, acl.Available);
        if (Cut) {
            // What the earlier cut entry would swallow stays announced, never hidden.
            Lost += found.Announced;
            return;
        }
        for (const TAceBytes& ace : found.Found) {
            const bool known =
                skipKnown && std::any_of(Entries.begin(), Entries.end(), [&](const TAceBytes& a) {
                    return a.Readable == ace.Readable &&
                           std::memcmp(a.Ace, ace.Ace, ace.Readable) == 0;
                });
            if (!known)
                Entries.push_back(ace);
        }
        Lost += found.Announced - static_cast<DWORD>(found.Found.size());
        if (!found.Found.empty()) {
            const TAceBytes& last = found.Found.back();
            ACE_HEADER header;
            std::memcpy(&header, last.Ace, sizeof header);
            Cut = header.AceSize < sizeof header || last.Readable < header.AceSize;
        }
    }

    // The ACL's bytes, its size a whole number of double words, as every ACL's.
    std::vector<BYTE> Bytes() const
    {
        size_t size = sizeof(ACL);
        for (const TAceBytes& ace : Entries)
            size += ace.Readable;
        size = (size + 3) & ~size_t{3};
        if (size > MAXWORD || Entries.size() + Lost > MAXWORD)
            throw EFileAccess(L"ACL trop grande pour les parties réunies");
        std::vector<BYTE> bytes(size, 0);
        ACL header{};
        header.AclRevision = Revision;
        header.AclSize = static_cast<WORD>(size);
        header.AceCount = static_cast<WORD>(Entries.size() + Lost);
        std::memcpy(bytes.data(), &header, sizeof header);
        size_t at = sizeof header;
        for (const TAceBytes& ace : Entries) {
            std::memcpy(bytes.data() + at, ace.Ace, ace.Readable);
            at += ace.Readable;
        }
        return bytes;
    }
};

void Append(std::vector<BYTE>& into, const void* bytes, size_t size, DWORD& offset)
{
    offset = static_cast<DWORD>(into.size());
    const auto* first = static_cast<const BYTE*>(bytes);
    into.insert(into.end(), first, first + size);
}

} // namespace

TPartRead TDescriptorParts::Part(SECURITY_INFORMATION part) const
{
    if (Read & part)
        return {true, {}};
    for (const TFailure& failure : Failures)
        if (failure.Parts & part)
            return {false, SystemErrorText(failure.Code)};
    return {false, {}};
}

TAccessQuery TDescriptorParts::Query(TItemKind kind) const
{
    TAccessQuery query;
    query.Descriptor = Descriptor.empty() ? nullptr : Descriptor.data();
    query.Size = Descriptor.size();
    query.Kind = kind;
    query.Owner = Part(OWNER_SECURITY_INFORMATION);
    query.Dacl = Part(DACL_SECURITY_INFORMATION);
    query.Label = Part(LABEL_SECURITY_INFORMATION);
    return query;
}

void CombineParts(const std::vector<BYTE>& holders, const std::vector<BYTE>& dacl,
                  const std::vector<BYTE>& sacl, const std::vector<BYTE>& label,
                  std::vector<BYTE>& into)
{
    SECURITY_DESCRIPTOR_RELATIVE header{};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = SE_SELF_RELATIVE;
    PSID owner = nullptr;
    PSID group = nullptr;
    if (!holders.empty()) {
        const TDescriptorView view(holders.data(), holders.size());
        owner = view.Owner();
        group = view.Group();
        header.Control |= view.Control() & (SE_OWNER_DEFAULTED | SE_GROUP_DEFAULTED);
    }
    TAclBuild daclBuild;
    if (!dacl.empty()) {
        const TDescriptorView view(dacl.data(), dacl.size());
        daclBuild.Add(view.Dacl(), false);
        if (daclBuild.Present)
            header.Control |= SE_DACL_PRESENT | (view.Control() & DaclBits);
    }
    TAclBuild saclBuild;
    for (const std::vector<BYTE>* block : {&sacl, &label}) {
        if (block->empty())
            continue;
        const TDescriptorView view(block->data(), block->size());
        const bool first = !saclBuild.Present;
        saclBuild.Add(view.Sacl(), block == &label);
        if (first && saclBuild.Present)
            header.Control |= SE_SACL_PRESENT | (view.Control() & SaclBits);
    }

    into.assign(sizeof header, 0);
    if (owner)
        Append(into, owner, ::GetLengthSid(owner), header.Owner);
    if (group)
        Append(into, group, ::GetLengthSid(group), header.Group);
    if (saclBuild.HasAcl) {
        const std::vector<BYTE> bytes = saclBuild.Bytes();
        Append(into, bytes.data(), bytes.size(), header.Sacl);
    }
    if (daclBuild.HasAcl) {
        const std::vector<BYTE> bytes = daclBuild.Bytes();
        Append(into, bytes.data(), bytes.size(), header.Dacl);
    }
    std::memcpy(into.data(), &header, sizeof header);
}

template <typename Query>
void TDescriptorReader::ReadParts(const Query& query, SECURITY_INFORMATION parts,
                                  TDescriptorParts& into)
{
    if (Fetch(query, parts, into.Descriptor, into.Calls) == ERROR_SUCCESS) {
        into.Read |= parts;
        return;
    }
    // Refused together: each part on its own, so that one refusal costs only its part.
    bool any = false;
    for (size_t i = 0; i < std::size(PieceParts); ++i) {
        std::vector<BYTE>& piece = pieces_[i];
        if ((parts & PieceParts[i]) == 0) {
            piece.clear();
            continue;
        }
        if (const DWORD code = Fetch(query, PieceParts[i], piece, into.Calls)) {
            into.Failures.push_back({PieceParts[i], code});
            piece.clear();
            continue;
        }
        into.Read |= PieceParts[i];
        any = true;
    }
    if (any)
        CombineParts(pieces_[0], pieces_[1], pieces_[2], pieces_[3], into.Descriptor);
    else
        into.Descriptor.clear();
}

void TDescriptorReader::ReadPath(const std::wstring& path, SECURITY_INFORMATION parts,
                                 TDescriptorParts& into)
{
    into.Asked = parts;
    into.Read = 0;
    into.Failures.clear();
    into.Calls = 0;
    const std::wstring systemPath = SystemPath(path);
    unique_hfile item;
    DWORD saclRefused = 0;
    if (parts & SACL_SECURITY_INFORMATION) {
        item.reset(OpenPath(systemPath, READ_CONTROL | ACCESS_SYSTEM_SECURITY));
        if (!item)
            saclRefused = ::GetLastError();
    }
    if (!item) {
        item.reset(OpenPath(systemPath, READ_CONTROL));
        if (!item) {
            const DWORD code = ::GetLastError();
            into.Descriptor.clear();
            into.Failures.push_back({parts, code});
            throw EFileAccess(code);
        }
    }
    if (saclRefused) {
        into.Failures.push_back({SACL_SECURITY_INFORMATION, saclRefused});
        parts &= ~SACL_SECURITY_INFORMATION;
    }
    ReadParts(
        [&](SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD size, DWORD* needed) {
            return QueryHandle(item.get(), info, descriptor, size, needed);
        },
        parts, into);
}

void TDescriptorReader::ReadKey(HKEY key, SECURITY_INFORMATION parts, TDescriptorParts& into)
{
    into.Asked = parts;
    into.Read = 0;
    into.Failures.clear();
    into.Calls = 0;
    ReadParts([&](SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD size,
                  DWORD* needed) { return QueryKey(key, info, descriptor, size, needed); },
              parts, into);
}

HANDLE TDescriptorReader::OpenPath(const std::wstring& systemPath, DWORD access)
{
    // Shared every way, so that an item in use is read all the same; a link is read as itself.
    return ::CreateFileW(
        systemPath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD TDescriptorReader::QueryHandle(HANDLE handle, SECURITY_INFORMATION parts,
                                     PSECURITY_DESCRIPTOR descriptor, DWORD size, DWORD* needed)
{
    return ::GetKernelObjectSecurity(handle, parts, descriptor, size, needed) ? ERROR_SUCCESS
                                                                              : ::GetLastError();
}

DWORD TDescriptorReader::QueryKey(HKEY key, SECURITY_INFORMATION parts,
                                  PSECURITY_DESCRIPTOR descriptor, DWORD size, DWORD* needed)
{
    *needed = size;
    const LSTATUS status = ::RegGetKeySecurity(key, parts, descriptor, needed);
    return static_cast<DWORD>(status);
}
