#pragma once
// Security descriptors of files, folders and registry keys: decoding their access control
// entries, naming the accounts they refer to, and switching privileges of the process token.
#include <windows.h>

#include "common/Owned.h"
#include "common/SysError.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An index outside the entries of a reader.
class EListError : public Exception {
  public:
    using Exception::Exception;
};

// Releases an owned block and leaves the reference empty.
template <typename T, typename A> void FreeAndClear(std::vector<T, A>& block) noexcept
{
    std::vector<T, A>().swap(block);
}

template <typename T, typename D> void FreeAndClear(std::unique_ptr<T, D>& block) noexcept
{
    block.reset();
}

// One SID and the account and domain names the system gives it. The names are a cache of
// the last lookup; a new SID empties the name so that the next display name looks it up.
class TAccount {
  public:
    TAccount() = default;
    virtual ~TAccount() = default;

    void SetSid(PSID sid); // nullptr forgets the SID
    void LookupAccount();
    std::wstring GetFullName();
    // The SID of an account's name ("BUILTIN\Users", "Everyone"), as the system resolves it;
    // raises EFileAccess with the system's reason when no account has that name.
    std::vector<BYTE> SidOfName(const std::wstring& accountName);

    bool HasSid() const noexcept { return hasSid_; }
    PSID Sid() const noexcept; // nullptr without SID
    const std::wstring& Name() const noexcept { return name_; }
    const std::wstring& Domain() const noexcept { return domain_; }
    BYTE SidNameUse() const noexcept { return sidNameUse_; }

  protected:
    // The system's account lookup; tests replace it to watch or shape the answers.
    virtual BOOL QueryAccountNames(PSID sid, LPWSTR name, LPDWORD nameCount, LPWSTR domain,
                                   LPDWORD domainCount, PSID_NAME_USE use);
    // The system's lookup of a name's SID; tests replace it too.
    virtual BOOL QueryAccountSid(LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                                 LPDWORD domainCount, PSID_NAME_USE use);

  private:
    std::wstring name_;
    std::wstring domain_;
    std::vector<BYTE> sid_; // private copy, resized in place for each new SID
    BYTE sidNameUse_ = 0;
    bool hasSid_ = false;
};

// Process trust label and access filter entries, which not every SDK names.
constexpr BYTE ProcessTrustLabelAceType = 0x14;
constexpr BYTE AccessFilterAceType = 0x15;

// How much of an entry's account its own bytes hold.
enum class TAceAccount : BYTE {
    Read,        // the SID lies whole inside the entry and is valid
    NotInLayout, // the type is unknown, or its layout holds no single account
    Truncated,   // the entry ends before its SID does
    Invalid,     // the SID's bytes fit but do not make a valid SID
};

// One access control entry decoded from an ACL, of any type: its header, and where the
// type's layout holds them, its mask, object GUIDs and account. Only the entry's own bytes
// are read.
class TACESpec {
  public:
    explicit TACESpec(BYTE kind);

    BYTE AceType; // the type byte as the entry holds it
    BYTE AceFlags = 0;
    DWORD Mask = 0;
    bool HasMask = false;   // the entry was long enough to hold a mask
    WORD AceSize = 0;       // the size the header gives
    WORD Readable = 0;      // of it, the bytes that lay inside the ACL
    DWORD DataAfterSid = 0; // bytes after the SID: application or attribute data
    TAceAccount AccountState = TAceAccount::NotInLayout;
    std::optional<GUID> ObjectType;          // object entries only
    std::optional<GUID> InheritedObjectType; // object entries only
    DWORD LostAfter = 0; // entries the ACL announces after this one but ends before
    // The bytes the entry holds past what the fields above give: those after its SID (a
    // callback entry's condition, a resource attribute's value), or, when its type holds no
    // single SID or its SID cannot be read, every byte after its mask (its header), so that no
    // byte of an entry is left out of what tells it from another.
    std::vector<BYTE> Tail;

    // Decodes the entry at ace from the bytes of it that can be read: the lesser of its
    // AceSize and available, which must be at least the 4 bytes of its header.
    void LoadFromAce(const void* ace, size_t available);
    // The same when the whole entry, as its AceSize gives it, can be read.
    void LoadFromAce(const void* ace);
    TAccount& Account() noexcept { return account_; }
    WORD MaskLowByte() const noexcept { return static_cast<WORD>(Mask & 0xFF); }

