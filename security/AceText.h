#pragma once
// Readable texts for one decoded entry, for the reviewer's tips beside the hexadecimal
// columns: its kind, its rights by name, its label policy and level, its inheritance flags.
// Pure functions over the entry's fields and data tables per kind of object.
#include <windows.h>

#include "common/ItemKind.h"
#include "security/acl2.h"

#include <map>
#include <span>
#include <string>
#include <vector>

// A bit, or a set of bits, of a mask or of an entry's flags, and its name.
struct TBitName {
    DWORD Bits;
    const wchar_t* Name;
};

// An entry's inheritance and audit flags as SDDL writes them.
inline constexpr TBitName AceFlagNames[] = {
    {OBJECT_INHERIT_ACE, L"OI"},
    {CONTAINER_INHERIT_ACE, L"CI"},
    {NO_PROPAGATE_INHERIT_ACE, L"NP"},
    {INHERIT_ONLY_ACE, L"IO"},
    {INHERITED_ACE, L"ID"},
    {SUCCESSFUL_ACCESS_ACE_FLAG, L"SA"},
    {FAILED_ACCESS_ACE_FLAG, L"FA"},
};

// A label entry's policy as SDDL writes it.
inline constexpr TBitName LabelPolicyNames[] = {
    {SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, L"NW"},
    {SYSTEM_MANDATORY_LABEL_NO_READ_UP, L"NR"},
    {SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP, L"NX"},
};

// The names of the bits a value holds, in the table's order (a name counts when all its bits
// are held), and the bits that no held name covers.
struct TBitNames {
    std::vector<std::wstring> Names;
    DWORD Left;
};
TBitNames BitNames(DWORD value, std::span<const TBitName> table);

// What an entry does; the window picks an icon for each.
enum class TAceKind {
    Allowed,
    Denied,
    AuditSuccess,
    AuditFailure,
    AuditBoth,
    Audit, // an audit entry that names neither outcome, so audits nothing
    Label,
    Other, // alarms, compound entries, the SACL's attribute, policy, trust and filter entries,
           // and unknown types
};

// The kind of a type: object and conditional variants are of their plain type's kind.
TAceKind AceKind(BYTE aceType, BYTE aceFlags) noexcept;

// A type byte as the texts write it: "0x12".
std::wstring AceTypeCode(BYTE aceType);

// "Autorisation", "Refus", "Audit des succès", "Audit des échecs", "Audit des succès et des
// échecs", "Audit", "Label obligatoire" for the plain types; the object, conditional and
// other known types add what they are and their code ("Autorisation (objet, type 0x05)",
// "Attribut de ressource (type 0x12)"); any other type is "Type 0x1F non décodé".
std::wstring AceKindText(BYTE aceType, BYTE aceFlags);

// The rights of an access mask: the short form of a standard set when the mask is exactly
// that set (files: F, M, RX, R, W, D as icacls prints them; keys: KA, KR, KW as SDDL
// writes them); otherwise the full name of each right held, specific rights first, then
// standard and generic ones, then any bits left over in hexadecimal ("0x00000200"),
// separated by ", ". A mask of 0 gives "aucun droit".
std::wstring AccessRightsText(DWORD mask, TItemKind objectClass);

// The policy of a label entry's mask: "NW", "NR", "NX" separated by ", ", then any bits
// left over in hexadecimal; "aucune" for none.
std::wstring LabelPolicyText(DWORD mask);

// The integrity level a label entry's SID names ("Bas", "Moyen", "Élevé", "Système"...);
// the SID's string form for any other SID, an empty text for none.
std::wstring LabelLevelText(PSID sid);

// The inheritance flags of an entry, each as its short form and meaning, separated by
// ", ": "(OI) héritage par les fichiers", ...; "aucun héritage" when none is set. The audit
// flags are the kind's business and are not repeated here.
std::wstring InheritanceText(BYTE aceFlags);

// An access mask or an entry's flags as the lists show them: 8 upper-case hexadecimal digits.
std::wstring HexCell(DWORD value);

// The standard string form of a SID ("S-1-5-32-544"), written from its bytes: the authority
// in decimal below 2^32, and from there as "0x" and twelve upper-case hexadecimal digits
// ("S-1-0x00012A05F200-30"); an empty text for none. Raises EFileAccess for a SID that is not
// valid.
std::wstring SidString(PSID sid);

// A GUID in its registry form: "{01234567-89AB-CDEF-0123-456789ABCDEF}".
std::wstring GuidText(const GUID& guid);

// The whole tip of an entry, lines separated by "\r\n": the kind; "Compte : " with the
// account as the row shows it (the caller's text) and the SID's string form in brackets,
// unless the caller's text is that string form already, or why the entry shows none;
// "Type d'objet : " and "Type d'objet hérité : " with the GUIDs an object entry holds;
// "Droits : " with the rights (or that the entry is too short for a mask), or for a label
// entry "Niveau : " and "Stratégie : " lines; "Héritage : " with the inheritance flags; then
// what the entry holds that is not decoded, and whether the ACL ends inside or after it.
std::wstring AceTipText(TACESpec& entry, TItemKind objectClass, const std::wstring& account);

// The display name of the entry's account, looked up through lookup (an account object used
// for its lookup alone); the SID's string form when the lookup fails, whatever the reason
// (deleted accounts, unreachable domains, integrity levels the system cannot name).
std::wstring AccountCell(TACESpec& entry, TAccount& lookup);
// The same for a SID alone, such as a descriptor's owner; an empty text for none.
std::wstring SidAccountCell(PSID sid, TAccount& lookup);

// How the decoded entry comes in an entry's cells.
enum class TEntryText {
    Tip,  // the tip of a list's row: lines separated by "\r\n"; a text that cannot be made is
          // empty, so that the row and the rest of its list still show
    Line, // one line of the console's: lines separated by "; "; a text that cannot be made
          // raises, as a cell would
};

// An entry as a row shows it: the account (AccountCell), the mask and the flags (HexCell) and
// the decoded entry (AceTipText) in the form asked for.
struct TEntryCells {
    std::wstring Account;
    std::wstring Mask;
    std::wstring Flags;
    std::wstring Text;
};
TEntryCells EntryCells(TACESpec& entry, TItemKind objectClass, TAccount& lookup, TEntryText form);

// The account cells of a run of entries, such as a scan's lines: each distinct SID is looked
// up once, until Clear.
class TAccountNames {
  public:
    explicit TAccountNames(TAccount& lookup) noexcept : lookup_(lookup) {}
    std::wstring Of(TACESpec& entry);
    // The same for a SID alone (SidAccountCell); an empty text for none.
    std::wstring Of(PSID sid);
    void Clear() noexcept { names_.clear(); }

  private:
    TAccount& lookup_;
    std::map<std::string, std::wstring> names_; // SID bytes -> account cell
};
