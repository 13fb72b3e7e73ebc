#include "registry/KeyNames.h"

#include "common/SysError.h"

namespace {

constexpr wchar_t Backtick = L'`';

} // namespace

std::wstring ShownKeyName(std::wstring_view name)
{
    std::wstring shown;
    shown.reserve(name.size());
    for (const wchar_t c : name) {
        if (c == L'\0')
            shown += L"`0";
        else if (c == Backtick)
            shown += L"``";
        else
            shown += c;
    }
    return shown;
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
        const wchar_t next = at + 1 < shown.size() ? shown[at + 1] : L'\0';
        if (next != L'0' && next != Backtick)
            throw Exception(L"Nom de cl\u00e9 incorrect \u00ab " + std::wstring(shown) +
                            L" \u00bb : apr\u00e8s \u00ab ` \u00bb (position " +
                            std::to_wstring(at + 1) +
                            L"), seuls \u00ab 0 \u00bb (caract\u00e8re nul) et \u00ab ` \u00bb "
                            L"sont admis ; un accent grave s'\u00e9crit \u00ab `` \u00bb");
        name += next == L'0' ? L'\0' : Backtick;
        ++at;
    }
    return name;
}
