#include "common/Wow64.h"

#include <windows.h>

namespace {

using TIsWow64Process2 = BOOL(WINAPI*)(HANDLE process, USHORT* processMachine,
                                       USHORT* nativeMachine);
using TIsWow64Process = BOOL(WINAPI*)(HANDLE process, BOOL* wow64);

// The detour through void* is how a looked-up address becomes a typed pointer.
template <typename Function> Function Lookup(HMODULE module, const char* name) noexcept
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

bool RunsUnderWow64() noexcept
{
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel)
        return false;
    // The newer question also tells apart a program that an ARM64 system emulates, which
    // is no WOW64 process and sees the system's own views.
    if (const auto isWow64Process2 = Lookup<TIsWow64Process2>(kernel, "IsWow64Process2")) {
        USHORT processMachine = IMAGE_FILE_MACHINE_UNKNOWN;
        USHORT nativeMachine = IMAGE_FILE_MACHINE_UNKNOWN;
        if (isWow64Process2(::GetCurrentProcess(), &processMachine, &nativeMachine))
            return processMachine != IMAGE_FILE_MACHINE_UNKNOWN;
    }
    if (const auto isWow64Process = Lookup<TIsWow64Process>(kernel, "IsWow64Process")) {
        BOOL wow64 = FALSE;
        if (isWow64Process(::GetCurrentProcess(), &wow64))
            return wow64 != FALSE;
    }
    return false;
}
