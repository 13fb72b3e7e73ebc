// The screen's density, through the system's newer functions where it has them.
#include "toolkit/Dpi.h"

namespace {

// A function of user32 that an older system lacks: nullptr there.
template <class Function> Function User32Function(const char* name) noexcept
{
    static const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    // The detour through void* is how a looked-up address becomes a typed pointer.
    return user32
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name)))
               : nullptr;
}

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TGetDpiForSystem = UINT(WINAPI*)();
using TGetSystemMetricsForDpi = int(WINAPI*)(int, UINT);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using TEnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);

UINT ScreenDpi() noexcept
{
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

} // namespace

int ScaleForDpi(int value, UINT dpi) noexcept
{
    return RescaleForDpi(value, dpi, DesignDpi);
}

int RescaleForDpi(int value, UINT to, UINT from) noexcept
{
    return to == from ? value : ::MulDiv(value, static_cast<int>(to), static_cast<int>(from));
}

UINT SystemDpi() noexcept
{
    // Fixed for the process's life: the system changes it only at the next sign-in.
    static const UINT dpi = [] {
        static const auto getDpiForSystem = User32Function<TGetDpiForSystem>("GetDpiForSystem");
        const UINT system = getDpiForSystem ? getDpiForSystem() : 0;
        return system ? system : ScreenDpi();
    }();
    return dpi;
}

UINT WindowDpi(HWND window) noexcept
{
    static const auto getDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
    const UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    return dpi ? dpi : SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) noexcept
{
    static const auto getSystemMetricsForDpi =
        User32Function<TGetSystemMetricsForDpi>("GetSystemMetricsForDpi");
    if (getSystemMetricsForDpi)
        return getSystemMetricsForDpi(index, dpi);
    // Older systems give the metrics at the system's density.
    return RescaleForDpi(::GetSystemMetrics(index), dpi, SystemDpi());
}

void AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, UINT dpi) noexcept
{
    static const auto adjustForDpi =
        User32Function<TAdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, dpi))
        ::AdjustWindowRectEx(&r, style, FALSE, exStyle); // the frame at the system's density
}

void EnableNonClientScaling(HWND window) noexcept
{
    static const auto enable =
        User32Function<TEnableNonClientDpiScaling>("EnableNonClientDpiScaling");
    if (enable)
        enable(window);
}
