// The names of the rights of each kind of item: one per right that the access check answers,
// as the Windows headers name it on that kind.
#include "security/RightNames.h"

#include <gtest/gtest.h>

namespace {

TEST(KindRightNames, NameEachRightThatTheCheckAnswersOnceLowestBitFirst)
{
    for (TObjectKind kind : {TObjectKind::File, TObjectKind::Folder, TObjectKind::Key}) {
        SCOPED_TRACE(static_cast<int>(kind));
        DWORD covered = 0;
        DWORD previous = 0;
        for (const TBitName& name : KindRightNames(kind)) {
            EXPECT_EQ(name.Bits & (name.Bits - 1), 0u) << "one bit: " << name.Bits;
            EXPECT_GT(name.Bits, previous) << "lowest first";
            EXPECT_NE(std::wstring(name.Name), L"");
            covered |= name.Bits;
            previous = name.Bits;
        }
        EXPECT_EQ(covered, KindRights(kind));
        // The evaluator answers the same rights in the same order: a view pairs them by rank.
        TAccessQuery query;
        query.Kind = kind;
        query.Dacl = {false, L"not read"};
        const TEffectiveAccess answer = EvaluateAccess(query, TRequester{});
        ASSERT_EQ(answer.Rights.size(), KindRightNames(kind).size());
        for (size_t i = 0; i < answer.Rights.size(); ++i)
            EXPECT_EQ(answer.Rights[i].Right, KindRightNames(kind)[i].Bits);
    }
}

TEST(RightName, IsTheHeadersNameOfTheRightOnThatKind)
{
    const struct {
        TObjectKind Kind;
        DWORD Right;
        const wchar_t* Name;
    } cases[] = {
        {TObjectKind::File, 0x1, L"FILE_READ_DATA"},
        {TObjectKind::Folder, 0x1, L"FILE_LIST_DIRECTORY"},
        {TObjectKind::Key, 0x1, L"KEY_QUERY_VALUE"},
        {TObjectKind::File, 0x2, L"FILE_WRITE_DATA"},
        {TObjectKind::Folder, 0x2, L"FILE_ADD_FILE"},
        {TObjectKind::Key, 0x2, L"KEY_SET_VALUE"},
        {TObjectKind::Folder, 0x4, L"FILE_ADD_SUBDIRECTORY"},
        {TObjectKind::File, 0x20, L"FILE_EXECUTE"},
        {TObjectKind::Folder, 0x20, L"FILE_TRAVERSE"},
        {TObjectKind::Key, 0x20, L"KEY_CREATE_LINK"},
        {TObjectKind::Folder, 0x40, L"FILE_DELETE_CHILD"},
        {TObjectKind::File, 0x100, L"FILE_WRITE_ATTRIBUTES"},
        {TObjectKind::Key, DELETE, L"DELETE"},
        {TObjectKind::File, WRITE_OWNER, L"WRITE_OWNER"},
        {TObjectKind::File, SYNCHRONIZE, L"SYNCHRONIZE"},
        // Not rights of the kind: no name.
        {TObjectKind::Key, 0x40, L""},
        {TObjectKind::Key, SYNCHRONIZE, L""},
        {TObjectKind::File, ACCESS_SYSTEM_SECURITY, L""},
        {TObjectKind::File, GENERIC_READ, L""},
        {TObjectKind::File, 0x3, L""},
        {TObjectKind::File, 0, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RightName(c.Kind, c.Right), c.Name)
            << static_cast<int>(c.Kind) << " 0x" << std::hex << c.Right;
}

} // namespace
