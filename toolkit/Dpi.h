#pragma once
// The screen's density as the window layer sees it. The layer's sizes are given for 96 dots
// per inch (a screen at 100 %) and scaled to the density of the window they show in. The
// functions that know a window's own density came after Windows 7: they are looked up when
// the program runs, and the screen's density answers where the system has none of them.
#include <windows.h>

inline constexpr UINT DesignDpi = 96;

// A size given at 96 DPI, at dpi (rounded to the nearest pixel).
int ScaleForDpi(int value, UINT dpi) noexcept;
// A size at the density from, at the density to (rounded to the nearest pixel).
int RescaleForDpi(int value, UINT to, UINT from) noexcept;

// The density that the system gives every window of a program aware of the system's
// density: the screen's when the program started.
UINT SystemDpi() noexcept;
// The window's own density (per monitor on Windows 10 1607 on), else SystemDpi.
UINT WindowDpi(HWND window) noexcept;
// A system metric (an icon's size) at dpi.
int SystemMetricForDpi(int index, UINT dpi) noexcept;
// The window's outer rectangle around the client rectangle r, for a frame drawn at dpi.
void AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, UINT dpi) noexcept;
// Lets the system scale the caption and frame of a top-level window when its density
// changes, where it would not already (per monitor, first version); for WM_NCCREATE.
void EnableNonClientScaling(HWND window) noexcept;
