#include "security/acl2.h"

#include "common/LongPath.h"
#include "common/ScopeExit.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

namespace {

// Generic rights and what they stand for on each kind of object. 0x6565 is this program's
// own key for read and write together; GENERIC_EXECUTE is not a key.
struct RightsMapping {
    DWORD generic;
    DWORD specific;
};

constexpr DWORD ReadWriteKey = 0x00006565;

constexpr RightsMapping BaseRights[] = {
    {GENERIC_READ, GENERIC_READ},
    {GENERIC_WRITE, GENERIC_WRITE},
    {GENERIC_ALL, GENERIC_ALL},
    {ReadWriteKey, ReadWriteKey},
};

constexpr RightsMapping FileRights[] = {
    {GENERIC_READ, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
    {GENERIC_WRITE, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | FILE_GENERIC_WRITE | DELETE},
    {GENERIC_ALL, FILE_ALL_ACCESS},
    {ReadWriteKey, FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE},
};

constexpr RightsMapping KeyRights[] = {
    {GENERIC_READ, KEY_READ},
    {GENERIC_WRITE, KEY_READ | KEY_WRITE | DELETE},
    {GENERIC_ALL, KEY_ALL_ACCESS},
    {ReadWriteKey, KEY_READ | KEY_WRITE},
};

DWORD MapRights(std::span<const RightsMapping> table, DWORD generic) noexcept
{
    for (const RightsMapping& m : table)
        if (m.generic == generic)
            return m.specific;
    return 0;
}

// Sizes a descriptor block to what the system reported; 0 releases it.
void ResizeBlock(std::vector<BYTE>& block, DWORD size)
{
    if (size == 0)
        FreeAndClear(block);
    else
        block.resize(size);
}

BYTE* DataOrNull(std::vector<BYTE>& block) noexcept
{
    return block.empty() ? nullptr : block.data();
}

} // namespace

TACLSpec::TACLSpec() = default;

TACLSpec::~TACLSpec()
{
    Reset();
}

DWORD TACLSpec::MapGenericRights(DWORD generic) const
{
    return MapRights(BaseRights, generic);
}

void SetSecurityInfo(TACLSpec& reader, BYTE part)
{
    reader.Reset();
    reader.securityInfo_ = part;
}

void TACLSpec::ClearEntries()
{
    for (auto& entry : entries_)
        entry.reset();
    entries_.clear();
}

void TACLSpec::Reset()
{
    ClearEntries();
    aclPresent_ = false;
    aclLocated_ = false;
    acl_ = nullptr;
    aclAvailable_ = 0;
}

void TACLSpec::Locate(const void* descriptor, size_t size)
{
    const TDescriptorView view(descriptor, size);
    TDescriptorView::Acl acl;
    switch (securityInfo_) {
    case DACL_SECURITY_INFORMATION:
        acl = view.Dacl();
        break;
    case SACL_SECURITY_INFORMATION:
    case LABEL_SECURITY_INFORMATION:
        // Label entries travel in the SACL.
        acl = view.Sacl();
        break;
    default:
        return;
    }
    aclPresent_ = acl.Present;
    acl_ = acl.Header;
    aclAvailable_ = acl.Available;
    aclLocated_ = true;
}

void TACLSpec::LoadDescriptor()
{
    aclLocated_ = false;
    // The read may move the block.
    acl_ = nullptr;
    aclAvailable_ = 0;
    aclPresent_ = false;
    ReadDescriptor();
    if (!Descriptor.empty())
        Locate(Descriptor.data(), Descriptor.size());
}

void TACLSpec::Decode(const void* descriptor, size_t size)
{
    Reset();
    Locate(descriptor, size);
    // The entries hold copies of what they show: the ACL's place, in the caller's block, is
    // forgotten once they are made.
    const TScopeExit forget([this] {
        aclLocated_ = false;
        acl_ = nullptr;
        aclAvailable_ = 0;
    });
    ParseAcl();
}

TDescriptorView::TDescriptorView(const void* descriptor, size_t size)
    : block_(static_cast<const BYTE*>(descriptor)), size_(size), header_{}
{
    if (descriptor == nullptr || size < sizeof header_)
        throw EFileAccess(L"Descripteur plus court que son en-tête");
    std::memcpy(&header_, block_, sizeof header_);
    if (header_.Revision != SECURITY_DESCRIPTOR_REVISION)
        throw EFileAccess(ERROR_UNKNOWN_REVISION);
    if ((header_.Control & SE_SELF_RELATIVE) == 0)
        throw EFileAccess(L"Descripteur non autonome");
}

PSID TDescriptorView::SidAt(DWORD offset, const wchar_t* what) const
{
    if (offset == 0)
        return nullptr;
    // The SID's own count of sub-authorities says its length, which must fit in the block
    // before the system is handed it.
    constexpr size_t SidHeaderSize = 8;
    if (offset >= size_ || size_ - offset < SidHeaderSize ||
        size_ - offset < SidHeaderSize + sizeof(DWORD) * size_t{block_[offset + 1]})
        throw EFileAccess(std::wstring(what) + L" hors du descripteur");
    auto* sid = const_cast<BYTE*>(block_ + offset);
    if (!IsValidSid(sid))
        throw EFileAccess(std::wstring(what) + L" : SID non valide", ERROR_INVALID_SID);
    return sid;
}

PSID TDescriptorView::Owner() const
{
    return SidAt(header_.Owner, L"Propriétaire");
}

PSID TDescriptorView::Group() const
{
    return SidAt(header_.Group, L"Groupe");
}

TDescriptorView::Acl TDescriptorView::AclAt(SECURITY_DESCRIPTOR_CONTROL present, DWORD offset) const
{
    Acl acl;
    acl.Present = (header_.Control & present) != 0;
    if (!acl.Present || offset == 0)
        return acl;
    if (offset >= size_ || size_ - offset < sizeof(ACL))
        throw EFileAccess(L"ACL hors du descripteur");
    acl.Header = reinterpret_cast<const ACL*>(block_ + offset);
    acl.Available = size_ - offset;
    return acl;
}

TDescriptorView::Acl TDescriptorView::Dacl() const
{
    return AclAt(SE_DACL_PRESENT, header_.Dacl);
}

TDescriptorView::Acl TDescriptorView::Sacl() const
{
    return AclAt(SE_SACL_PRESENT, header_.Sacl);
}

TAclEntries AclEntries(const ACL* acl, size_t available)
{
    if (acl == nullptr || available < sizeof(ACL))
        throw EFileAccess(L"ACL hors du descripteur");
    const auto* first = reinterpret_cast<const BYTE*>(acl);
    ACL header;
    std::memcpy(&header, first, sizeof header);
    const size_t aclSize = std::min<size_t>(header.AclSize, available);
    TAclEntries entries;
    entries.Announced = header.AceCount;
    size_t at = sizeof(ACL);
    for (DWORD i = 0; i < header.AceCount; ++i) {
        const size_t left = aclSize > at ? aclSize - at : 0;
        if (left < sizeof(ACE_HEADER))
            break;
        ACE_HEADER ace;
        std::memcpy(&ace, first + at, sizeof ace);
        entries.Found.push_back({first + at, std::min<size_t>(ace.AceSize, left)});
        // An entry that the ACL ends inside, or too short for its own header, leaves no way
        // to the next one.
        if (ace.AceSize < sizeof(ACE_HEADER) || ace.AceSize > left)
            break;
        at += ace.AceSize;
    }
    return entries;
}

void TACLSpec::ParseAcl()
{
    ClearEntries();
    if (!aclLocated_ || acl_ == nullptr || !aclPresent_)
        return;
    // The ACL lies inside the descriptor's block: nothing past the block is read.
    const TAclEntries found = AclEntries(acl_, aclAvailable_);
    if (found.Found.empty() && found.Announced > 0)
        throw EFileAccess(L"L'ACL annonce " + std::to_wstring(found.Announced) +
                          L" entrées mais n'en contient aucune");
    for (const TAceBytes& ace : found.Found) {
        auto entry = std::make_unique<TACESpec>(ace.Ace[0]);
        entry->LoadFromAce(ace.Ace, ace.Readable);
        entries_.push_back(std::move(entry));
    }
    if (!entries_.empty())
        entries_.back()->LostAfter = found.Announced - static_cast<DWORD>(found.Found.size());
}

TACESpec& TACLSpec::GetEntry(int index)
{
    if (entries_.empty())
        ParseAcl();
    if (index < 0 || index >= Count())
        throw EListError(L"Index de liste hors limites (" + std::to_wstring(index) + L")");
    return *entries_[static_cast<size_t>(index)];
}

TFileACLSpec::TFileACLSpec() = default;

void TFileACLSpec::LoadFromFile(const std::wstring& path)
{
    Reset();
    fileName_ = path;
    LoadDescriptor();
    ParseAcl();
}

DWORD TFileACLSpec::LoadFromFileUnlessRefused(const std::wstring& path)
{
    refused_ = 0;
    keepRefusal_ = true;
    const TScopeExit done([this] { keepRefusal_ = false; });
    LoadFromFile(path);
    return refused_;
}

BOOL TFileACLSpec::QueryFileSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor,
                                     DWORD length, LPDWORD needed)
{
    // FileName() stays as the caller gave it; the system gets its "\\?\" form, which alone
    // reaches a long path, and a name with a closing dot or space or a device's name as itself.
    return GetFileSecurityW(SystemPath(fileName_).c_str(), info, descriptor, length, needed);
}

