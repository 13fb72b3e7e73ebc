#include "security/AceText.h"

#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>

namespace {

// Sets the reviewer knows by a short name, shown only when the mask is exactly the set.
// icacls' W is write without READ_CONTROL, which its R carries.
constexpr TBitName FileRightSets[] = {
    {FILE_ALL_ACCESS, L"F"},
    {FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE, L"M"},
    {FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, L"RX"},
    {FILE_GENERIC_READ, L"R"},
    {FILE_GENERIC_WRITE & ~READ_CONTROL, L"W"},
    {DELETE | SYNCHRONIZE, L"D"},
};

// KEY_EXECUTE is the same mask as KEY_READ.
constexpr TBitName KeyRightSets[] = {
    {KEY_ALL_ACCESS, L"KA"},
    {KEY_READ, L"KR"},
    {KEY_WRITE, L"KW"},
};

// The first bits of a mask mean something else on each kind of object.
constexpr TBitName FileSpecificRights[] = {
    {FILE_READ_DATA, L"ReadData"},
    {FILE_WRITE_DATA, L"WriteData"},
    {FILE_APPEND_DATA, L"AppendData"},
    {FILE_READ_EA, L"ReadEA"},
    {FILE_WRITE_EA, L"WriteEA"},
    {FILE_EXECUTE, L"Execute"},
    {FILE_DELETE_CHILD, L"DeleteChild"},
    {FILE_READ_ATTRIBUTES, L"ReadAttributes"},
    {FILE_WRITE_ATTRIBUTES, L"WriteAttributes"},
};

// KEY_WOW64_64KEY and KEY_WOW64_32KEY only steer an open call to a registry view; a mask
// stored in an entry holds no such right, so those bits show as any unknown bit.
constexpr TBitName KeySpecificRights[] = {
    {KEY_QUERY_VALUE, L"QueryValue"},
    {KEY_SET_VALUE, L"SetValue"},
    {KEY_CREATE_SUB_KEY, L"CreateSubKey"},
    {KEY_ENUMERATE_SUB_KEYS, L"EnumerateSubKeys"},
    {KEY_NOTIFY, L"Notify"},
    {KEY_CREATE_LINK, L"CreateLink"},
};

// Standard and generic rights mean the same on every object.
constexpr TBitName CommonRights[] = {
    {DELETE, L"DELETE"},
    {READ_CONTROL, L"READ_CONTROL"},
    {WRITE_DAC, L"WRITE_DAC"},
    {WRITE_OWNER, L"WRITE_OWNER"},
    {SYNCHRONIZE, L"SYNCHRONIZE"},
    {ACCESS_SYSTEM_SECURITY, L"ACCESS_SYSTEM_SECURITY"},
    {GENERIC_READ, L"GENERIC_READ"},
    {GENERIC_WRITE, L"GENERIC_WRITE"},
    {GENERIC_EXECUTE, L"GENERIC_EXECUTE"},
    {GENERIC_ALL, L"GENERIC_ALL"},
    {MAXIMUM_ALLOWED, L"MAXIMUM_ALLOWED"},
};

// The tables of one kind of object.
struct ClassRights {
    std::span<const TBitName> sets;
    std::span<const TBitName> specific;
};

constexpr ClassRights FileRights{FileRightSets, FileSpecificRights};
constexpr ClassRights KeyRights{KeyRightSets, KeySpecificRights};

constexpr TBitName InheritanceFlags[] = {
    {OBJECT_INHERIT_ACE, L"(OI) héritage par les fichiers"},
    {CONTAINER_INHERIT_ACE, L"(CI) héritage par les dossiers/sous-clés"},
    {INHERIT_ONLY_ACE, L"(IO) héritage seul"},
    {NO_PROPAGATE_INHERIT_ACE, L"(NP) pas de propagation"},
    {INHERITED_ACE, L"(I) hérité"},
};

// Integrity levels by the one sub-authority of a S-1-16 SID.
constexpr TBitName IntegrityLevels[] = {
    {SECURITY_MANDATORY_UNTRUSTED_RID, L"Non approuvé"},
    {SECURITY_MANDATORY_LOW_RID, L"Bas"},
    {SECURITY_MANDATORY_MEDIUM_RID, L"Moyen"},
    {SECURITY_MANDATORY_MEDIUM_RID + 0x100, L"Moyen plus"},
    {SECURITY_MANDATORY_HIGH_RID, L"Élevé"},
    {SECURITY_MANDATORY_SYSTEM_RID, L"Système"},
    {SECURITY_MANDATORY_PROTECTED_PROCESS_RID, L"Processus protégé"},
};

// The known types: the kind of those that are not allowed, denied or audit entries, and
// what sets each variant apart ("" for the plain types).
struct TypeName {
    BYTE type;
    const wchar_t* kind;
    const wchar_t* variant;
};

constexpr TypeName TypeNames[] = {
    {ACCESS_ALLOWED_ACE_TYPE, L"", L""},
    {ACCESS_DENIED_ACE_TYPE, L"", L""},
    {SYSTEM_AUDIT_ACE_TYPE, L"", L""},
    {SYSTEM_ALARM_ACE_TYPE, L"Alarme", L"réservée"},
    {ACCESS_ALLOWED_COMPOUND_ACE_TYPE, L"Autorisation", L"composée"},
    {ACCESS_ALLOWED_OBJECT_ACE_TYPE, L"", L"objet"},
    {ACCESS_DENIED_OBJECT_ACE_TYPE, L"", L"objet"},
    {SYSTEM_AUDIT_OBJECT_ACE_TYPE, L"", L"objet"},
    {SYSTEM_ALARM_OBJECT_ACE_TYPE, L"Alarme", L"objet"},
    {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, L"", L"conditionnelle"},
    {ACCESS_DENIED_CALLBACK_ACE_TYPE, L"", L"conditionnel"},
    {ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, L"", L"objet, conditionnelle"},
    {ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE, L"", L"objet, conditionnel"},
    {SYSTEM_AUDIT_CALLBACK_ACE_TYPE, L"", L"conditionnel"},
    {SYSTEM_ALARM_CALLBACK_ACE_TYPE, L"Alarme", L"conditionnelle"},
    {SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE, L"", L"objet, conditionnel"},
    {SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE, L"Alarme", L"objet, conditionnelle"},
    {SYSTEM_RESOURCE_ATTRIBUTE_ACE_TYPE, L"Attribut de ressource", L""},
    {SYSTEM_SCOPED_POLICY_ID_ACE_TYPE, L"Stratégie d'accès centralisée", L""},
    {ProcessTrustLabelAceType, L"Label d'approbation de processus", L""},
    {AccessFilterAceType, L"Filtre d'accès", L""},
};

const TypeName* FindTypeName(BYTE type) noexcept
{
    for (const TypeName& name : TypeNames)
        if (name.type == type)
            return &name;
    return nullptr;
}

constexpr const wchar_t* Separator = L", ";

std::wstring Hex(DWORD value)
{
    return L"0x" + HexCell(value);
}

void Append(std::wstring& list, const std::wstring& item)
{
    if (!list.empty())
        list += Separator;
    list += item;
}

// The names first, then the bits no name covers in hexadecimal.
std::wstring ListText(const std::vector<std::wstring>& names, DWORD left)
{
    std::wstring text;
    for (const std::wstring& name : names)
        Append(text, name);
    if (left != 0)
        Append(text, Hex(left));
    return text;
}

const wchar_t* ExactSet(DWORD mask, std::span<const TBitName> sets) noexcept
{
    for (const TBitName& set : sets)
        if (set.Bits == mask)
            return set.Name;
    return nullptr;
}

} // namespace

