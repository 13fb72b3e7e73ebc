#pragma once
// The one scratch key of the tests and benchmarks: a key of the run's own below
// HKEY_CURRENT_USER\Software, made when the object is made (after a failed run's leftover of the
// same name is removed) and removed with everything below it afterwards.
#include <windows.h>

#include "common/Owned.h"

#include <string>

namespace testsupport {

class ScratchKey {
  public:
    // name, the process and a count make the key's name, as for the scratch folder: each
    // object has a fresh one. When the key cannot be made, Created() is false and the last
    // error says why.
    explicit ScratchKey(const std::wstring& name)
        : name_(name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(++made_)),
          path_(L"Software\\" + name_)
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        const LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                              KEY_ALL_ACCESS, nullptr, key_.put(), nullptr);
        if (status != ERROR_SUCCESS)
            ::SetLastError(static_cast<DWORD>(status));
    }
    ~ScratchKey()
    {
        key_.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    bool Created() const noexcept { return static_cast<bool>(key_); }
    // The key, open with all access; null when it could not be made.
    HKEY Key() const noexcept { return key_.get(); }
    // "<name>-<process>-<count>", the key's name below HKEY_CURRENT_USER\Software.
    const std::wstring& Name() const noexcept { return name_; }
    // "Software\<name>-<process>-<count>", the key's path below HKEY_CURRENT_USER.
    const std::wstring& Path() const noexcept { return path_; }

    // The key or a key below it, open with the given access; null when it cannot be opened.
    unique_hkey Open(REGSAM access, const std::wstring& relative = {}) const
    {
        unique_hkey key;
        const std::wstring path = relative.empty() ? path_ : path_ + L"\\" + relative;
        ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, key.put());
        return key;
    }

    // Makes a key below this one, and the keys between that are missing.
    bool AddKey(const std::wstring& relative) const
    {
        unique_hkey created;
        return ::RegCreateKeyExW(key_.get(), relative.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, created.put(), nullptr) == ERROR_SUCCESS;
    }

  private:
    std::wstring name_;
    std::wstring path_;
    unique_hkey key_;
    static inline int made_ = 0;
};

} // namespace testsupport
