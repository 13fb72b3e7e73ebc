#pragma once
// Registry access of the tool: one read-only key object and the name list it fills.
#include <windows.h>

#include <string>
#include <vector>

#include "common/Owned.h"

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

// The one registry key object: opens existing keys by absolute path below a root key and
// lists their subkeys. It holds at most one open key, its current key, and never creates,
// writes or deletes a key or a value.
//
// Keys are opened for reading only; ACCESS_SYSTEM_SECURITY is added when the process had
// the security privilege enabled when the object was constructed, so that SACLs can be
// read through the current key.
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
    // itself; for a predefined root the system hands back the predefined handle); any other
    // path below the current key, or the root key while none is open.
    // On success the new key replaces the current key. On failure the result is false and
    // nothing changes. canCreate is accepted for the callers' sake but never creates.
    bool OpenKey(const std::wstring& path, bool canCreate);

    HKEY CurrentKey() const noexcept; // nullptr while no key is open

    // Clears the list, then adds the name of every direct subkey of the current key (none
    // while no key is open or when the key cannot be enumerated).
    void GetKeyNames(TStringList& list);

    REGSAM Access() const noexcept; // the rights every open asks for

  private:
    HKEY root_ = HKEY_CURRENT_USER;
    unique_hkey current_;
    REGSAM access_;
};
