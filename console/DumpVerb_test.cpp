// dump run in-process on scratch folders and keys: the order of the items whatever the order
// they were made in, what each record says of each read, the reads an item costs, and what a
// stopped or failed run leaves.
#include "console/DumpDiff.h"
#include "console/DumpReader.h"
#include "console/Run.h"
#include "console/Verbs.h"
#include "console/ConsoleTestSupport.h"
#include "console/RecordParsers.h"

#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/RefusingRegistry.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"
#include "testsupport/SecurityPrivilege.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace console_test;
using testsupport::Answer;
using testsupport::Answers;
using testsupport::FakeAccount;
using testsupport::FakeDescriptorReader;
using testsupport::FakeFileReader;
using testsupport::FakeKeyReader;
using testsupport::ScratchFolder;
using testsupport::ScratchKey;

// Every part a dump reads of an item where the security privilege is held.
constexpr SECURITY_INFORMATION AllParts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                          DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION |
                                          LABEL_SECURITY_INFORMATION;

struct Ran {
    int Status;
    std::wstring Out;
    std::wstring Err;
};

Ran RunWith(const std::vector<std::wstring>& arguments, TFileACLSpec& files, TRegACLSpec& keys,
            TRegistryExt& registry, TRunWatch* watch = nullptr,
            TDescriptorReader* descriptors = nullptr)
{
    FakeAccount lookup;
    lookup.NameEachSid = true;
    TCommandReaders readers{files, keys, registry, lookup, watch, descriptors};
    TStringOut out;
    TStringOut err;
    const int status = RunCommandLine(arguments, readers, out, err);
    return {status, out.Text, err.Text};
}

// The system's readers.
Ran RunSystem(const std::vector<std::wstring>& arguments, TRunWatch* watch = nullptr)
{
    TFileACLSpec files;
    TRegACLSpec keys;
    TRegistryExt registry;
    return RunWith(arguments, files, keys, registry, watch);
}

std::vector<std::wstring> Items(const std::wstring& jsonLines)
{
    std::vector<std::wstring> items;
    for (const JsonObject& record : ParseJsonLines(ToUtf8(jsonLines)))
        items.push_back(record.at(L"item").text + L" " + record.at(L"kind").text);
    return items;
}

// Names made in an order of their own, and the order every dump gives them in: case ignored,
// then the code units (CompareNames).
const std::vector<std::wstring> MadeInThisOrder{L"b",  L"\u00e9t\u00e9", L"Zeta", L"a.b",
                                                L"_u", L"a b",           L"A"};
const std::vector<std::wstring> NameOrder{L"A",    L"a b", L"a.b",          L"b",
                                          L"Zeta", L"_u",  L"\u00e9t\u00e9"};

TEST(DumpCommand, FoldersAndFilesComeInNameOrderWhateverOrderTheyWereMadeIn)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    for (const std::wstring& name : MadeInThisOrder) {
        ASSERT_TRUE(scratch.AddFolder(name));
        ASSERT_TRUE(scratch.AddFile(name + L"\\" + L"z.txt"));
        ASSERT_TRUE(scratch.AddFile(name + L"\\" + L"Y.txt"));
    }
    std::vector<std::wstring> folders{scratch.Path() + L" folder"};
    std::vector<std::wstring> all = folders;
    for (const std::wstring& name : NameOrder) {
        folders.push_back(scratch.PathOf(name) + L" folder");
        all.push_back(scratch.PathOf(name) + L" folder");
        all.push_back(scratch.PathOf(name) + L"\\Y.txt file");
        all.push_back(scratch.PathOf(name) + L"\\z.txt file");
    }
    const Ran plain = RunSystem({L"dump", scratch.Path()});
    EXPECT_EQ(plain.Status, StatusDone) << ToUtf8(plain.Err);
    folders.push_back(scratch.Path() + L" end");
    EXPECT_EQ(Items(plain.Out), folders);
    const Ran withFiles = RunSystem({L"dump", scratch.Path(), L"--files"});
    EXPECT_EQ(withFiles.Status, StatusDone) << ToUtf8(withFiles.Err);
    all.push_back(scratch.Path() + L" end");
    EXPECT_EQ(Items(withFiles.Out), all);
}

