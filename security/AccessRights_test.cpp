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
        TItemKind kind;
        DWORD right;
        const wchar_t* name;
    } cases[] = {
        {TItemKind::File, FILE_READ_DATA, L"FILE_READ_DATA"},
        {TItemKind::Folder, FILE_LIST_DIRECTORY, L"FILE_LIST_DIRECTORY"},
        {TItemKind::Key, KEY_QUERY_VALUE, L"KEY_QUERY_VALUE"},
        {TItemKind::File, FILE_WRITE_DATA, L"FILE_WRITE_DATA"},
        {TItemKind::Folder, FILE_ADD_FILE, L"FILE_ADD_FILE"},
        {TItemKind::Key, KEY_SET_VALUE, L"KEY_SET_VALUE"},
        {TItemKind::File, FILE_APPEND_DATA, L"FILE_APPEND_DATA"},
        {TItemKind::Folder, FILE_ADD_SUBDIRECTORY, L"FILE_ADD_SUBDIRECTORY"},
        {TItemKind::Key, KEY_CREATE_SUB_KEY, L"KEY_CREATE_SUB_KEY"},
        {TItemKind::File, FILE_EXECUTE, L"FILE_EXECUTE"},
        {TItemKind::Folder, FILE_TRAVERSE, L"FILE_TRAVERSE"},
        {TItemKind::Key, KEY_CREATE_LINK, L"KEY_CREATE_LINK"},
        {TItemKind::Folder, FILE_DELETE_CHILD, L"FILE_DELETE_CHILD"},
        {TItemKind::Key, 0x40, L"0x00000040"},
        {TItemKind::File, FILE_WRITE_ATTRIBUTES, L"FILE_WRITE_ATTRIBUTES"},
        {TItemKind::Key, 0x100, L"0x00000100"},
        {TItemKind::File, 0x200, L"0x00000200"},
        {TItemKind::Key, DELETE, L"DELETE"},
        {TItemKind::Folder, WRITE_DAC, L"WRITE_DAC"},
        {TItemKind::File, SYNCHRONIZE, L"SYNCHRONIZE"},
        {TItemKind::Key, ACCESS_SYSTEM_SECURITY, L"ACCESS_SYSTEM_SECURITY"},
        {TItemKind::File, GENERIC_ALL, L"0x10000000"},
        {TItemKind::File, 0, L"0x00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " 0x" << std::hex << c.right);
        EXPECT_EQ(RightName(c.kind, c.right), c.name);
    }
    // Every right an answer gives has a name.
    for (TItemKind kind : {TItemKind::File, TItemKind::Folder, TItemKind::Key}) {
        const std::vector<std::wstring> names = RightNames(kind, KindRights(kind));
        EXPECT_EQ(names.size(), kind == TItemKind::Key ? 10u : 14u);
        for (const std::wstring& name : names)
            EXPECT_FALSE(name.starts_with(L"0x")) << testing::PrintToString(name);
    }
    EXPECT_EQ(RightNames(TItemKind::Folder, FILE_LIST_DIRECTORY | DELETE | 0x400),
              (std::vector<std::wstring>{L"FILE_LIST_DIRECTORY", L"0x00000400", L"DELETE"}));
    EXPECT_TRUE(RightNames(TItemKind::Key, 0).empty());
}

TEST(AccessRights, TheRightsThatWrite)
{
    const DWORD fileWrites[] = {FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_ATTRIBUTES,
                                FILE_WRITE_EA,   DELETE,           FILE_DELETE_CHILD,
                                WRITE_DAC,       WRITE_OWNER};
    const DWORD keyWrites[] = {KEY_SET_VALUE, KEY_CREATE_SUB_KEY, DELETE, WRITE_DAC, WRITE_OWNER};
    for (TItemKind kind : {TItemKind::File, TItemKind::Folder, TItemKind::Key}) {
        SCOPED_TRACE(int(kind));
        DWORD expected = 0;
        if (kind == TItemKind::Key)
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
