#pragma once
// An object's security descriptor in its standard text form (SDDL), read through the
// program's readers, so that a reviewer can copy it whole.
#include <windows.h>

#include "security/acl2.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// One read of a descriptor that failed: the parts it reads and the system's message.
struct TUnreadPart {
    BYTE Parts;
    std::wstring Message;
};

// An entry that was read but is left out of the text: one the system cannot put into text
// (a type it does not know), one too broken to hand it, or one its ACL ends before.
struct TUnconvertedEntry {
    BYTE Part;      // DACL_SECURITY_INFORMATION or SACL_SECURITY_INFORMATION
    DWORD Position; // in that part as read, from 1
    std::wstring Reason;
};

// What could be read of one object's descriptor.
struct TDescriptorSddl {
    // Owner, group and DACL, then the SACL with the label entries, as far as each could be
    // read; empty when nothing could.
    std::wstring Sddl;
    // The parts that could not be read: OWNER|GROUP|DACL (read together),
    // SACL_SECURITY_INFORMATION, LABEL_SECURITY_INFORMATION; 0 when all were read.
    BYTE Unread = 0;
    // The message of the first part that could not be read, in the order above (the most
    // telling: when the object cannot be opened at all, every part fails alike); empty when
    // all were read.
    std::wstring Message;
    // Each read that failed with its own message, in the order above; empty when all were
    // read. An S: component from the label read alone does not show that audit entries are
    // missing, so the reviewer's copy names every failure.
    std::vector<TUnreadPart> Failures;
    // The entries read but left out of Sddl, in the order of the DACL then the SACL, each with
    // why; the rest of their part is in Sddl.
    std::vector<TUnconvertedEntry> Unconverted;
};

// The line that names each failed read and its message, in read order, then each entry
// left out: "Non lu : SACL (<message>) ; label (<message>) ; entrée 2 de la DACL (type 0x1F :
// <why>)", the reads named "propriétaire, groupe et DACL", "SACL" and "label"; empty when
// every read succeeded and every entry is in the text.
std::wstring UnreadLine(const TDescriptorSddl& descriptor);
// The same, each failed read or entry left out on its own: "SACL (<message>)", ...
std::vector<std::wstring> UnreadParts(const TDescriptorSddl& descriptor);

// Reads owner, group and DACL, then the SACL, then the label of the file or folder at path,
// each on its own so that one refused part does not lose the others, and gives them as one
// SDDL text. A part that cannot be read is reported in the result, never raised; only a
// descriptor the system cannot put into text even without the entries it refuses raises
// EFileAccess. The reader is left clean, set to the part it read before.
TDescriptorSddl FileDescriptorSddl(TFileACLSpec& reader, const std::wstring& path);

// The same for an open registry key, which the caller keeps open.
TDescriptorSddl KeyDescriptorSddl(TRegACLSpec& reader, HKEY key);

// The text of what the three reads gave, each a self-relative block that the caller holds, or
// none for a read that failed: owner, group and DACL; the SACL; the label. A read made in one
// call with others gives the same block for each of its parts. Unread and Failures are left to
// the caller, who knows why a read failed; the rest is as for a file's descriptor.
TDescriptorSddl PartsSddl(std::optional<std::span<const BYTE>> main,
                          std::optional<std::span<const BYTE>> sacl,
                          std::optional<std::span<const BYTE>> label);

// The text of a self-relative descriptor of size bytes that the caller holds, as if every read
// had given it: owner, group and DACL, then the SACL. Nothing outside those bytes is read; a
// descriptor whose header, offsets or owner and group do not lie whole inside them raises
// EFileAccess, as one the system cannot put into text does.
TDescriptorSddl BlockSddl(const void* descriptor, size_t size);