TEST(DumpCommand, KeysComeInNameOrderWhateverOrderTheyWereMadeIn)
{
    ScratchKey scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    for (const std::wstring& name : MadeInThisOrder) {
        ASSERT_TRUE(scratch.AddKey(name + L"\\z"));
        ASSERT_TRUE(scratch.AddKey(name + L"\\Y"));
    }
    const std::wstring start = L"HKEY_CURRENT_USER\\" + scratch.Path() + L"\\";
    std::vector<std::wstring> expected{start + L" key"};
    for (const std::wstring& name : NameOrder) {
        expected.push_back(start + name + L"\\ key");
        expected.push_back(start + name + L"\\Y\\ key");
        expected.push_back(start + name + L"\\z\\ key");
    }
    expected.push_back(start + L" end");
    for (const wchar_t* typed : {L"HKCU\\", L"hkey_current_user\\"}) {
        SCOPED_TRACE(ToUtf8(typed));
        const Ran ran = RunSystem({L"dump", typed + scratch.Path()});
        EXPECT_EQ(ran.Status, StatusDone) << ToUtf8(ran.Err);
        std::vector<std::wstring> items = Items(ran.Out);
        // Records name keys by the hive's abbreviation, whatever was typed.
        for (std::wstring& item : items)
            if (item.starts_with(L"HKCU\\"))
                item.replace(0, 4, L"HKEY_CURRENT_USER");
        EXPECT_EQ(items, expected);
    }
}

// The parts an item gives, read through one handle in one call where the reader gives them
// together, part by part where it refuses that call; each part that could not be read is said
// so in the record, never taken for an empty part, and reported with --skipped.
TEST(DumpCommand, EachRecordSaysWhatEachReadGaveAndWhatItDidNot)
{
    testsupport::SecurityPrivilegeState privilege(true);
    if (!privilege.Applied())
        GTEST_SKIP() << "the security privilege cannot be enabled here";
    ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    const std::wstring path = scratch.Path();
    const BYTE holders = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    const SECURITY_INFORMATION all = AllParts;
    const std::wstring denied = SystemErrorText(ERROR_ACCESS_DENIED);
    const struct {
        const char* name;
        Answers parts;
        std::vector<SECURITY_INFORMATION> queries; // the reads the item costs, in order
        std::vector<std::wstring> read;
        std::wstring owner;
        bool protectedDacl;
        size_t labelEntries;
        size_t saclEntries;
        std::vector<std::wstring> unread;
        std::vector<std::wstring> skipped; // what --skipped reports, and why
    } cases[] = {
        {"every part in one read",
         {{holders, Answer::Sddl(L"O:BAG:SY")},
          {DACL_SECURITY_INFORMATION, Answer::Sddl(L"D:PAI(A;OICI;FA;;;SY)")},
          {LABEL_SECURITY_INFORMATION, Answer::Sddl(L"S:(ML;;NW;;;LW)")},
          {SACL_SECURITY_INFORMATION, Answer::Sddl(L"S:(AU;FA;FA;;;WD)")}},
         {all},
         {L"owner", L"group", L"dacl", L"sacl", L"label"},
         L"S-1-5-32-544",
         true,
         1,
         1,
         {},
         {}},
        {"the label and the SACL refused: each part read alone",
         {{holders, Answer::Sddl(L"O:SYG:SY")},
          {DACL_SECURITY_INFORMATION, Answer::Sddl(L"D:(A;;FA;;;SY)")},
          {LABEL_SECURITY_INFORMATION, Answer::Error(ERROR_ACCESS_DENIED)},
          {SACL_SECURITY_INFORMATION, Answer::Error(ERROR_PRIVILEGE_NOT_HELD)}},
         {all, holders, DACL_SECURITY_INFORMATION, SACL_SECURITY_INFORMATION,
          LABEL_SECURITY_INFORMATION},
         {L"owner", L"group", L"dacl"},
         L"S-1-5-18",
         false,
         0,
         0,
         {L"SACL (" + SystemErrorText(ERROR_PRIVILEGE_NOT_HELD) + L")", L"label (" + denied + L")"},
         {L"sacl " + SystemErrorText(ERROR_PRIVILEGE_NOT_HELD), L"label " + denied}},
        {"nothing readable",
         {{holders, Answer::Error(ERROR_ACCESS_DENIED)},
          {DACL_SECURITY_INFORMATION, Answer::Error(ERROR_ACCESS_DENIED)},
          {LABEL_SECURITY_INFORMATION, Answer::Error(ERROR_ACCESS_DENIED)},
          {SACL_SECURITY_INFORMATION, Answer::Error(ERROR_ACCESS_DENIED)}},
         {all, holders, DACL_SECURITY_INFORMATION, SACL_SECURITY_INFORMATION,
          LABEL_SECURITY_INFORMATION},
         {},
         L"",
         false,
         0,
         0,
         {L"propriétaire et groupe (" + denied + L")", L"DACL (" + denied + L")",
          L"SACL (" + denied + L")", L"label (" + denied + L")"},
         {L"owner " + denied, L"dacl " + denied, L"sacl " + denied, L"label " + denied}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDescriptorReader reader;
        reader.Objects[path] = c.parts;
        FakeFileReader files;
        FakeKeyReader keys;
        TRegistryExt registry;
        const Ran ran =
            RunWith({L"dump", path, L"--skipped"}, files, keys, registry, nullptr, &reader);
        EXPECT_EQ(ran.Status, StatusDone);
        EXPECT_EQ(reader.Queries, c.queries);
        // Standard error's records in the dump's format.
        std::vector<std::wstring> skipped;
        for (const JsonObject& record : ParseJsonLines(ToUtf8(ran.Err))) {
            EXPECT_EQ(record.at(L"item").text, path);
            skipped.push_back(record.at(L"what").text + L" " + record.at(L"message").text);
        }
        EXPECT_EQ(skipped, c.skipped);
        const std::vector<JsonObject> records = ParseJsonLines(ToUtf8(ran.Out));
        ASSERT_EQ(records.size(), 2u);
        const JsonObject& item = records[0];
        EXPECT_EQ(item.at(L"read").list, c.read);
        EXPECT_EQ(item.at(L"owner").text, c.owner);
        EXPECT_EQ(item.at(L"daclProtected").truth, c.protectedDacl);
        EXPECT_EQ(item.at(L"label").objects.size(), c.labelEntries);
        EXPECT_EQ(item.at(L"sacl").objects.size(), c.saclEntries);
        EXPECT_EQ(item.at(L"unread").list, c.unread);
        // A part not read is null, not an empty list.
        for (const wchar_t* part : {L"label", L"sacl", L"dacl", L"owner"}) {
            const bool read = std::find(c.read.begin(), c.read.end(), part) != c.read.end();
            if (!read) {
                EXPECT_EQ(item.at(part).kind, JsonValue::Kind::Null) << ToUtf8(part);
            }
        }
    }
}

// Without the security privilege no SACL can be read: it is not asked for, the record says
// why, and the summary says that no SACL was read.
TEST(DumpCommand, WithoutTheSecurityPrivilegeNoSaclIsRead)
{
    testsupport::SecurityPrivilegeState privilege(false);
    if (!privilege.Applied())
        GTEST_SKIP() << "the security privilege cannot be disabled here";
    ScratchFolder scratch(L"TestFileACLCmd");
    FakeDescriptorReader reader(
        {{DACL_SECURITY_INFORMATION, Answer::Sddl(L"D:(A;;FA;;;SY)")},
         {OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, Answer::Sddl(L"O:BAG:SY")}});
    FakeFileReader files;
    FakeKeyReader keys;
    TRegistryExt registry;
    StoppingWatch watch(1000, L"Fini");
    const Ran ran = RunWith({L"dump", scratch.Path()}, files, keys, registry, &watch, &reader);
    EXPECT_EQ(ran.Status, StatusDone);
    EXPECT_EQ(reader.Queries,
              std::vector<SECURITY_INFORMATION>{AllParts & ~SACL_SECURITY_INFORMATION});
    const std::vector<JsonObject> records = ParseJsonLines(ToUtf8(ran.Out));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at(L"unread").list,
              std::vector<std::wstring>{L"SACL (privilège de sécurité non détenu)"});
    const std::vector<JsonObject> messages = ParseJsonLines(ToUtf8(ran.Err));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].at(L"what").text, L"summary");
    EXPECT_EQ(messages[0].at(L"message").text,
              L"Fini ; SACL non lues : privilège de sécurité non détenu");
    EXPECT_EQ(watch.found, 1) << "each record counts as found";
}