void TFileACLSpec::Fetch(SECURITY_INFORMATION info, std::vector<BYTE>& block)
{
    // The block kept from the last read mostly has room, and then one call does: a scan
    // reads thousands of descriptors. Only a block too small is sized to what the system
    // asks for and read again.
    DWORD needed = 0;
    SetLastError(0);
    if (QueryFileSecurity(info, DataOrNull(block), static_cast<DWORD>(block.size()), &needed))
        return;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION)
        throw Exception(L"Appel de fonction incorrect", ERROR_INVALID_FUNCTION);
    if (error != ERROR_INSUFFICIENT_BUFFER) {
        if (!keepRefusal_)
            throw EFileAccess(error);
        // No descriptor, so no entry; the next read sizes the block again.
        refused_ = error;
        block.clear();
        return;
    }
    ResizeBlock(block, needed);
    CheckWin32(QueryFileSecurity(info, DataOrNull(block), needed, &needed));
}

void TFileACLSpec::ReadDescriptor()
{
    Fetch(SecurityInfo(), Descriptor);
}

void TFileACLSpec::ReadOwner()
{
    Fetch(OWNER_SECURITY_INFORMATION, OwnerDescriptor);
}

void TFileACLSpec::WriteDescriptor(PSECURITY_DESCRIPTOR descriptor)
{
    CheckWin32(SetFileSecurityW(SystemPath(fileName_).c_str(), SecurityInfo(), descriptor));
}

