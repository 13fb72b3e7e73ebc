#pragma once
// Which subfolders the walker enters.
#include <windows.h>

// Whether a recursive walk enters a subfolder that the search met, from its attributes and
// the reparse tag that the search reports with them (dwReserved0). A link that names another
// place (a junction, a symbolic link, a mount point: a name surrogate) is not entered, nor is
// a reparse point whose tag is not reported (Wine's Unix links): entering it could lead back
// to an ancestor for ever. Any other reparse point, such as a cloud-file placeholder or a
// deduplicated folder, is a plain folder to the user and is entered.
inline bool EntersFolder(DWORD attributes, DWORD reparseTag) noexcept
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    return reparseTag != 0 && !IsReparseTagNameSurrogate(reparseTag);
}