// A key that does not open is in the dump with nothing read; one that may be read but not
// listed says so; below either, diff calls nothing added or removed.
TEST(DumpCommand, KeysThatDoNotOpenOrListAreRecordsOfTheirOwn)
{
    // No SACL read: every key opens for listing, and no SACL read differs between the runs.
    testsupport::SecurityPrivilegeState privilege(false);
    if (!privilege.Applied())
        GTEST_SKIP() << "the security privilege cannot be disabled here";
    ScratchKey scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    ASSERT_TRUE(scratch.AddKey(L"closed\\below"));
    ASSERT_TRUE(scratch.AddKey(L"shut\\below"));
    ASSERT_TRUE(scratch.AddKey(L"open"));
    // The key "closed" opens for nothing, "shut" for its descriptor alone.
    class Refusing final : public testsupport::RefusingRegistry {
      public:
        using RefusingRegistry::RefusingRegistry;

      protected:
        LSTATUS OpenPath(HKEY parent, const std::wstring& path, REGSAM access, TKeyUse use,
                         unique_hkey& key) override
        {
            if (path == L"closed" || path.ends_with(L"\\closed\\") || path.ends_with(L"\\closed"))
                return ERROR_ACCESS_DENIED;
            return RefusingRegistry::OpenPath(parent, path, access, use, key);
        }
    };
    const std::wstring start = L"HKCU\\" + scratch.Path();
    ScratchFolder files(L"TestFileACLCmd");
    std::string dumps[2];
    for (int run = 0; run < 2; ++run) {
        TFileACLSpec fileReader;
        TRegACLSpec keys;
        Refusing refusing(L"\\" + scratch.Path() + L"\\shut");
        TRegistryExt plain;
        const Ran ran = RunWith({L"dump", start}, fileReader, keys,
                                run == 0 ? static_cast<TRegistryExt&>(plain) : refusing);
        EXPECT_EQ(ran.Status, StatusDone) << ToUtf8(ran.Err);
        dumps[run] = ToUtf8(ran.Out);
    }
    const std::vector<JsonObject> records = ParseJsonLines(dumps[1]);
    std::map<std::wstring, const JsonObject*> byName;
    for (const JsonObject& record : records)
        byName[record.at(L"item").text] = &record;
    const std::wstring name = KeyName(HKEY_CURRENT_USER, L"\\" + scratch.Path() + L"\\");
    ASSERT_TRUE(byName.count(name + L"closed\\"));
    const JsonObject& closed = *byName.at(name + L"closed\\");
    EXPECT_TRUE(closed.at(L"read").list.empty());
    EXPECT_FALSE(closed.at(L"listed").truth);
    EXPECT_EQ(closed.at(L"unread").list.size(), 3u);
    ASSERT_TRUE(byName.count(name + L"shut\\"));
    const JsonObject& shut = *byName.at(name + L"shut\\");
    EXPECT_FALSE(shut.at(L"read").list.empty());
    EXPECT_FALSE(shut.at(L"listed").truth);
    EXPECT_FALSE(byName.count(name + L"closed\\below\\"));
    EXPECT_FALSE(byName.count(name + L"shut\\below\\"));
    EXPECT_TRUE(byName.at(name + L"open\\")->at(L"listed").truth);

    const std::wstring old = files.PathOf(L"old.jsonl");
    const std::wstring now = files.PathOf(L"new.jsonl");
    ASSERT_TRUE(WriteFileBytes(old, dumps[0]));
    ASSERT_TRUE(WriteFileBytes(now, dumps[1]));
    const Ran diff = RunSystem({L"diff", old, now, L"--format", L"csv"});
    EXPECT_EQ(diff.Status, StatusDiffer) << ToUtf8(diff.Err);
    std::vector<std::wstring> changes;
    for (const auto& row : CsvObjects(ParseCsv(ToUtf8(diff.Out))))
        changes.push_back(row.at(L"item").substr(name.size()) + L" " + row.at(L"change") + L" " +
                          row.at(L"part"));
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"closed\\ listed ", L"closed\\ read owner",
                                                  L"closed\\ read group", L"closed\\ read label",
                                                  L"closed\\ read dacl", L"shut\\ listed "}));
}

