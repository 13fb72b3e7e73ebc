// The rights of each kind of item by their Win32 names, the rights that write, and the
// privileges' names.
#include "security/AccessRights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AccessRights, EachRightIsNamedForItsKind)
{
    const struct {
        TObjectKind kind;
        DWORD right;
        const wchar_t* name;
    } cases[] = {
        {TObjectKind::File, FILE_READ_DATA, L"FILE_READ_DATA"},
        {TObjectKind::Folder, FILE_LIST_DIRECTORY, L"FILE_LIST_DIRECTORY"},
        {TObjectKind::Key, KEY_QUERY_VALUE, L"KEY_QUERY_VALUE"},
        {TObjectKind::File, FILE_WRITE_DATA, L"FILE_WRITE_DATA"},
        {TObjectKind::Folder, FILE_ADD_FILE, L"FILE_ADD_FILE"},
        {TObjectKind::Key, KEY_SET_VALUE, L"KEY_SET_VALUE"},
        {TObjectKind::File, FILE_APPEND_DATA, L"FILE_APPEND_DATA"},
        {TObjectKind::Folder, FILE_ADD_SUBDIRECTORY, L"FILE_ADD_SUBDIRECTORY"},
        {TObjectKind::Key, KEY_CREATE_SUB_KEY, L"KEY_CREATE_SUB_KEY"},
        {TObjectKind::File, FILE_EXECUTE, L"FILE_EXECUTE"},
        {TObjectKind::Folder, FILE_TRAVERSE, L"FILE_TRAVERSE"},
        {TObjectKind::Key, KEY_CREATE_LINK, L"KEY_CREATE_LINK"},
        {TObjectKind::Folder, FILE_DELETE_CHILD, L"FILE_DELETE_CHILD"},
        {TObjectKind::Key, 0x40, L"0x00000040"},
        {TObjectKind::File, FILE_WRITE_ATTRIBUTES, L"FILE_WRITE_ATTRIBUTES"},
        {TObjectKind::Key, 0x100, L"0x00000100"},
        {TObjectKind::File, 0x200, L"0x00000200"},
        {TObjectKind::Key, DELETE, L"DELETE"},
        {TObjectKind::Folder, WRITE_DAC, L"WRITE_DAC"},
        {TObjectKind::File, SYNCHRONIZE, L"SYNCHRONIZE"},
        {TObjectKind::Key, ACCESS_SYSTEM_SECURITY, L"ACCESS_SYSTEM_SECURITY"},
        {TObjectKind::File, GENERIC_ALL, L"0x10000000"},
        {TObjectKind::File, 0, L"0x00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " 0x" << std::hex << c.right);
        EXPECT_EQ(RightName(c.kind, c.right), c.name);
    }
    // Every right an answer gives has a name.
    for (TObjectKind kind : {TObjectKind::File, TObjectKind::Folder, TObjectKind::Key}) {
        const std::vector<std::wstring> names = RightNames(kind, KindRights(kind));
        EXPECT_EQ(names.size(), kind == TObjectKind::Key ? 10u : 14u);
        for (const std::wstring& name : names)
            EXPECT_FALSE(name.starts_with(L"0x")) << testing::PrintToString(name);
    }
    EXPECT_EQ(RightNames(TObjectKind::Folder, FILE_LIST_DIRECTORY | DELETE | 0x400),
              (std::vector<std::wstring>{L"FILE_LIST_DIRECTORY", L"0x00000400", L"DELETE"}));
    EXPECT_TRUE(RightNames(TObjectKind::Key, 0).empty());
}

TEST(AccessRights, TheRightsThatWrite)
{
    const DWORD fileWrites[] = {FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_ATTRIBUTES,
                                FILE_WRITE_EA,   DELETE,           FILE_DELETE_CHILD,
                                WRITE_DAC,       WRITE_OWNER};
    const DWORD keyWrites[] = {KEY_SET_VALUE, KEY_CREATE_SUB_KEY, DELETE, WRITE_DAC, WRITE_OWNER};
    for (TObjectKind kind : {TObjectKind::File, TObjectKind::Folder, TObjectKind::Key}) {
        SCOPED_TRACE(int(kind));
        DWORD expected = 0;
        if (kind == TObjectKind::Key)
            for (DWORD right : keyWrites)
                expected |= right;
        else
            for (DWORD right : fileWrites)
                expected |= right;
        EXPECT_EQ(WriteRights(kind), expected);
        // Reading, running and waiting never write.
        const GENERIC_MAPPING& mapping = KindMapping(kind);
        EXPECT_EQ(
            WriteRights(kind) & (mapping.GenericRead | mapping.GenericExecute) & ~READ_CONTROL, 0u);
        EXPECT_EQ(WriteRights(kind) & (READ_CONTROL | SYNCHRONIZE), 0u);
    }
}

TEST(AccessRights, EachPrivilegeIsNamedAsTheSystemKnowsIt)
{
    const wchar_t* const names[] = {L"SeTakeOwnershipPrivilege", L"SeSecurityPrivilege",
                                    L"SeBackupPrivilege", L"SeRestorePrivilege"};
    ASSERT_EQ(std::size(RequesterPrivileges), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(PrivilegeWord(RequesterPrivileges[i]), names[i]);
        LUID luid{};
        EXPECT_TRUE(::LookupPrivilegeValueW(nullptr, PrivilegeWord(RequesterPrivileges[i]), &luid));
    }
}

} // namespace