TBitNames BitNames(DWORD value, std::span<const TBitName> table)
{
    TBitNames found{{}, value};
    for (const TBitName& entry : table)
        if ((value & entry.Bits) == entry.Bits) {
            found.Names.emplace_back(entry.Name);
            found.Left &= ~entry.Bits;
        }
    return found;
}

TAceKind AceKind(BYTE aceType, BYTE aceFlags) noexcept
{
    switch (aceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        return TAceKind::Allowed;
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
        return TAceKind::Denied;
    case SYSTEM_AUDIT_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE: {
        const bool success = (aceFlags & SUCCESSFUL_ACCESS_ACE_FLAG) != 0;
        const bool failure = (aceFlags & FAILED_ACCESS_ACE_FLAG) != 0;
        if (success && failure)
            return TAceKind::AuditBoth;
        if (success)
            return TAceKind::AuditSuccess;
        return failure ? TAceKind::AuditFailure : TAceKind::Audit;
    }
    case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
        return TAceKind::Label;
    default:
        return TAceKind::Other;
    }
}

std::wstring AceTypeCode(BYTE aceType)
{
    wchar_t text[8];
    std::swprintf(text, std::size(text), L"0x%02X", static_cast<unsigned>(aceType));
    return text;
}

std::wstring AceKindText(BYTE aceType, BYTE aceFlags)
{
    std::wstring kind;
    switch (AceKind(aceType, aceFlags)) {
    case TAceKind::Allowed:
        kind = L"Autorisation";
        break;
    case TAceKind::Denied:
        kind = L"Refus";
        break;
    case TAceKind::AuditSuccess:
        kind = L"Audit des succès";
        break;
    case TAceKind::AuditFailure:
        kind = L"Audit des échecs";
        break;
    case TAceKind::AuditBoth:
        kind = L"Audit des succès et des échecs";
        break;
    case TAceKind::Audit:
        kind = L"Audit";
        break;
    case TAceKind::Label:
        return L"Label obligatoire";
    case TAceKind::Other:
        break;
    }
    // The types of the first kinds keep their plain names; their variants and the other
    // known types say what they are and their type code, so that none passes for another.
    const TypeName* known = FindTypeName(aceType);
    if (known == nullptr)
        return L"Type " + AceTypeCode(aceType) + L" non décodé";
    if (*known->kind == L'\0' && *known->variant == L'\0')
        return kind;
    if (kind.empty())
        kind = known->kind;
    const std::wstring variant = *known->variant ? known->variant + std::wstring(L", ") : L"";
    return kind + L" (" + variant + L"type " + AceTypeCode(aceType) + L")";
}

