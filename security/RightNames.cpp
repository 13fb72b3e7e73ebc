#include "security/RightNames.h"

namespace {

// Standard rights bear the same name on every kind; a key has no SYNCHRONIZE among its rights.
constexpr TBitName FileRights[] = {
    {FILE_READ_DATA, L"FILE_READ_DATA"},
    {FILE_WRITE_DATA, L"FILE_WRITE_DATA"},
    {FILE_APPEND_DATA, L"FILE_APPEND_DATA"},
    {FILE_READ_EA, L"FILE_READ_EA"},
    {FILE_WRITE_EA, L"FILE_WRITE_EA"},
    {FILE_EXECUTE, L"FILE_EXECUTE"},
    {FILE_DELETE_CHILD, L"FILE_DELETE_CHILD"},
    {FILE_READ_ATTRIBUTES, L"FILE_READ_ATTRIBUTES"},
    {FILE_WRITE_ATTRIBUTES, L"FILE_WRITE_ATTRIBUTES"},
    {DELETE, L"DELETE"},
    {READ_CONTROL, L"READ_CONTROL"},
    {WRITE_DAC, L"WRITE_DAC"},
    {WRITE_OWNER, L"WRITE_OWNER"},
    {SYNCHRONIZE, L"SYNCHRONIZE"},
};

constexpr TBitName FolderRights[] = {
    {FILE_LIST_DIRECTORY, L"FILE_LIST_DIRECTORY"},
    {FILE_ADD_FILE, L"FILE_ADD_FILE"},
    {FILE_ADD_SUBDIRECTORY, L"FILE_ADD_SUBDIRECTORY"},
    {FILE_READ_EA, L"FILE_READ_EA"},
    {FILE_WRITE_EA, L"FILE_WRITE_EA"},
    {FILE_TRAVERSE, L"FILE_TRAVERSE"},
    {FILE_DELETE_CHILD, L"FILE_DELETE_CHILD"},
    {FILE_READ_ATTRIBUTES, L"FILE_READ_ATTRIBUTES"},
    {FILE_WRITE_ATTRIBUTES, L"FILE_WRITE_ATTRIBUTES"},
    {DELETE, L"DELETE"},
    {READ_CONTROL, L"READ_CONTROL"},
    {WRITE_DAC, L"WRITE_DAC"},
    {WRITE_OWNER, L"WRITE_OWNER"},
    {SYNCHRONIZE, L"SYNCHRONIZE"},
};

constexpr TBitName KeyRights[] = {
    {KEY_QUERY_VALUE, L"KEY_QUERY_VALUE"},
    {KEY_SET_VALUE, L"KEY_SET_VALUE"},
    {KEY_CREATE_SUB_KEY, L"KEY_CREATE_SUB_KEY"},
    {KEY_ENUMERATE_SUB_KEYS, L"KEY_ENUMERATE_SUB_KEYS"},
    {KEY_NOTIFY, L"KEY_NOTIFY"},
    {KEY_CREATE_LINK, L"KEY_CREATE_LINK"},
    {DELETE, L"DELETE"},
    {READ_CONTROL, L"READ_CONTROL"},
    {WRITE_DAC, L"WRITE_DAC"},
    {WRITE_OWNER, L"WRITE_OWNER"},
};

} // namespace

std::span<const TBitName> KindRightNames(TObjectKind kind) noexcept
{
    switch (kind) {
    case TObjectKind::Folder:
        return FolderRights;
    case TObjectKind::Key:
        return KeyRights;
    default:
        return FileRights;
    }
}

std::wstring RightName(TObjectKind kind, DWORD right)
{
    for (const TBitName& name : KindRightNames(kind))
        if (name.Bits == right)
            return name.Name;
    return {};
}