  private:
    void ReadFields(const BYTE* bytes, size_t size);
    void ReadSid(const BYTE* sid, size_t available);

    TAccount account_;
};

// One entry of an ACL as it lies in memory: where it starts, and how many of its bytes lie
// inside the ACL (less than its AceSize when the ACL ends inside it).
struct TAceBytes {
    const BYTE* Ace;
    size_t Readable;
};

// The entries found in an ACL, and the count that its header announces: fewer are found
// when the ACL ends before them.
struct TAclEntries {
    std::vector<TAceBytes> Found;
    DWORD Announced = 0;
};

// The entries of an ACL that lies in a block of available bytes, found by their sizes and
// never past the ACL's size or the block; an entry that the ACL ends inside is the last one
// found. Raises EFileAccess when the ACL's header does not lie inside the block.
TAclEntries AclEntries(const ACL* acl, size_t available);

// A self-relative descriptor that lies in a block of size bytes, read through its offsets
// without a byte outside the block: each part it hands out lies whole inside it. Raises
// EFileAccess when the block is too short for the header, or the descriptor is not
// self-relative or of a revision no system writes.
class TDescriptorView {
  public:
    TDescriptorView(const void* descriptor, size_t size);

    // One ACL of the descriptor: whether the part is present, and where it lies (nullptr for
    // a part present without an ACL, a null ACL) with the bytes of the block from there on.
    struct Acl {
        bool Present = false;
        const ACL* Header = nullptr;
        size_t Available = 0;
    };

    SECURITY_DESCRIPTOR_CONTROL Control() const noexcept { return header_.Control; }
    // The owner or the primary group; nullptr for none. Raises EFileAccess when the SID does
    // not lie whole inside the block or is not valid.
    PSID Owner() const;
    PSID Group() const;
    // The DACL or the SACL; raises EFileAccess when the ACL's header lies outside the block.
    Acl Dacl() const;
    Acl Sacl() const;

  private:
    PSID SidAt(DWORD offset, const wchar_t* what) const;
    Acl AclAt(SECURITY_DESCRIPTOR_CONTROL present, DWORD offset) const;

    const BYTE* block_;
    size_t size_;
    SECURITY_DESCRIPTOR_RELATIVE header_;
};

// Abstract reader of one part (DACL 4, SACL 8, label 16) of an object's security descriptor.
// One reader serves any sequence of objects and parts; each load starts from a clean state.
class TACLSpec {
  public:
    virtual ~TACLSpec();
    TACLSpec(const TACLSpec&) = delete;
    TACLSpec& operator=(const TACLSpec&) = delete;

    virtual void WriteDescriptor(PSECURITY_DESCRIPTOR descriptor) = 0;
    virtual void WriteOwner(PSECURITY_DESCRIPTOR descriptor) = 0;
    virtual void ReadOwner() = 0;
    virtual void ReadDescriptor() = 0;
    virtual DWORD MapGenericRights(DWORD generic) const;

    int Count() const noexcept { return static_cast<int>(entries_.size()); }
    TACESpec& GetEntry(int index);

    void Reset();
    void ClearEntries();
    void LoadDescriptor();
    void ParseAcl();
    // Decodes the entries of the selected part from a self-relative descriptor of size bytes
    // that the caller holds, as a load does from the system's; nothing outside those bytes is
    // read, and the reader keeps no pointer into them.
    void Decode(const void* descriptor, size_t size);

    BYTE SecurityInfo() const noexcept { return securityInfo_; }
    // The self-relative descriptor of the last read, as the system returned it; empty for none.
    const std::vector<BYTE>& DescriptorBytes() const noexcept { return Descriptor; }

  protected:
    TACLSpec();

    std::vector<BYTE> Descriptor; // empty = none; a subclass's ReadDescriptor fills it
    std::vector<BYTE> OwnerDescriptor;

  private:
    friend void SetSecurityInfo(TACLSpec& reader, BYTE part);

    void Locate(const void* descriptor, size_t size);