std::wstring AccessRightsText(DWORD mask, TItemKind objectClass)
{
    if (mask == 0)
        return L"aucun droit";
    const ClassRights& rights = objectClass == TItemKind::Key ? KeyRights : FileRights;
    if (const wchar_t* set = ExactSet(mask, rights.sets))
        return set;
    TBitNames names = BitNames(mask, rights.specific);
    const TBitNames common = BitNames(mask, CommonRights);
    names.Names.insert(names.Names.end(), common.Names.begin(), common.Names.end());
    return ListText(names.Names, names.Left & common.Left);
}

std::wstring LabelPolicyText(DWORD mask)
{
    if (mask == 0)
        return L"aucune";
    const TBitNames policy = BitNames(mask, LabelPolicyNames);
    return ListText(policy.Names, policy.Left);
}

std::wstring LabelLevelText(PSID sid)
{
    if (sid == nullptr)
        return {};
    const SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    if (IsValidSid(sid) && *GetSidSubAuthorityCount(sid) == 1 &&
        std::equal(std::begin(label.Value), std::end(label.Value), authority->Value)) {
        const DWORD rid = *GetSidSubAuthority(sid, 0);
        for (const TBitName& level : IntegrityLevels)
            if (level.Bits == rid)
                return level.Name;
    }
    return SidString(sid);
}

std::wstring InheritanceText(BYTE aceFlags)
{
    // The audit flags are left over and not named: they are the kind's business.
    const TBitNames flags = BitNames(aceFlags, InheritanceFlags);
    return flags.Names.empty() ? L"aucun héritage" : ListText(flags.Names, 0);
}

std::wstring HexCell(DWORD value)
{
    wchar_t text[9];
    std::swprintf(text, std::size(text), L"%08lX", static_cast<unsigned long>(value));
    return text;
}

std::wstring SidString(PSID sid)
{
    if (sid == nullptr)
        return {};
    // Written from the SID's own bytes: the system's conversion refuses some valid SIDs (an
    // authority of 2^32 or more, under Wine), and a SID must always show as itself.
    if (!IsValidSid(sid))
        throw EFileAccess(ERROR_INVALID_SID);
    const auto* bytes = static_cast<const BYTE*>(sid);
    unsigned long long authority = 0;
    for (size_t i = 2; i < 8; ++i) // six bytes, most significant first
        authority = (authority << 8) | bytes[i];
    wchar_t part[24];
    if (authority < 0x100000000ULL)
        std::swprintf(part, std::size(part), L"S-%u-%llu", bytes[0], authority);
    else
        std::swprintf(part, std::size(part), L"S-%u-0x%012llX", bytes[0], authority);
    std::wstring text = part;
    for (BYTE i = 0; i < bytes[1]; ++i) {
        DWORD subAuthority;
        std::memcpy(&subAuthority, bytes + 8 + 4 * size_t{i}, sizeof subAuthority);
        text += L'-' + std::to_wstring(subAuthority);
    }
    return text;
}