// A run stopped by Ctrl+C keeps what it read and says in its closing record that it is not
// complete, which diff refuses; a start that cannot be listed gives no closing record at all.
TEST(DumpCommand, AStoppedOrFailedDumpIsNeverTakenForAWholeOne)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.AddFolder(L"a\\b\\c"));
    StoppingWatch watch(2);
    const Ran stopped = RunSystem({L"dump", scratch.Path()}, &watch);
    EXPECT_EQ(stopped.Status, StatusStopped);
    const std::vector<JsonObject> records = ParseJsonLines(ToUtf8(stopped.Out));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].at(L"kind").text, L"end");
    EXPECT_FALSE(records[2].at(L"complete").truth);
    EXPECT_EQ(records[2].at(L"items").number, 2u);
    const std::wstring file = scratch.PathOf(L"stopped.jsonl");
    ASSERT_TRUE(WriteFileBytes(file, ToUtf8(stopped.Out)));
    const Ran diff = RunSystem({L"diff", file, file});
    EXPECT_EQ(diff.Status, StatusFailed);
    EXPECT_NE(diff.Err.find(L"arrêté"), std::wstring::npos) << ToUtf8(diff.Err);

    for (const wchar_t* format : {L"json", L"csv"}) {
        SCOPED_TRACE(ToUtf8(format));
        const Ran missing = RunSystem({L"dump", scratch.PathOf(L"missing"), L"--format", format});
        EXPECT_EQ(missing.Status, StatusFailed);
        EXPECT_EQ(missing.Out.find(L"end"), std::wstring::npos) << ToUtf8(missing.Out);
    }
}

} // namespace
