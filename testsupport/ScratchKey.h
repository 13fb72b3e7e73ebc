#pragma once
// The one scratch key of the tests and benchmarks: a key of the run's own below
// HKEY_CURRENT_USER\Software, made when the object is made (after a failed run's leftover of the
// same name is removed) and removed with everything below it afterwards.
#include <windows.h>

#include "common/Owned.h"
#include "registry/NativeKey.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/ScratchName.h"
#include "testsupport/Sddl.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace testsupport {

// Makes the key named name below parent, where name may hold any character, a NUL included
// (as keys hidden from the registry's path functions are made); opened with all access. Null
// when it cannot be made, the last error saying why.
inline unique_hkey CreateKeyNamed(HKEY parent, std::wstring_view name)
{
    using CreateKeyCall = nativekey::Status(WINAPI*)(
        HANDLE * key, ACCESS_MASK access, const nativekey::ObjectAttributes* attributes,
        ULONG titleIndex, const nativekey::CountedName* keyClass, ULONG options,
        ULONG* disposition);
    static const auto create = nativekey::NtdllFunction<CreateKeyCall>("NtCreateKey");
    unique_hkey key;
    if (!create)
        return key;
    const nativekey::NamedObject object(parent, name);
    HANDLE made = nullptr;
    const nativekey::Status status =
        create(&made, KEY_ALL_ACCESS, &object.attributes, 0, nullptr, 0, nullptr);
    if (status < 0)
        ::SetLastError(static_cast<DWORD>(nativekey::ErrorOfStatus(status)));
    else
        key.reset(static_cast<HKEY>(made));
    return key;
}

// Deletes the key named name below parent with everything below it, each key by its counted
// name: the registry's own tree deletion reads names as C strings, so that below a name that
// holds a NUL it would delete another key, or none. False when a key stays.
inline bool DeleteKeyTree(HKEY parent, std::wstring_view name)
{
    using DeleteKeyCall = nativekey::Status(WINAPI*)(HANDLE key);
    static const auto remove = nativekey::NtdllFunction<DeleteKeyCall>("NtDeleteKey");
    constexpr REGSAM access = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    HKEY opened = nullptr;
    if (!remove)
        return false;
    LSTATUS status = nativekey::OpenKey(parent, name, access, opened);
    if (status == ERROR_ACCESS_DENIED) {
        // A test that closed a key to its reader and ended early: its owner opens it again.
        HKEY writable = nullptr;
        if (nativekey::OpenKey(parent, name, WRITE_DAC, writable) == ERROR_SUCCESS) {
            const unique_hkey owner(writable);
            SetKeyDacl(writable, L"D:P(A;CI;KA;;;WD)");
            status = nativekey::OpenKey(parent, name, access, opened);
        }
    }
    if (status != ERROR_SUCCESS)
        return false;
    const unique_hkey key(opened);
    bool removed = true;
    for (const std::wstring& child : SubkeyNames(key.get()))
        removed = DeleteKeyTree(key.get(), child) && removed;
    return remove(key.get()) >= 0 && removed;
}

// HKEY_CURRENT_USER\Software, where scratch keys live.
inline unique_hkey SoftwareKey()
{
    unique_hkey software;
    ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, software.put());
    return software;
}

class ScratchKey {
  public:
    // The key's name is ScratchName(tag), as for the scratch folder: each object has a fresh
    // one. When the key cannot be made, Created() is false and the last error says why.
    explicit ScratchKey(const std::wstring& tag)
        : name_(ScratchName(tag)), path_(L"Software\\" + name_)
    {
        DeleteKeyTree(SoftwareKey().get(), name_);
        const LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                              KEY_ALL_ACCESS, nullptr, key_.put(), nullptr);
        if (status != ERROR_SUCCESS)
            ::SetLastError(static_cast<DWORD>(status));
    }
    ~ScratchKey()
    {
        key_.reset();
        DeleteKeyTree(SoftwareKey().get(), name_);
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    bool Created() const noexcept { return static_cast<bool>(key_); }
    // The key, open with all access; null when it could not be made.
    HKEY Key() const noexcept { return key_.get(); }
    // The key's name below HKEY_CURRENT_USER\Software.
    const std::wstring& Name() const noexcept { return name_; }
    // "Software\<name>", the key's path below HKEY_CURRENT_USER.
    const std::wstring& Path() const noexcept { return path_; }

    // The key or a key below it, open with the given access; null when it cannot be opened.
    // A relative path whose names hold NULs is opened name by name.
    unique_hkey Open(REGSAM access, const std::wstring& relative = {}) const
    {
        unique_hkey key;
        if (relative.find(L'\0') == std::wstring::npos) {
            const std::wstring path = relative.empty() ? path_ : path_ + L"\\" + relative;
            ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, key.put());
            return key;
        }
        HKEY parent = key_.get();
        for (size_t at = 0; parent;) {
            const size_t end = std::min(relative.find(L'\\', at), relative.size());
            const bool last = end == relative.size();
            HKEY child = nullptr;
            nativekey::OpenKey(parent, std::wstring_view(relative).substr(at, end - at),
                               last ? access : KEY_ENUMERATE_SUB_KEYS, child);
            key.reset(child);
            if (last)
                break;
            parent = child;
            at = end + 1;
        }
        return key;
    }

    // Makes a key below this one, and the keys between that are missing.
    bool AddKey(const std::wstring& relative) const
    {
        unique_hkey created;
        return ::RegCreateKeyExW(key_.get(), relative.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, created.put(), nullptr) == ERROR_SUCCESS;
    }

    // Makes a key named name (any characters, a NUL included) below the key at relative
    // ("" this one); open with all access, null when it cannot be made.
    unique_hkey AddKeyNamed(const std::wstring& relative, std::wstring_view name) const
    {
        const unique_hkey parent = Open(KEY_CREATE_SUB_KEY, relative);
        return parent ? CreateKeyNamed(parent.get(), name) : unique_hkey();
    }

  private:
    std::wstring name_;
    std::wstring path_;
    unique_hkey key_;
};

} // namespace testsupport
