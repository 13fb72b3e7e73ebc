#pragma once
// Owners of the window-layer's handle kinds, from the project's one owner template.
#include <windows.h>
#include <commctrl.h>

#include "common/Owned.h"

namespace owned {

inline void DestroyWindowHandle(HWND h) noexcept
{
    ::DestroyWindow(h);
}
inline void DeleteGdiObject(HGDIOBJ h) noexcept
{
    ::DeleteObject(h);
}
inline void DestroyIconHandle(HICON h) noexcept
{
    ::DestroyIcon(h);
}
inline void DestroyImageList(HIMAGELIST h) noexcept
{
    ::ImageList_Destroy(h);
}
inline void DestroyMenuHandle(HMENU h) noexcept
{
    ::DestroyMenu(h);
}
inline void FreeGlobal(HGLOBAL h) noexcept
{
    ::GlobalFree(h);
}

} // namespace owned

using unique_hwnd = owned::Unique<owned::NullTraits<HWND, owned::DestroyWindowHandle>>;
using unique_hfont = owned::Unique<owned::NullTraits<HFONT, owned::DeleteGdiObject>>;
using unique_hbrush = owned::Unique<owned::NullTraits<HBRUSH, owned::DeleteGdiObject>>;
using unique_hicon = owned::Unique<owned::NullTraits<HICON, owned::DestroyIconHandle>>;
using unique_himagelist = owned::Unique<owned::NullTraits<HIMAGELIST, owned::DestroyImageList>>;
using unique_hmenu = owned::Unique<owned::NullTraits<HMENU, owned::DestroyMenuHandle>>;
using unique_hglobal =
    owned::Unique<owned::NullTraits<HGLOBAL, owned::FreeGlobal>>; // GMEM_MOVEABLE
