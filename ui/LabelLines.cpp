#include "ui/LabelLines.h"

#include <iterator>

namespace {

const THive HiveTable[] = {
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"HKLM"},
    {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"HKCU"},
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", L"HKCR"},
    {HKEY_USERS, L"HKEY_USERS", L"HKU"},
    {HKEY_PERFORMANCE_DATA, L"", L"HKPD"},
    {HKEY_CURRENT_CONFIG, L"", L"HKCC"},
    {HKEY_DYN_DATA, L"", L"HKDD"},
};

// Label entries travel in the SACL; the readers know the part by this value.
constexpr BYTE PartLabel = LABEL_SECURITY_INFORMATION;

// The line of the item the reader has just read, if its label part holds an entry; the item's
// name is made only then, since most items have none.
template <typename Name>
std::optional<std::wstring> LineOf(TACLSpec& reader, Name name, TAccountNames& names)
{
    if (reader.Count() == 0)
        return std::nullopt;
    return name() + L";" + names.Of(reader.GetEntry(0));
}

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
        if (*h.Caption != L'\0' && caption == h.Caption)
            return h.Key;
    return nullptr;
}

std::wstring KeyFullName(HKEY hive, std::wstring keyPath)
{
    if (keyPath.empty() || keyPath.back() != L'\\')
        keyPath += L'\\';
    return HiveAbbreviation(hive) + keyPath;
}

std::wstring FolderScanMask(const std::wstring& path)
{
    return path + L"\\*.*";
}

std::optional<std::wstring> FolderLabelLine(TFileACLSpec& reader, const std::wstring& path,
                                            TAccountNames& names)
{
    SetSecurityInfo(reader, PartLabel);
    reader.LoadFromFile(path);
    return LineOf(
        reader, [&] { return path; }, names);
}

std::optional<std::wstring> KeyLabelLine(TRegACLSpec& reader, HKEY key, HKEY hive,
                                         const std::wstring& keyPath, TAccountNames& names)
{
    SetSecurityInfo(reader, PartLabel);
    reader.LoadFromKey(key);
    return LineOf(
        reader, [&] { return KeyFullName(hive, keyPath); }, names);
}
