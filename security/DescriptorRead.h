#pragma once
// An item's descriptor read through one handle opened for it: the parts asked for in one call
// where the system gives them together, part by part where it refuses that call, so that a
// refused part never hides the others; and which parts were read.
#include <windows.h>

#include "security/EffectiveAccess.h"

#include <string>
#include <vector>

// The parts a read may ask for: owner and group (always read together), DACL, label, SACL.
constexpr SECURITY_INFORMATION HolderParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
// What the access answer reads: owner, group, DACL and label.
constexpr SECURITY_INFORMATION AccessParts =
    HolderParts | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

// What one read of an item's descriptor gave.
struct TDescriptorParts {
    // One self-relative descriptor of every part read, whether one call gave them or several;
    // empty when none was read. Its SACL holds the label entries and, where the SACL was read,
    // its own entries. Kept from one read to the next, so that its room serves again.
    std::vector<BYTE> Descriptor;
    SECURITY_INFORMATION Asked = 0;
    SECURITY_INFORMATION Read = 0; // of the parts asked, those read
    // A part asked but not read, and the system's reason (owner and group fail together).
    struct TFailure {
        SECURITY_INFORMATION Parts;
        DWORD Code;
    };
    std::vector<TFailure> Failures;
    int Calls = 0; // the system's reads it took: 1 when one call gave every part

    // Whether a part was read, and the system's reason where it was not (not asked: no reason).
    TPartRead Part(SECURITY_INFORMATION part) const;
    // The evaluator's query for an item of kind, over Descriptor: owner, DACL and label as read;
    // the parent folder's answer unknown.
    TAccessQuery Query(TItemKind kind) const;
};

// Reads descriptors of files, folders and keys. The system's calls go through the protected
// functions, which tests replace to hand the reader parts the system would not store.
class TDescriptorReader {
  public:
    virtual ~TDescriptorReader() = default;

    // Reads the parts of the file or folder at path (as the program shows it; the system gets
    // its "\\?\" form, so that the item named is the one read, a link itself and not what it
    // leads to). The item is opened once, for READ_CONTROL, with the right to the SACL added
    // when the SACL is asked (which a caller does where the security privilege is on); where
    // that open is refused, it is opened without, and the SACL counts as refused. Raises
    // EFileAccess, with the system's code, when the item cannot be opened at all; into then
    // says that every part was refused for that reason.
    void ReadPath(const std::wstring& path, SECURITY_INFORMATION parts, TDescriptorParts& into);
    // The same for a key through the handle that the caller opened with the rights the parts
    // need (READ_CONTROL, and the right to the SACL for it) and keeps open.
    void ReadKey(HKEY key, SECURITY_INFORMATION parts, TDescriptorParts& into);

  protected:
    // CreateFileW of the path in its system form, for access, with backup semantics and
    // without following a link; INVALID_HANDLE_VALUE and the last error on failure.
    virtual HANDLE OpenPath(const std::wstring& systemPath, DWORD access);
    // GetKernelObjectSecurity: ERROR_SUCCESS, or the system's error code (the size needed in
    // *needed for ERROR_INSUFFICIENT_BUFFER).
    virtual DWORD QueryHandle(HANDLE handle, SECURITY_INFORMATION parts,
                              PSECURITY_DESCRIPTOR descriptor, DWORD size, DWORD* needed);
    // RegGetKeySecurity, the same way.
    virtual DWORD QueryKey(HKEY key, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor,
                           DWORD size, DWORD* needed);

  private:
    template <typename Query>
    void ReadParts(const Query& query, SECURITY_INFORMATION parts, TDescriptorParts& into);

    std::vector<BYTE> pieces_[4]; // the part-by-part reads, kept for their room
};

// Puts the parts that separate reads gave into one self-relative descriptor: the owner and the
// group of holders, the DACL of dacl, and a SACL of the entries of sacl followed by those of
// label that sacl does not hold already (a SACL read may carry the label entries). Each block
// is a read's self-relative descriptor, empty for a part not read. Nothing outside the blocks
// is read; entries an ACL announces but does not hold stay announced, so that a reader of the
// result sees them missing too. Raises EFileAccess for a block that is not a descriptor whose
// parts lie inside it.
void CombineParts(const std::vector<BYTE>& holders, const std::vector<BYTE>& dacl,
                  const std::vector<BYTE>& sacl, const std::vector<BYTE>& label,
                  std::vector<BYTE>& into);
