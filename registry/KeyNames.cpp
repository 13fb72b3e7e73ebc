#include "registry/KeyNames.h"

#include "common/SysError.h"

#include <optional>

namespace {

constexpr wchar_t Backtick = L'`';
constexpr wchar_t CodeMark = L'u';
constexpr size_t CodeDigits = 4;

// The characters that take the "`u" form: the control characters but NUL, which would split a
// line into columns or lines, and (written for UTF-8 only) the surrogates.
bool IsEscapedControl(wchar_t c) noexcept
{
    return c >= 0x01 && c <= 0x1F;
}

bool IsSurrogate(wchar_t c) noexcept
{
    return IS_HIGH_SURROGATE(c) || IS_LOW_SURROGATE(c);
}

void AppendCode(std::wstring& text, wchar_t c)
{
    static constexpr wchar_t Digits[] = L"0123456789ABCDEF";
    text += Backtick;
    text += CodeMark;
    for (int shift = 12; shift >= 0; shift -= 4)
        text += Digits[(c >> shift) & 0xF];
}

// The character that "`uXXXX" at escape names; none for anything else.
std::optional<wchar_t> EscapedCode(std::wstring_view shown, size_t escape)
{
    if (shown.size() - escape < 2 + CodeDigits || shown[escape + 1] != CodeMark)
        return std::nullopt;
    unsigned value = 0;
    for (size_t i = 0; i < CodeDigits; ++i) {
        const wchar_t digit = shown[escape + 2 + i];
        value *= 16;
        if (digit >= L'0' && digit <= L'9')
            value += digit - L'0';
        else if (digit >= L'A' && digit <= L'F')
            value += digit - L'A' + 10;
        else if (digit >= L'a' && digit <= L'f')
            value += digit - L'a' + 10;
        else
            return std::nullopt;
    }
    const auto c = static_cast<wchar_t>(value);
    return IsEscapedControl(c) || IsSurrogate(c) ? std::optional<wchar_t>(c) : std::nullopt;
}

// The name as shown, a lone surrogate written in the "`u" form when asked.
std::wstring Notation(std::wstring_view name, bool loneSurrogates)
{
    std::wstring written;
    written.reserve(name.size());
    for (size_t at = 0; at < name.size(); ++at) {
        const wchar_t c = name[at];
        if (c == L'\0') {
            written += L"`0";
        }
        else if (c == Backtick) {
            written += L"``";
        }
        else if (IsEscapedControl(c)) {
            AppendCode(written, c);
        }
        else if (IS_HIGH_SURROGATE(c) && at + 1 < name.size() && IS_LOW_SURROGATE(name[at + 1])) {
            written += c;
            written += name[++at];
        }
        else if (loneSurrogates && IsSurrogate(c)) {
            AppendCode(written, c);
        }
        else {
            written += c;
        }
    }
    return written;
}

} // namespace

std::wstring ShownKeyName(std::wstring_view name)
{
    return Notation(name, false);
}

std::wstring WrittenName(std::wstring_view name)
{
    return Notation(name, true);
}

std::wstring KeyNameOfShown(std::wstring_view shown)
{
    std::wstring name;
    name.reserve(shown.size());
    for (size_t at = 0; at < shown.size(); ++at) {
        if (shown[at] != Backtick) {
            name += shown[at];
            continue;
        }
        if (const std::optional<wchar_t> code = EscapedCode(shown, at)) {
            name += *code;
            at += 1 + CodeDigits;
            continue;
        }
        const wchar_t next = at + 1 < shown.size() ? shown[at + 1] : L'\0';
        if (next != L'0' && next != Backtick)
            throw Exception(L"Nom de cl\u00e9 incorrect \u00ab " + std::wstring(shown) +
                            L" \u00bb : apr\u00e8s \u00ab ` \u00bb (position " +
                            std::to_wstring(at + 1) +
                            L"), seuls \u00ab 0 \u00bb (caract\u00e8re nul), \u00ab ` \u00bb "
                            L"et \u00ab u \u00bb suivi des 4 chiffres hexad\u00e9cimaux d'un "
                            L"caract\u00e8re de contr\u00f4le (0001 \u00e0 001F) ou d'une "
                            L"demi-paire UTF-16 (D800 \u00e0 DFFF) sont admis ; un accent grave "
                            L"s'\u00e9crit \u00ab `` \u00bb");
        name += next == L'0' ? L'\0' : Backtick;
        ++at;
    }
    return name;
}
