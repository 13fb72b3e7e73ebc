#include "security/acl2.h"

#include <cstring>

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

TACESpec::TACESpec(BYTE kind) : AceType(kind <= SYSTEM_AUDIT_ACE_TYPE ? kind : 255) {}

void TACESpec::LoadFromAce(const void* ace)
{
    const auto* bytes = static_cast<const BYTE*>(ace);
    BYTE type = bytes[0];
    if (type > 18)
        type = 18;
    switch (type) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case SYSTEM_AUDIT_ACE_TYPE:
    case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
        // These four share one layout: header, 32-bit mask, then the SID.
        AceType = type;
        AceFlags = bytes[1];
        std::memcpy(&Mask, bytes + 4, sizeof Mask);
        account_.SetSid(const_cast<BYTE*>(bytes + 8));
        break;
    case 18:
        throw EFileAccess(L"ACE Type not specified");
    default:
        // Known types that this program does not show: the entry stays blank.
        break;
    }
}
