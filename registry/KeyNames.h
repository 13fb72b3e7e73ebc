#pragma once
// How a key's name is written wherever a person reads or types it: a key name may hold any
// character but "\", a NUL included, which no text shows. A NUL is written "`0", a backtick
// "``" and a control character U+0001 to U+001F "`u" and its four upper-case hexadecimal
// digits ("`u0009" for a tab, which would otherwise split a line into columns, "`u000A" for a
// line break), every other character as itself, so that every name reads back as itself, on
// one line, and a name that holds "`0" is never taken for one that holds a NUL. A path
// written so stays a path: "\" is never escaped.
#include <string>
#include <string_view>

// The name (or path) as shown.
std::wstring ShownKeyName(std::wstring_view name);

// The name as text that must also survive UTF-8 (the console's text and CSV): as shown, and
// a lone surrogate, which a Windows name may hold but no UTF-8 text can carry, as "`u" and
// its four upper-case hexadecimal digits too ("`uDC00").
std::wstring WrittenName(std::wstring_view name);

// The name (or path) that shown or written writes; raises Exception, saying why, for a
// backtick that is followed by neither "0", "`" nor "u" and the four hexadecimal digits (of
// either case) of a control character (0001 to 001F) or a surrogate (D800 to DFFF): a
// character that has a shorter form or none ("`u0000", "`u0041") is refused, so that each
// name has one spelling.
std::wstring KeyNameOfShown(std::wstring_view shown);