void TFileACLSpec::WriteOwner(PSECURITY_DESCRIPTOR descriptor)
{
    CheckWin32(
        SetFileSecurityW(SystemPath(fileName_).c_str(), OWNER_SECURITY_INFORMATION, descriptor));
}

DWORD TFileACLSpec::MapGenericRights(DWORD generic) const
{
    return MapRights(FileRights, generic);
}

TRegACLSpec::TRegACLSpec() = default;

void TRegACLSpec::LoadFromKey(HKEY key)
{
    Reset();
    keyHandle_ = key;
    LoadDescriptor();
    ParseAcl();
}

void TRegACLSpec::Fetch(SECURITY_INFORMATION info, std::vector<BYTE>& block)
{
    // As for files: into the kept block first, sized and read again only when too small.
    DWORD needed = static_cast<DWORD>(block.size());
    LSTATUS status = RegGetKeySecurity(keyHandle_, info, DataOrNull(block), &needed);
    if (status == ERROR_INSUFFICIENT_BUFFER) {
        ResizeBlock(block, needed);
        status = RegGetKeySecurity(keyHandle_, info, DataOrNull(block), &needed);
    }
    if (status != ERROR_SUCCESS)
        throw Exception::OfSystemError(static_cast<DWORD>(status));
}

void TRegACLSpec::ReadDescriptor()
{
    Fetch(SecurityInfo(), Descriptor);
}

void TRegACLSpec::ReadOwner()
{
    Fetch(OWNER_SECURITY_INFORMATION, OwnerDescriptor);
}

void TRegACLSpec::WriteDescriptor(PSECURITY_DESCRIPTOR descriptor)
{
    const LSTATUS status = RegSetKeySecurity(keyHandle_, SecurityInfo(), descriptor);
    if (status != ERROR_SUCCESS)
        throw Exception::OfSystemError(static_cast<DWORD>(status));
}

void TRegACLSpec::WriteOwner(PSECURITY_DESCRIPTOR descriptor)
{
    const LSTATUS status = RegSetKeySecurity(keyHandle_, OWNER_SECURITY_INFORMATION, descriptor);
    if (status != ERROR_SUCCESS)
        throw Exception::OfSystemError(static_cast<DWORD>(status));
}

DWORD TRegACLSpec::MapGenericRights(DWORD generic) const
{
    return MapRights(KeyRights, generic);
}
