#pragma once
// The few native key calls of ntdll that reach what no registry function taking a path can:
// a key whose name holds a NUL, named by a counted name relative to its parent's handle, and
// a hive's own key by its object name. Declared here, looked up in ntdll when first used.
#include <windows.h>

#include <string_view>

namespace nativekey {

// A counted name, as the native calls take names: lengths in bytes, no closing NUL needed.
struct CountedName {
    USHORT Length;
    USHORT MaximumLength;
    const wchar_t* Buffer;
};

// What names the object to open: a name relative to Root (or absolute when Root is null).
struct ObjectAttributes {
    ULONG Length;
    HANDLE Root;
    const CountedName* Name;
    ULONG Attributes;
    void* SecurityDescriptor;
    void* SecurityQualityOfService;
};

constexpr ULONG CaseInsensitive = 0x40; // key names compare without case

using Status = LONG; // negative: failure
using OpenKeyCall = Status(WINAPI*)(HANDLE* key, ACCESS_MASK access,
                                    const ObjectAttributes* attributes);
using StatusToErrorCall = ULONG(WINAPI*)(Status status);

// The function of ntdll of that name as type F; null when this system has none.
template <typename F> F NtdllFunction(const char* name) noexcept
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll"); // in every process, never unloaded
    return ntdll ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)))
                 : nullptr;
}

// The Win32 error code for a native status.
inline LSTATUS ErrorOfStatus(Status status) noexcept
{
    static const auto toError = NtdllFunction<StatusToErrorCall>("RtlNtStatusToDosError");
    return toError ? static_cast<LSTATUS>(toError(status)) : ERROR_GEN_FAILURE;
}

// The attributes naming name below root; name must outlive them.
struct NamedObject {
    NamedObject(HANDLE root, std::wstring_view name) noexcept
        : counted{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                  static_cast<USHORT>(name.size() * sizeof(wchar_t)), name.data()},
          attributes{sizeof(ObjectAttributes), root, &counted, CaseInsensitive, nullptr, nullptr}
    {
    }
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    CountedName counted;
    ObjectAttributes attributes;
};

// Opens the key named name (any characters, NUL included; at most 255 of them) below
// parent, or the key of that object name when parent is null. ERROR_SUCCESS and the key's
// handle in opened, which RegCloseKey closes, or the error.
inline LSTATUS OpenKey(HKEY parent, std::wstring_view name, REGSAM access, HKEY& opened) noexcept
{
    static const auto open = NtdllFunction<OpenKeyCall>("NtOpenKey");
    opened = nullptr;
    if (!open)
        return ERROR_CALL_NOT_IMPLEMENTED;
    if (name.size() * sizeof(wchar_t) > 0xFFFF)
        return ERROR_INVALID_PARAMETER;
    const NamedObject object(parent, name);
    HANDLE key = nullptr;
    const Status status = open(&key, access, &object.attributes);
    if (status < 0)
        return ErrorOfStatus(status);
    opened = static_cast<HKEY>(key);
    return ERROR_SUCCESS;
}

} // namespace nativekey
