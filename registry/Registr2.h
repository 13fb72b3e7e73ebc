#pragma once
// Registry access of the tool: one read-only key object and the name list it fills.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/Owned.h"
#include "common/SysError.h"

// Ordered list of names. A sorted list orders by CompareStringW with the user's default
// locale, ignoring case; names that this comparison calls equal are all kept, in ordinal
// order among themselves, and only a name identical to one already held is dropped. An
// unsorted list keeps the names in the order they were added.
class TStringList {
  public:
    explicit TStringList(bool sorted = false);

    void Clear();
    void Add(const std::wstring& s);
    int Count() const noexcept;
    const std::wstring& operator[](int i) const; // std::out_of_range outside 0..Count()-1
    bool Sorted() const noexcept;

  private:
    bool sorted_;
    std::vector<std::wstring> items_;
};

// What a key is opened for: listing its subkeys and reading its label, or reading its whole
// descriptor (the SACL too, where the security privilege allows).
enum class TKeyUse { List, Descriptor };

// Opens the key at path below root: its names separated by "\" (a leading and a closing "\"
// are ignored; none opens root itself, which for a predefined key is that same handle). A
// name may hold any character, a NUL included: from the first name that holds one, each name
// is opened by its counted name relative to its parent. Such a path below HKEY_CLASSES_ROOT,
// which the system merges from the user's classes (HKCU\Software\Classes) over the machine's
// (HKLM\Software\Classes) for the path functions only, is opened by its path in the user's
// half and, where that half has no such key, in the machine's.
// ERROR_SUCCESS and the key in key, or the system's error code.
LSTATUS OpenKeyPath(HKEY root, std::wstring_view path, REGSAM access, unique_hkey& key);

// Opens a hive's own key, never the predefined handle, which carries no right to the SACL:
// HKEY_LOCAL_MACHINE and HKEY_USERS by their object names, HKEY_CURRENT_USER the user's key,
// HKEY_CLASSES_ROOT the machine's classes key (HKLM\Software\Classes), HKEY_CURRENT_CONFIG
// the current hardware profile's key. Any other predefined key comes back as that same handle
// (the system refreshes it and hands it back for an empty subkey); any other open key gives a
// new handle to the same key.
LSTATUS OpenHiveKey(HKEY hive, REGSAM access, unique_hkey& key);

// The one registry key object: opens existing keys by absolute path below a root key and
// lists their subkeys. It holds at most one open key, its current key, and never creates,
// writes or deletes a key or a value.
//
// Keys are opened for reading only: for listing, with KEY_READ; for their descriptor, with
// ACCESS_SYSTEM_SECURITY added when the process had the security privilege enabled when the
// object was constructed (asked for on every key, it would write an audit event per key
// where privilege use is audited). A key that refuses the read open is opened with
// READ_CONTROL (and the SACL right when asked for), so that its descriptor still reads; its
// subkeys then cannot be listed.
class TRegistryExt {
  public:
    TRegistryExt();
    virtual ~TRegistryExt();
    TRegistryExt(const TRegistryExt&) = delete;
    TRegistryExt& operator=(const TRegistryExt&) = delete;

    HKEY RootKey() const noexcept;
    // Another value than the root in force closes the current key first.
    void SetRootKey(HKEY root);

