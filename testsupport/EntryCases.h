#pragma once
// Entries of every layout, each built byte by byte with what its row should show: the types
// of later systems, object and conditional entries, unknown types, and entries whose size or
// SID lies. Their accounts are SIDs of a domain that no system knows, so that the row shows
// the SID itself, on any system.
#include "testsupport/AceBytes.h"

#include <string>
#include <vector>

namespace testsupport {

struct EntryCase {
    const char* name;
    Bytes ace;
    BYTE type;
    BYTE flags;
    DWORD mask;
    const wchar_t* sid; // nullptr: the entry shows no account
    std::wstring tip;   // the whole tip of a file's entry, lines separated by "\r\n"
    bool malformed;     // its bytes cannot be handed on as they are
};

inline constexpr wchar_t UnknownUser1[] = L"S-1-5-21-1-2-3-1001";
inline constexpr wchar_t UnknownUser2[] = L"S-1-5-21-1-2-3-1002";
inline constexpr GUID ObjectGuid = {0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 7}};
inline constexpr GUID InheritedGuid = {
    0xBF967ABA, 0x0DE6, 0x11D0, {0xA2, 0x85, 0x00, 0xAA, 0x00, 0x30, 0x49, 0xE2}};

// The bytes with the byte at index set to value.
inline Bytes With(Bytes bytes, size_t index, BYTE value)
{
    bytes.at(index) = value;
    return bytes;
}

// The first size bytes, the header's size saying so.
inline Bytes Cut(Bytes bytes, WORD size)
{
    bytes.resize(size);
    std::memcpy(&bytes[2], &size, sizeof size);
    return bytes;
}

