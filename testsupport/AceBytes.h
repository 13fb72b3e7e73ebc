#pragma once
// Entries, ACLs and descriptors built byte by byte for tests and benchmarks, of any type and
// any size, also those the SDDL parser does not know or would refuse (entry types of later
// systems, object entries, truncated entries, broken SIDs).
#include <windows.h>
#include <sddl.h>

#include "common/Owned.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<BYTE>;

// The binary form of a SID given as text ("S-1-5-18").
inline Bytes SidBytes(const wchar_t* text)
{
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(text, &sid))
        throw std::runtime_error("bad SID string in test");
    const unique_hlocal owner(sid);
    const auto* first = static_cast<const BYTE*>(sid);
    return {first, first + ::GetLengthSid(sid)};
}

// The binary form of a SID built from its parts, also one the system will not turn into text
// or back (an authority of 2^32 or more under Wine): revision 1, the count, the six bytes of
// the authority most significant first, the sub-authorities.
inline Bytes SidOf(unsigned long long authority, const std::vector<DWORD>& subAuthorities)
{
    Bytes sid{SID_REVISION, static_cast<BYTE>(subAuthorities.size())};
    for (int shift = 40; shift >= 0; shift -= 8)
        sid.push_back(static_cast<BYTE>(authority >> shift));
    for (DWORD subAuthority : subAuthorities) {
        const auto* first = reinterpret_cast<const BYTE*>(&subAuthority);
        sid.insert(sid.end(), first, first + sizeof subAuthority);
    }
    return sid;
}

// Appends the bytes of a value as memory holds it (little-endian DWORDs, GUIDs).
template <typename T> void Put(Bytes& bytes, const T& value)
{
    // Grown then copied into: GCC 12 warns of an overflow that is not there in an insert of
    // a few bytes at -O3.
    const size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

inline void Put(Bytes& bytes, const Bytes& more)
{
    const size_t at = bytes.size();
    bytes.resize(at + more.size());
    if (!more.empty())
        std::memcpy(bytes.data() + at, more.data(), more.size());
}

// An entry: the header (type, flags, and the size of header and body unless one is given, so
// that a test can make the size lie), then the body as given.
inline Bytes AceOf(BYTE type, BYTE flags, const Bytes& body, std::optional<WORD> size = {})
{
    const ACE_HEADER header{type, flags,
                            size.value_or(static_cast<WORD>(sizeof(ACE_HEADER) + body.size()))};
    Bytes ace;
    Put(ace, header);
    Put(ace, body);
    return ace;
}

// An entry of the common layout: header, 32-bit mask, SID, then any data of the type.
inline Bytes RawAce(BYTE type, BYTE flags, DWORD mask, const wchar_t* sid, const Bytes& data = {})
{
    Bytes body;
    Put(body, mask);
    Put(body, SidBytes(sid));
    Put(body, data);
    return AceOf(type, flags, body);
}

// An object entry: header, mask, the flags saying which GUIDs follow, the GUIDs given, the
// SID, then any data of the type.
inline Bytes ObjectAce(BYTE type, BYTE flags, DWORD mask, const GUID* objectType,
                       const GUID* inheritedObjectType, const wchar_t* sid, const Bytes& data = {})
{
    Bytes body;
    Put(body, mask);
    DWORD present = 0;
    if (objectType)
        present |= ACE_OBJECT_TYPE_PRESENT;
    if (inheritedObjectType)
        present |= ACE_INHERITED_OBJECT_TYPE_PRESENT;
    Put(body, present);
    if (objectType)
        Put(body, *objectType);
    if (inheritedObjectType)
        Put(body, *inheritedObjectType);
    Put(body, SidBytes(sid));
    Put(body, data);
    return AceOf(type, flags, body);
}

// An ACL holding the entries as they are; the count and the size can be made to lie.
inline Bytes AclOf(const std::vector<Bytes>& aces, BYTE revision = ACL_REVISION_DS,
                   std::optional<WORD> count = {}, std::optional<WORD> size = {})
{
    Bytes entries;
    for (const Bytes& ace : aces)
        Put(entries, ace);
    Bytes acl{revision, 0};
    Put(acl, size.value_or(static_cast<WORD>(sizeof(ACL) + entries.size())));
    Put(acl, count.value_or(static_cast<WORD>(aces.size())));
    Put(acl, WORD{0});
    Put(acl, entries);
    return acl;
}

// A self-relative descriptor with the ACLs given as bytes: none leaves the part absent, an
// empty block makes it present without an ACL (a null DACL). The owner and the group, given as
// SID bytes, come after the ACLs.
inline Bytes DescriptorOf(const std::optional<Bytes>& dacl, const std::optional<Bytes>& sacl = {},
                          const std::optional<Bytes>& owner = {},
                          const std::optional<Bytes>& group = {})
{
    SECURITY_DESCRIPTOR_RELATIVE header{};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = SE_SELF_RELATIVE;
    Bytes tail;
    for (const auto& [acl, present, offset] : {std::tuple{&dacl, SE_DACL_PRESENT, &header.Dacl},
                                               std::tuple{&sacl, SE_SACL_PRESENT, &header.Sacl}}) {
        if (!*acl)
            continue;
        header.Control |= static_cast<SECURITY_DESCRIPTOR_CONTROL>(present);
        if ((*acl)->empty())
            continue;
        *offset = static_cast<DWORD>(sizeof header + tail.size());
        Put(tail, **acl);
    }
    for (const auto& [sid, offset] :
         {std::pair{&owner, &header.Owner}, std::pair{&group, &header.Group}}) {
        if (!*sid)
            continue;
        *offset = static_cast<DWORD>(sizeof header + tail.size());
        Put(tail, **sid);
    }
    Bytes descriptor;
    Put(descriptor, header);
    Put(descriptor, tail);
    return descriptor;
}

// A descriptor whose DACL holds the entries as they are; withAcl false gives a DACL that is
// present without an ACL (a null DACL).
inline Bytes DaclDescriptor(const std::vector<Bytes>& aces, bool withAcl = true)
{
    return DescriptorOf(withAcl ? AclOf(aces) : Bytes{});
}

// A descriptor whose SACL holds the entries as they are.
inline Bytes SaclDescriptor(const std::vector<Bytes>& aces)
{
    return DescriptorOf(std::nullopt, AclOf(aces));
}

} // namespace testsupport
