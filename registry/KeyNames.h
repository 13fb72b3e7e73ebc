#pragma once
// How a key's name is written wherever a person reads or types it: a key name may hold any
// character but "\", a NUL included, which no text shows. A NUL is written "`0" and a
// backtick "``", every other character as itself, so that every name reads back as itself
// and a name that holds "`0" is never taken for one that holds a NUL. A path written so
// stays a path: "\" is never escaped.
#include <string>
#include <string_view>

// The name (or path) as shown.
std::wstring ShownKeyName(std::wstring_view name);

// The name (or path) that shown writes; raises Exception, saying why, for a backtick that
// is followed by neither "0" nor "`".
std::wstring KeyNameOfShown(std::wstring_view shown);