inline std::vector<EntryCase> EntryCases()
{
    const Bytes condition{'a', 'r', 't', 'x', 0, 0, 0, 0};
    Bytes compound;
    Put(compound, DWORD{FILE_READ_DATA});
    Put(compound, WORD{1}); // the compound type: impersonation
    Put(compound, WORD{0});
    Put(compound, SidBytes(UnknownUser1));
    Put(compound, SidBytes(UnknownUser2));
    const std::wstring u1 = UnknownUser1;
    const std::wstring u2 = UnknownUser2;
    const std::wstring noInheritance = L"\r\nHéritage : aucun héritage";
    return {
        {"resource attribute, with its attribute data",
         RawAce(0x12, 0, 0, UnknownUser1, Bytes(20, 0x5A)), 0x12, 0, 0, UnknownUser1,
         L"Attribut de ressource (type 0x12)\r\nCompte : " + u1 + L"\r\nDroits : aucun droit" +
             noInheritance + L"\r\nDonnées après le SID : 20 octets non décodés",
         false},
        {"scoped policy", RawAce(0x13, 0x03, 0, UnknownUser2), 0x13, 0x03, 0, UnknownUser2,
         L"Stratégie d'accès centralisée (type 0x13)\r\nCompte : " + u2 +
             L"\r\nDroits : aucun droit\r\nHéritage : (OI) héritage par les fichiers, (CI) "
             L"héritage par les dossiers/sous-clés",
         false},
        {"process trust label", RawAce(0x14, 0, 0x00120089, UnknownUser1), 0x14, 0, 0x00120089,
         UnknownUser1,
         L"Label d'approbation de processus (type 0x14)\r\nCompte : " + u1 + L"\r\nDroits : R" +
             noInheritance,
         false},
        {"access filter, with its condition",
         RawAce(0x15, INHERITED_ACE, FILE_ALL_ACCESS, UnknownUser2, condition), 0x15, INHERITED_ACE,
         FILE_ALL_ACCESS, UnknownUser2,
         L"Filtre d'accès (type 0x15)\r\nCompte : " + u2 +
             L"\r\nDroits : F\r\nHéritage : (I) hérité\r\nDonnées après le SID : 8 octets non "
             L"décodés",
         false},
        {"unknown type 0x1F", RawAce(0x1F, SUCCESSFUL_ACCESS_ACE_FLAG, 0x00100116, UnknownUser1),
         0x1F, SUCCESSFUL_ACCESS_ACE_FLAG, 0x00100116, nullptr,
         L"Type 0x1F non décodé\r\nCompte : aucun (compte non décodé pour ce type)\r\nDroits : W" +
             noInheritance,
         false},
        {"unknown type 0xFF, too short for a mask",
         AceOf(0xFF, CONTAINER_INHERIT_ACE, {0xAA, 0xBB}), 0xFF, CONTAINER_INHERIT_ACE, 0, nullptr,
         L"Type 0xFF non décodé\r\nCompte : aucun (compte non décodé pour ce type)\r\nDroits : "
         L"aucun masque dans l'entrée\r\nHéritage : (CI) héritage par les dossiers/sous-clés",
         false},
        {"object entry without GUID",
         ObjectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, CONTAINER_INHERIT_ACE, FILE_READ_DATA, nullptr,
                   nullptr, UnknownUser1),
         ACCESS_ALLOWED_OBJECT_ACE_TYPE, CONTAINER_INHERIT_ACE, FILE_READ_DATA, UnknownUser1,
         L"Autorisation (objet, type 0x05)\r\nCompte : " + u1 +
             L"\r\nDroits : ReadData\r\nHéritage : (CI) héritage par les dossiers/sous-clés",
         false},
        {"object entry with its object type",
         ObjectAce(ACCESS_DENIED_OBJECT_ACE_TYPE, 0, FILE_WRITE_DATA, &ObjectGuid, nullptr,
                   UnknownUser2),
         ACCESS_DENIED_OBJECT_ACE_TYPE, 0, FILE_WRITE_DATA, UnknownUser2,
         L"Refus (objet, type 0x06)\r\nCompte : " + u2 +
             L"\r\nType d'objet : {01234567-89AB-CDEF-0001-020304050607}\r\nDroits : WriteData" +
             noInheritance,
         false},
        {"object entry with its inherited object type",
         ObjectAce(SYSTEM_AUDIT_OBJECT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG | CONTAINER_INHERIT_ACE,
                   FILE_APPEND_DATA, nullptr, &InheritedGuid, UnknownUser1),
         SYSTEM_AUDIT_OBJECT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG | CONTAINER_INHERIT_ACE,
         FILE_APPEND_DATA, UnknownUser1,
         L"Audit des succès (objet, type 0x07)\r\nCompte : " + u1 +
             L"\r\nType d'objet hérité : {BF967ABA-0DE6-11D0-A285-00AA003049E2}\r\nDroits : "
             L"AppendData\r\nHéritage : (CI) héritage par les dossiers/sous-clés",
         false},
        {"conditional object entry with both GUIDs and data",
         ObjectAce(ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, 0, FILE_ALL_ACCESS, &ObjectGuid,
                   &InheritedGuid, UnknownUser2, Bytes(12, 0)),
         ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, 0, FILE_ALL_ACCESS, UnknownUser2,
         L"Autorisation (objet, conditionnelle, type 0x0B)\r\nCompte : " + u2 +
             L"\r\nType d'objet : {01234567-89AB-CDEF-0001-020304050607}\r\nType d'objet hérité : "
             L"{BF967ABA-0DE6-11D0-A285-00AA003049E2}\r\nDroits : F" +
             noInheritance + L"\r\nDonnées après le SID : 12 octets non décodés",
         false},
        {"conditional entry with its condition after the SID",
         RawAce(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, 0x001200A9, UnknownUser1, condition),
         ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, 0x001200A9, UnknownUser1,
         L"Autorisation (conditionnelle, type 0x09)\r\nCompte : " + u1 + L"\r\nDroits : RX" +
             noInheritance + L"\r\nDonnées après le SID : 8 octets non décodés",
         false},
        {"compound entry", AceOf(ACCESS_ALLOWED_COMPOUND_ACE_TYPE, 0, compound),
         ACCESS_ALLOWED_COMPOUND_ACE_TYPE, 0, FILE_READ_DATA, nullptr,
         L"Autorisation (composée, type 0x04)\r\nCompte : aucun (compte non décodé pour ce "
         L"type)\r\nDroits : ReadData" +
             noInheritance,
         false},
        {"entry too short for its SID",
         Cut(RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, UnknownUser1), 16),
         ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, nullptr,
         L"Autorisation\r\nCompte : aucun (le SID dépasse la fin de l'entrée)\r\nDroits : F" +
             noInheritance,
         true},
        {"SID claiming more sub-authorities than the entry holds",
         With(RawAce(ACCESS_DENIED_ACE_TYPE, 0, DELETE, UnknownUser2), 9, 8),
         ACCESS_DENIED_ACE_TYPE, 0, DELETE, nullptr,
         L"Refus\r\nCompte : aucun (le SID dépasse la fin de l'entrée)\r\nDroits : DELETE" +
             noInheritance,
         true},
        {"SID of an unknown revision",
         With(RawAce(SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG,
                     FILE_ALL_ACCESS, UnknownUser1),
              8, 9),
         SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG,
         FILE_ALL_ACCESS, nullptr,
         L"Audit des succès et des échecs\r\nCompte : aucun (SID non valide)\r\nDroits : F" +
             noInheritance,
         true},
        {"object entry too short for the GUID its flags name",
         Cut(ObjectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_READ_DATA, &ObjectGuid, nullptr,
                       UnknownUser1),
             20),
         ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_READ_DATA, nullptr,
         L"Autorisation (objet, type 0x05)\r\nCompte : aucun (le SID dépasse la fin de "
         L"l'entrée)\r\nDroits : ReadData" +
             noInheritance,
         true},
    };
}

// The entries of every case, in order.
inline std::vector<Bytes> EntryCaseBytes(const std::vector<EntryCase>& cases)
{
    std::vector<Bytes> aces;
    for (const EntryCase& c : cases)
        aces.push_back(c.ace);
    return aces;
}

} // namespace testsupport
