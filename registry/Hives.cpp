#include "registry/Hives.h"

#include "common/Names.h"
#include "registry/KeyNames.h"

namespace {

const THive HiveTable[] = {
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"HKLM", true},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"HKCU", true},
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", L"HKCR", true},
    {HKEY_USERS, L"HKEY_USERS", L"HKU", true},
    {HKEY_PERFORMANCE_DATA, L"HKEY_PERFORMANCE_DATA", L"HKPD", false},
    {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG", L"HKCC", false},
    {HKEY_DYN_DATA, L"HKEY_DYN_DATA", L"HKDD", false},
};

} // namespace

std::span<const THive> Hives() noexcept
{
    return HiveTable;
}

std::wstring HiveAbbreviation(HKEY hive)
{
    for (const THive& h : HiveTable)
        if (h.Key == hive)
            return h.Abbreviation;
    return L"HK??";
}

HKEY HiveOfCaption(const std::wstring& caption) noexcept
{
    for (const THive& h : HiveTable)
        if (h.InTree && caption == h.Name)
            return h.Key;
    return nullptr;
}

HKEY HiveOfName(std::wstring_view name) noexcept
{
    for (const THive& h : HiveTable)
        if (SameName(name, h.Name) || SameName(name, h.Abbreviation))
            return h.Key;
    return nullptr;
}

std::wstring KeyFullName(HKEY hive, std::wstring keyPath)
{
    if (keyPath.empty() || keyPath.back() != L'\\')
        keyPath += L'\\';
    return HiveAbbreviation(hive) + ShownKeyName(keyPath);
}

std::optional<TKeyItem> KeyOfName(std::wstring_view text)
{
    const size_t cut = text.find(L'\\');
    const HKEY hive = HiveOfName(text.substr(0, cut));
    if (!hive)
        return std::nullopt;
    if (cut == std::wstring_view::npos)
        return TKeyItem{hive, L"\\"};
    // The whole text is read back, so that a refusal names it as given: no hive's name holds a
    // backtick.
    return TKeyItem{hive, KeyNameOfShown(text).substr(cut)};
}