    BYTE securityInfo_ = DACL_SECURITY_INFORMATION;
    bool aclLocated_ = false;
    std::vector<std::unique_ptr<TACESpec>> entries_;
    const ACL* acl_ = nullptr; // points into Descriptor, never owned
    size_t aclAvailable_ = 0;  // the bytes of Descriptor from acl_ on
    bool aclPresent_ = false;
};

// Resets the reader, then selects the part that its next load reads.
void SetSecurityInfo(TACLSpec& reader, BYTE part);

// Reads the descriptor of a file or folder named by its path.
class TFileACLSpec : public TACLSpec {
  public:
    TFileACLSpec();

    void LoadFromFile(const std::wstring& path);
    // As LoadFromFile, except that a descriptor the system refuses to give (its plain refusal,
    // access denied most often) is not raised: its code is returned and the reader holds no
    // entry; 0 once read. A scan meets thousands of refusals, and a raise costs more than
    // the read.
    DWORD LoadFromFileUnlessRefused(const std::wstring& path);
    const std::wstring& FileName() const noexcept { return fileName_; }

    void WriteDescriptor(PSECURITY_DESCRIPTOR descriptor) override;
    void WriteOwner(PSECURITY_DESCRIPTOR descriptor) override;
    void ReadOwner() override;
    void ReadDescriptor() override;
    DWORD MapGenericRights(DWORD generic) const override;

  protected:
    // The system's descriptor fetch for FileName(); tests replace it to provoke its failures.
    virtual BOOL QueryFileSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor,
                                   DWORD length, LPDWORD needed);

  private:
    void Fetch(SECURITY_INFORMATION info, std::vector<BYTE>& block);

    std::wstring fileName_;
    bool keepRefusal_ = false; // Fetch keeps a plain refusal in refused_ instead of raising it
    DWORD refused_ = 0;
};

// Reads the descriptor of a registry key through a handle that the caller opened, keeps
// open while the reader uses it, and closes.
class TRegACLSpec : public TACLSpec {
  public:
    TRegACLSpec();

    void LoadFromKey(HKEY key);
    HKEY KeyHandle() const noexcept { return keyHandle_; }

    void WriteDescriptor(PSECURITY_DESCRIPTOR descriptor) override;
    void WriteOwner(PSECURITY_DESCRIPTOR descriptor) override;
    void ReadOwner() override;
    void ReadDescriptor() override;
    DWORD MapGenericRights(DWORD generic) const override;

  private:
    void Fetch(SECURITY_INFORMATION info, std::vector<BYTE>& block);

    HKEY keyHandle_ = nullptr;
};

// Privilege positions callers pass to TPrivilege; 6 is "SeSecurityPrivilege".
extern const wchar_t* const PrivilegeNames[34];

// The name at a position of PrivilegeNames; raises EFileAccess (no such privilege) for a
// position past its end.
const wchar_t* PrivilegeName(BYTE index);

// Switches one privilege of the process token on or off. The change outlives the object.
class TPrivilege {
  public:
    TPrivilege();
    ~TPrivilege();
    TPrivilege(const TPrivilege&) = delete;
    TPrivilege& operator=(const TPrivilege&) = delete;

    void EnablePrivilege(BYTE Index, bool KeepPrevious);
    void AdjustPrivilege(bool Disable, BYTE Index, bool KeepPrevious);
    // The TOKEN_PRIVILEGES record of the last adjustment made with KeepPrevious.
    const std::vector<BYTE>* PreviousState() const noexcept { return previousState_.get(); }

  private:
    std::wstring machineName_; // empty: the local system
    unique_handle processHandle_;
    unique_handle tokenHandle_;
    std::unique_ptr<std::vector<BYTE>> previousState_;
};

// The position of "SeSecurityPrivilege", which reading a SACL needs.
constexpr BYTE SecurityPrivilegeIndex = 6;

// Whether the process token holds a privilege of PrivilegeNames, and whether it is on.
enum class TPrivilegeState { NotHeld, Disabled, Enabled };

// The state of the privilege at a position of PrivilegeNames in the process token; raises
// EFileAccess when the token cannot be queried or the name is unknown to the system.
TPrivilegeState PrivilegeState(BYTE index);

// True when the process token holds the privilege and it is enabled; false otherwise,
// including when the state cannot be learned.
bool PrivilegeEnabled(BYTE index) noexcept;