    // A path beginning with "\" is opened below the root key ("\" alone opens the root key
    // itself: for listing, the predefined handle the system hands back; for the descriptor,
    // the hive's own key, OpenHiveKey); any other path below the current key, or the root key
    // while none is open. Names are the registry's own, NULs included.
    // On success the new key replaces the current key. On failure the result is false and
    // nothing changes. canCreate is accepted for the callers' sake but never creates.
    // Below HKEY_CLASSES_ROOT, a path that holds a NUL is looked for as OpenKeyPath does,
    // each half of the classes through OpenPath.
    bool OpenKey(const std::wstring& path, bool canCreate, TKeyUse use = TKeyUse::List);
    // The system's code of the last open that failed, so that a caller can say why; 0 when
    // the open failed before asking the system (no parent key, a name that holds "\").
    LSTATUS OpenError() const noexcept;
    // Opens the subkey name (as its parent lists it, a NUL may stand in it) of the open key
    // parent, whose path below the root key is path (its names, then name): a walk down a
    // tree opens each key from its parent's handle by its name, which the registry resolves
    // in one step whatever the depth. Below HKEY_CLASSES_ROOT a path that holds a NUL is
    // opened from the root as OpenKey opens it: the parent's handle is one half's only.
    bool OpenSubkey(HKEY parent, const std::wstring& name, std::wstring_view path,
                    TKeyUse use = TKeyUse::List);
    // The current key handed over, so that it stays open while keys below it are opened; no key
    // is current afterwards.
    unique_hkey TakeCurrentKey() noexcept;

    HKEY CurrentKey() const noexcept; // nullptr while no key is open
    // The rights the current key was opened with (0 while none is open).
    REGSAM CurrentAccess() const noexcept;
    // Whether the current key was opened with the right to list its subkeys.
    bool CurrentListable() const noexcept;

    // Clears the list, then adds the name of every direct subkey of the current key (none
    // while no key is open or when the key cannot be enumerated).
    void GetKeyNames(TStringList& list);
    // The same, as far as the subkeys can be enumerated, and whether they all were:
    // ERROR_SUCCESS, or the system's error code that stopped the enumeration (the names
    // listed before it stay in the list). Subkeys deleted during the listing, while none is
    // added, lose none of the others: every subkey there from its start to its end is listed,
    // once.
    virtual LSTATUS ListKeyNames(TStringList& list);

    REGSAM Access(TKeyUse use = TKeyUse::List) const noexcept; // the rights an open asks for

  protected:
    // Every open goes through here, each half of the classes on its own: OpenKeyPath, or
    // OpenHiveKey for a root's descriptor.
    virtual LSTATUS OpenPath(HKEY parent, const std::wstring& path, REGSAM access, TKeyUse use,
                             unique_hkey& key);
    // Every enumeration of a subkey goes through here: RegEnumKeyExW of the name alone.
    virtual LSTATUS EnumKey(HKEY key, DWORD index, wchar_t* name, DWORD* length);

  private:
    bool OpenFrom(HKEY parent, const std::wstring& path, TKeyUse use);

    HKEY root_ = HKEY_CURRENT_USER;
    unique_hkey current_;
    REGSAM currentAccess_ = 0;
    REGSAM saclAccess_; // ACCESS_SYSTEM_SECURITY or 0, decided at construction
    LSTATUS openError_ = ERROR_SUCCESS;
};

// What every message about a key that does not open starts with.
inline constexpr const wchar_t* KeyOpenFailureText = L"Impossible d'ouvrir la cl\u00e9";

// Why a key opened for its descriptor alone (TKeyUse::Descriptor, not listable) has no
// subkeys to show.
inline constexpr const wchar_t* DescriptorOnlyKeyText =
    L"la cl\u00e9 ne permet que la lecture de son descripteur";

// The failure of a key that does not open, with the system's code and text where the open
// got as far as the system: KeyOpenFailureText, then " : <reason>".
EFileAccess KeyOpenFailure(LSTATUS code);

// Sets the registry object's root and opens path (the registry's own names) below it, by
// absolute path, for use; raises KeyOpenFailure when the key does not open.
// The key stays the object's.
HKEY OpenKeyBelow(TRegistryExt& registry, HKEY root, const std::wstring& path,
                  TKeyUse use = TKeyUse::List);

// The key's path below hive ("\Software\X", "\" for the hive) with each name spelled as the
// registry keeps it, as the registry tree's nodes give it, whatever case it was typed in:
// each name is looked for among its parent's subkeys through registry, whose current key it
// leaves changed. From the first name that is not found (or whose parent cannot be listed),
// the rest stays as given; a closing "\" stays.
std::wstring StoredKeyPath(TRegistryExt& registry, HKEY hive, const std::wstring& path);
