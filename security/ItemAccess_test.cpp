// The parent folder of a path, and its delete-child answer for a requester, through which the
// file system grants delete.
#include "security/ItemAccess.h"

#include "testsupport/AceBytes.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using testsupport::Answer;
using testsupport::FakeDescriptorReader;
using testsupport::SidBytes;

TEST(ItemAccess, TheParentFolderOfAPath)
{
    const struct {
        std::wstring path;
        std::optional<std::wstring> parent;
    } cases[] = {
        {L"C:\\Data\\x", L"C:\\Data"},
        {L"C:\\Data\\x\\", L"C:\\Data"},
        {L"C:\\Data", L"C:\\"},
        {L"C:\\\\Data", L"C:\\"},
        {L"C:\\", std::nullopt},
        {L"C:", std::nullopt},
        {L"\\\\server\\share\\x\\y", L"\\\\server\\share\\x"},
        {L"\\\\server\\share\\x", L"\\\\server\\share"},
        {L"\\\\server\\share", std::nullopt},
        {L"\\\\server\\share\\", std::nullopt},
        {L"\\\\server", std::nullopt},
        {L"relative", std::nullopt},
        {L"", std::nullopt},
        {L"\\", std::nullopt},
        {L"C:\\foo.\\bar ", L"C:\\foo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(ParentFolder(c.path), c.parent);
    }
}

TEST(ItemAccess, TheParentsDeleteChildAnswer)
{
    testsupport::ScratchFolder scratch(L"itemaccess");
    ASSERT_TRUE(scratch.Created());
    TRequester requester;
    requester.User = {SidBytes(L"S-1-5-21-1-2-3-1001"), 0};
    requester.Groups = {{SidBytes(L"S-1-1-0"), SE_GROUP_ENABLED}};
    const Answer holders = Answer::Sddl(L"O:BAG:SY");
    const struct {
        const char* name;
        Answer dacl;
        const wchar_t* label;
        int grants;
        std::wstring reason;
    } cases[] = {
        {"granted", Answer::Sddl(L"D:(A;;0x40;;;WD)"), L"S:", 1, L""},
        {"denied", Answer::Sddl(L"D:(D;;0x40;;;WD)(A;;FA;;;WD)"), L"S:", 0, L""},
        {"no entry", Answer::Sddl(L"D:(A;;FR;;;WD)"), L"S:", 0, L""},
        {"refused by the parent's label", Answer::Sddl(L"D:(A;;FA;;;WD)"), L"S:(ML;;NW;;;HI)", 0,
         L""},
        {"DACL unread", Answer::Error(ERROR_ACCESS_DENIED), L"S:", -1,
         L"dossier parent : " + SystemErrorText(ERROR_ACCESS_DENIED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDescriptorReader reader({{HolderParts, holders},
                                     {DACL_SECURITY_INFORMATION, c.dacl},
                                     {LABEL_SECURITY_INFORMATION, Answer::Sddl(c.label)}});
        TDescriptorParts parent;
        reader.ReadPath(scratch.Path(), AccessParts, parent);
        const TParentAnswer answer = ParentDeleteChild(parent, requester);
        EXPECT_EQ(answer.Grants, c.grants);
        EXPECT_EQ(answer.Reason, c.reason);
    }
    // A condition the evaluator does not weigh leaves it undecided, with a reason.
    FakeDescriptorReader reader(
        {{HolderParts, holders},
         {DACL_SECURITY_INFORMATION,
          Answer(testsupport::DescriptorOf(testsupport::AclOf({testsupport::RawAce(
              ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_DELETE_CHILD, L"S-1-1-0")})))}});
    TDescriptorParts parent;
    reader.ReadPath(scratch.Path(), AccessParts, parent);
    const TParentAnswer answer = ParentDeleteChild(parent, requester);
    EXPECT_EQ(answer.Grants, -1);
    EXPECT_FALSE(answer.Reason.empty());
    EXPECT_EQ(UnreadParent(L"why").Grants, -1);
    EXPECT_EQ(UnreadParent(L"why").Reason, L"dossier parent : why");
}

} // namespace