std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40];
    std::swprintf(text, std::size(text), L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

namespace {

// Why an entry shows no account.
const wchar_t* MissingAccountText(TAceAccount state) noexcept
{
    switch (state) {
    case TAceAccount::Truncated:
        return L"aucun (le SID dépasse la fin de l'entrée)";
    case TAceAccount::Invalid:
        return L"aucun (SID non valide)";
    default:
        return L"aucun (compte non décodé pour ce type)";
    }
}

} // namespace

std::wstring AceTipText(TACESpec& entry, TItemKind objectClass, const std::wstring& account)
{
    std::wstring tip = AceKindText(entry.AceType, entry.AceFlags);
    PSID sid = entry.Account().Sid();
    tip += L"\r\nCompte : ";
    if (sid == nullptr)
        tip += MissingAccountText(entry.AccountState);
    else
        tip += account;
    // The caller shows the SID's string form when the account has no name: name it once.
    if (const std::wstring sidText = SidString(sid); !sidText.empty() && sidText != account)
        tip += L" (" + sidText + L")";
    if (entry.ObjectType)
        tip += L"\r\nType d'objet : " + GuidText(*entry.ObjectType);
    if (entry.InheritedObjectType)
        tip += L"\r\nType d'objet hérité : " + GuidText(*entry.InheritedObjectType);
    if (!entry.HasMask) {
        tip += L"\r\nDroits : aucun masque dans l'entrée";
    }
    else if (AceKind(entry.AceType, entry.AceFlags) == TAceKind::Label) {
        tip += L"\r\nNiveau : " + (sid ? LabelLevelText(sid) : std::wstring(L"inconnu"));
        tip += L"\r\nStratégie : " + LabelPolicyText(entry.Mask);
    }
    else {
        tip += L"\r\nDroits : " + AccessRightsText(entry.Mask, objectClass);
    }
    tip += L"\r\nHéritage : " + InheritanceText(entry.AceFlags);
    if (entry.DataAfterSid > 0)
        tip += L"\r\nDonnées après le SID : " + std::to_wstring(entry.DataAfterSid) +
               L" octets non décodés";
    if (entry.Readable < entry.AceSize)
        tip += L"\r\nEntrée coupée par la fin de l'ACL : " + std::to_wstring(entry.Readable) +
               L" octets lus sur " + std::to_wstring(entry.AceSize);
    if (entry.LostAfter > 0)
        tip += L"\r\nL'ACL s'arrête ici : " + std::to_wstring(entry.LostAfter) +
               L" entrée(s) annoncée(s) ensuite n'ont pu être lues";
    return tip;
}

std::wstring AccountCell(TACESpec& entry, TAccount& lookup)
{
    PSID sid = entry.Account().Sid();
    if (!sid)
        return entry.Account().GetFullName(); // no SID: no lookup, the bare "\"
    return SidAccountCell(sid, lookup);
}

std::wstring SidAccountCell(PSID sid, TAccount& lookup)
{
    if (!sid)
        return {};
    lookup.SetSid(sid);
    try {
        return lookup.GetFullName();
    }
    catch (const Exception&) {
        // A SID whose name cannot be had (deleted account, unreachable domain, broken trust)
        // is still worth showing: its standard string form.
        return SidString(sid);
    }
}

TEntryCells EntryCells(TACESpec& entry, TItemKind objectClass, TAccount& lookup, TEntryText form)
{
    TEntryCells cells{AccountCell(entry, lookup), HexCell(entry.Mask), HexCell(entry.AceFlags), {}};
    if (form == TEntryText::Line) {
        cells.Text = AceTipText(entry, objectClass, cells.Account);
        for (size_t at = cells.Text.find(L"\r\n"); at != std::wstring::npos;
             at = cells.Text.find(L"\r\n", at))
            cells.Text.replace(at, 2, L"; ");
        return cells;
    }
    try {
        cells.Text = AceTipText(entry, objectClass, cells.Account);
    }
    catch (const Exception&) {
        // The tip is left empty; the row's cells are worth more than its decoding.
    }
    return cells;
}

std::wstring TAccountNames::Of(TACESpec& entry)
{
    PSID sid = entry.Account().Sid();
    if (!sid)
        return AccountCell(entry, lookup_);
    return Of(sid);
}

std::wstring TAccountNames::Of(PSID sid)
{
    if (!sid)
        return {};
    std::string key(static_cast<const char*>(sid), ::GetLengthSid(sid));
    if (const auto known = names_.find(key); known != names_.end())
        return known->second;
    std::wstring name = SidAccountCell(sid, lookup_);
    names_.emplace(std::move(key), name);
    return name;
}
