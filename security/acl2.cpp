#include "security/acl2.h"

#include <algorithm>
#include <cstring>
#include <utility>

PSID TAccount::Sid() const noexcept
{
    return hasSid_ ? const_cast<BYTE*>(sid_.data()) : nullptr;
}

void TAccount::SetSid(PSID sid)
{
    name_.clear();
    hasSid_ = false;
    if (sid == nullptr)
        return;
    // IsValidSid does not set the last error, so its failure gets a code of its own.
    if (!IsValidSid(sid))
        throw EFileAccess(ERROR_INVALID_SID);
    const DWORD length = GetLengthSid(sid);
    sid_.resize(length);
    CheckWin32(CopySid(length, sid_.data(), sid));
    hasSid_ = true;
}

BOOL TAccount::QueryAccountNames(PSID sid, LPWSTR name, LPDWORD nameCount, LPWSTR domain,
                                 LPDWORD domainCount, PSID_NAME_USE use)
{
    return LookupAccountSidW(nullptr, sid, name, nameCount, domain, domainCount, use);
}

BOOL TAccount::QueryAccountSid(LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                               LPDWORD domainCount, PSID_NAME_USE use)
{
    return LookupAccountNameW(nullptr, accountName, sid, sidSize, domain, domainCount, use);
}

std::vector<BYTE> TAccount::SidOfName(const std::wstring& accountName)
{
    // An empty name would name the local machine's domain, not an account.
    if (accountName.empty())
        throw EFileAccess(ERROR_NONE_MAPPED);
    DWORD sidSize = SECURITY_MAX_SID_SIZE;
    DWORD domainCount = 256;
    std::vector<BYTE> sid(sidSize);
    std::wstring domain(domainCount, L'\0');
    SID_NAME_USE use = SidTypeUnknown;
    for (int attempt = 0;; ++attempt) {
        if (QueryAccountSid(accountName.c_str(), sid.data(), &sidSize, domain.data(), &domainCount,
                            &use))
            break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || attempt > 0)
            throw EFileAccess(error);
        sid.resize(sidSize);
        domain.resize(domainCount);
    }
    if (!IsValidSid(sid.data()))
        throw EFileAccess(ERROR_INVALID_SID);
    sid.resize(GetLengthSid(sid.data()));
    return sid;
}

void TAccount::LookupAccount()
{
    if (!hasSid_)
        return;
    PSID sid = sid_.data();
    if (!IsValidSid(sid))
        throw EFileAccess(ERROR_INVALID_SID);

    DWORD nameCount = 0;
    DWORD domainCount = 0;
    auto use = static_cast<SID_NAME_USE>(sidNameUse_);
    // Work on copies so that a failed lookup leaves the cached names as they were.
    std::wstring name = name_;
    std::wstring domain = domain_;

    // With no room the call only reports the counts it needs.
    QueryAccountNames(sid, name.data(), &nameCount, domain.data(), &domainCount, &use);
    // A count of 1 is an empty name plus its terminator.
    if (nameCount == 1)
        nameCount = 2;
    if (domainCount == 1)
        domainCount = 2;
    name.resize(nameCount);
    domain.resize(domainCount);

    CheckWin32(QueryAccountNames(sid, name.data(), &nameCount, domain.data(), &domainCount, &use));
    sidNameUse_ = static_cast<BYTE>(use);
    name.resize(nameCount);
    domain.resize(domainCount);
    name_ = std::move(name);
    domain_ = std::move(domain);
}

std::wstring TAccount::GetFullName()
{
    if (name_.empty() || domain_.empty())
        LookupAccount();
    if (name_.find(L'\\') != std::wstring::npos)
        return name_;
    return domain_ + L'\\' + name_;
}

