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

// The name as text that must also survive UTF-8 (the console's text and CSV): as shown, and
// a lone surrogate, which a Windows name may hold but no UTF-8 text can carry, as "`u" and
// its four upper-case hexadecimal digits ("`uDC00").
std::wstring WrittenName(std::wstring_view name);

// The name (or path) that shown or written writes; raises Exception, saying why, for a
// backtick that is followed by neither "0", "`" nor "u" and the four hexadecimal digits of a
// surrogate (D800 to DFFF).
std::wstring KeyNameOfShown(std::wstring_view shown);
