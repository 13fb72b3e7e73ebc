#pragma once
// The Win32 names of the rights that the access check answers one by one, per kind of item:
// the first bits of a mask bear other names on a folder than on a file, and others again on a
// key. Data only, so that every view names a right alike.
#include <windows.h>

#include "security/AceText.h"
#include "security/EffectiveAccess.h"

#include <span>
#include <string>

// The rights of the kind (KindRights), one bit each, lowest first, with the name that the
// Windows headers give that right on that kind of item.
std::span<const TBitName> KindRightNames(TObjectKind kind) noexcept;

// The name of one right of the kind; empty for a bit, or a set of bits, that is not one of its
// rights.
std::wstring RightName(TObjectKind kind, DWORD right);