namespace {

// Where an entry's type keeps its account, after the 4-byte header and the 4-byte mask.
enum class TAceLayout {
    SidAfterMask,   // the SID at byte 8, then any data of the type up to the entry's end
    ObjectSid,      // a flags DWORD at byte 8, then the GUIDs those flags name, then the SID
    NoSingleAccount // compound entries (a type code and two SIDs) and unknown types
};

TAceLayout LayoutOf(BYTE type) noexcept
{
    switch (type) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case SYSTEM_AUDIT_ACE_TYPE:
    case SYSTEM_ALARM_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_ACE_TYPE:
    case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
    case SYSTEM_RESOURCE_ATTRIBUTE_ACE_TYPE:
    case SYSTEM_SCOPED_POLICY_ID_ACE_TYPE:
    case ProcessTrustLabelAceType:
    case AccessFilterAceType:
        return TAceLayout::SidAfterMask;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
        return TAceLayout::ObjectSid;
    default:
        return TAceLayout::NoSingleAccount;
    }
}

template <typename T> T ReadAt(const BYTE* bytes) noexcept
{
    T value;
    std::memcpy(&value, bytes, sizeof value); // entries need not be aligned for T
    return value;
}

constexpr size_t HeaderSize = sizeof(ACE_HEADER);
constexpr size_t MaskEnd = HeaderSize + sizeof(ACCESS_MASK);
constexpr size_t SidHeaderSize = 8; // revision, count, identifier authority

} // namespace

TACESpec::TACESpec(BYTE kind) : AceType(kind) {}

void TACESpec::LoadFromAce(const void* ace)
{
    LoadFromAce(ace, ReadAt<ACE_HEADER>(static_cast<const BYTE*>(ace)).AceSize);
}

void TACESpec::LoadFromAce(const void* ace, size_t available)
{
    const auto* bytes = static_cast<const BYTE*>(ace);
    const auto header = ReadAt<ACE_HEADER>(bytes);
    AceType = header.AceType;
    AceFlags = header.AceFlags;
    AceSize = header.AceSize;
    // Nothing past the entry's own size, nor past what the caller can vouch for.
    const size_t size = std::min<size_t>(header.AceSize, available);
    Readable = static_cast<WORD>(size);
    ReadFields(bytes, size);
    size_t tail = HasMask ? MaskEnd : HeaderSize;
    if (AccountState == TAceAccount::Read)
        tail = size - DataAfterSid;
    Tail.assign(bytes + std::min(tail, size), bytes + size);
}

void TACESpec::ReadFields(const BYTE* bytes, size_t size)
{
    Mask = 0;
    HasMask = size >= MaskEnd;
    if (HasMask)
        Mask = ReadAt<DWORD>(bytes + HeaderSize);
    DataAfterSid = 0;
    ObjectType.reset();
    InheritedObjectType.reset();
    LostAfter = 0;
    account_.SetSid(nullptr);
    AccountState = TAceAccount::NotInLayout;

    size_t at = MaskEnd;
    switch (LayoutOf(AceType)) {
    case TAceLayout::NoSingleAccount:
        return;
    case TAceLayout::SidAfterMask:
        break;
    case TAceLayout::ObjectSid: {
        AccountState = TAceAccount::Truncated;
        if (size < at + sizeof(DWORD))
            return;
        const DWORD present = ReadAt<DWORD>(bytes + at);
        at += sizeof(DWORD);
        for (auto [flag, guid] :
             {std::pair{ACE_OBJECT_TYPE_PRESENT, &ObjectType},
              std::pair{ACE_INHERITED_OBJECT_TYPE_PRESENT, &InheritedObjectType}}) {
            if ((present & flag) == 0)
                continue;
            if (size < at + sizeof(GUID))
                return;
            *guid = ReadAt<GUID>(bytes + at);
            at += sizeof(GUID);
        }
        break;
    }
    }
    ReadSid(bytes + std::min(at, size), size - std::min(at, size));
}

void TACESpec::ReadSid(const BYTE* sid, size_t available)
{
    // The SID's own count of sub-authorities says its length: it must fit before the entry
    // ends, or the SID would be read from whatever follows.
    AccountState = TAceAccount::Truncated;
    if (available < SidHeaderSize)
        return;
    const size_t length = SidHeaderSize + sizeof(DWORD) * size_t{sid[1]};
    if (length > available)
        return;
    if (!IsValidSid(const_cast<BYTE*>(sid))) {
        AccountState = TAceAccount::Invalid;
        return;
    }
    account_.SetSid(const_cast<BYTE*>(sid));
    AccountState = TAceAccount::Read;
    DataAfterSid = static_cast<DWORD>(available - length);
}
