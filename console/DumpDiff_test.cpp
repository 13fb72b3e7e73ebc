// diff over dumps crafted from descriptors written in SDDL, in both formats: what it reports
// for each kind of change, how it groups inherited changes, and what it refuses, with the
// exit status and the --output file of each outcome.
#include "console/DumpDiff.h"
#include "console/DumpReader.h"
#include "console/DumpRecords.h"
#include "console/Verbs.h"
#include "security/DescriptorRead.h"
#include "console/ConsoleTestSupport.h"
#include "console/RecordParsers.h"

#include "testsupport/AceBytes.h"
#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/Sddl.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace console_test;
using testsupport::FakeAccount;
using testsupport::FakeFileReader;
using testsupport::FakeKeyReader;
using testsupport::ScratchFolder;

// One item of a crafted dump: its names below the start ("" for the start), and the SDDL of
// each read (none: the read failed).
struct Spec {
    std::wstring name;
    std::optional<std::wstring> main = L"O:BAG:SYD:AI(A;OICI;FA;;;SY)";
    std::optional<std::wstring> sacl = L"S:";
    std::optional<std::wstring> label = L"S:";
    TItemKind kind = TItemKind::Folder;
    std::optional<bool> listed = true;
    std::vector<BYTE> mainBlock = {}; // when given, the first read's block in place of main
    std::vector<BYTE> saclBlock = {}; // and the second's in place of sacl
};

// A descriptor built byte by byte, owned by the Administrators, of group SYSTEM, with the
// control bits given, for what the SDDL parser of every system cannot make.
std::vector<BYTE> Descriptor(const std::optional<testsupport::Bytes>& dacl,
                             const std::optional<testsupport::Bytes>& sacl,
                             SECURITY_DESCRIPTOR_CONTROL control)
{
    std::vector<BYTE> block = testsupport::DescriptorOf(
        dacl, sacl, testsupport::SidBytes(L"S-1-5-32-544"), testsupport::SidBytes(L"S-1-5-18"));
    auto* header = reinterpret_cast<SECURITY_DESCRIPTOR_RELATIVE*>(block.data());
    header->Control |= control;
    return block;
}

// SYSTEM's full control for folders and files, then an object entry that lets Users use the
// extended rights of the objects of an inherited type.
std::vector<BYTE> ObjectEntryDescriptor(const GUID& inheritedType)
{
    using namespace testsupport;
    return Descriptor(
        AclOf({RawAce(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                      FILE_ALL_ACCESS, L"S-1-5-18"),
               ObjectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, CONTAINER_INHERIT_ACE, 0x100, nullptr,
                         &inheritedType, L"S-1-5-32-545")}),
        std::nullopt, SE_DACL_AUTO_INHERITED);
}

const std::wstring Start = L"C:\\T";

// A dump's text as TDumpOut writes it, in UTF-8, of --files unless told; the accounts named by
// account.
std::string MakeDump(TFormat format, const std::vector<Spec>& items,
                     const std::wstring& start = Start, const TWords& options = {L"files"},
                     bool complete = true, TAccount* account = nullptr)
{
    FakeAccount naming;
    naming.NameEachSid = true;
    TStringOut text;
    TDumpOut out(format, text, account ? *account : naming);
    out.Start();
    for (const Spec& spec : items) {
        std::vector<BYTE> blocks[3];
        std::vector<BYTE> combined;
        TDumpedItem item;
        item.Item = spec.name.empty() ? start : start + L"\\" + spec.name;
        if (spec.kind == TItemKind::Key && !item.Item.ends_with(L'\\'))
            item.Item += L'\\';
        item.Kind = spec.kind;
        item.Listed = spec.kind == TItemKind::File ? std::nullopt : spec.listed;
        // Each read's block, combined into one descriptor as a reader gives them.
        const std::optional<std::wstring>* reads[] = {&spec.main, &spec.sacl, &spec.label};
        const SECURITY_INFORMATION parts[] = {HolderParts | DACL_SECURITY_INFORMATION,
                                              SACL_SECURITY_INFORMATION,
                                              LABEL_SECURITY_INFORMATION};
        const std::vector<BYTE>* given[] = {&spec.mainBlock, &spec.saclBlock, nullptr};
        for (size_t i = 0; i < 3; ++i) {
            if (given[i] && !given[i]->empty())
                blocks[i] = *given[i];
            else if (*reads[i])
                blocks[i] = testsupport::DescriptorFromSddl(**reads[i]);
            else
                item.Failures.push_back({static_cast<BYTE>(parts[i]), L"Access denied"});
            if (!blocks[i].empty())
                item.Read |= parts[i];
        }
        CombineParts(blocks[0], blocks[0], blocks[1], blocks[2], combined);
        item.Descriptor = combined;
        out.Item(item);
    }
    out.End(start, options, complete);
    return ToUtf8(text.Text);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// What a run of the command line gave.
struct Ran {
    int Status;
    std::wstring Out;
    std::wstring Err;
};

Ran RunLine(const std::vector<std::wstring>& arguments)
{
    FakeFileReader files;
    FakeKeyReader keys;
    FakeAccount lookup;
    TRegistryExt registry;
    TCommandReaders readers{files, keys, registry, lookup};
    TStringOut out;
    TStringOut err;
    const int status = RunCommandLine(arguments, readers, out, err);
    return {status, out.Text, err.Text};
}

// Two dumps in scratch files, and diff run over them.
class DiffTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Created()); }

    std::wstring File(const std::wstring& name, const std::string& bytes)
    {
        const std::wstring path = scratch_.PathOf(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }

    // Each difference as "item|change|part|old|new|entry|count", the item below the start.
    std::vector<std::wstring> Changes(const std::string& old, const std::string& now,
                                      int expectedStatus)
    {
        const Ran ran =
            RunLine({L"diff", File(L"old", old), File(L"new", now), L"--format", L"csv"});
        EXPECT_EQ(ran.Status, expectedStatus) << ToUtf8(ran.Err);
        EXPECT_EQ(ran.Err, L"");
        std::vector<std::wstring> changes;
        for (const auto& record : CsvObjects(ParseCsv(ToUtf8(ran.Out)))) {
            std::wstring item = record.at(L"item");
            item = item.size() > Start.size() ? item.substr(Start.size() + 1) : L"";
            changes.push_back(item + L"|" + record.at(L"change") + L"|" + record.at(L"part") +
                              L"|" + record.at(L"old") + L"|" + record.at(L"new") + L"|" +
                              record.at(L"entry") + L"|" + record.at(L"count"));
        }
        return changes;
    }

    ScratchFolder scratch_{L"TestFileACLCmd"};
};

// Entries as the difference writes them.
const std::wstring SystemAll = L"(A;OICI;0x001F01FF;;;S-1-5-18)";
const std::wstring UsersRead = L"(A;OICI;0x001200A9;;;S-1-5-32-545)";
const std::wstring UsersReadInherited = L"(A;OICIID;0x001200A9;;;S-1-5-32-545)";
const std::wstring UsersReadOnFile = L"(A;ID;0x001200A9;;;S-1-5-32-545)";

TEST_F(DiffTest, EachChangeOfAnItemIsARecordOfItsOwn)
{
    const std::wstring base = L"O:BAG:SYD:AI(A;OICI;FA;;;SY)";
    const struct {
        const char* name;
        Spec old;
        Spec now;
        std::vector<std::wstring> changes;
    } cases[] = {
        {"nothing changed", {L"A"}, {L"A"}, {}},
        {"the owner",
         {L"A"},
         {L"A", L"O:SYG:SYD:AI(A;OICI;FA;;;SY)"},
         {L"A|owner|owner|S-1-5-32-544|S-1-5-18||"}},
        {"the group",
         {L"A"},
         {L"A", L"O:BAG:BUD:AI(A;OICI;FA;;;SY)"},
         {L"A|group|group|S-1-5-18|S-1-5-32-545||"}},
        {"the DACL protected",
         {L"A"},
         {L"A", L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)"},
         {L"A|protected|dacl|false|true||"}},
        {"the DACL no longer auto-inherited",
         {L"A"},
         {L"A", L"O:BAG:SYD:(A;OICI;FA;;;SY)"},
         {L"A|autoInherited|dacl|true|false||"}},
        {"the SACL protected",
         {L"A",
          base,
          L"",
          L"S:",
          TItemKind::Folder,
          true,
          {},
          Descriptor(std::nullopt, testsupport::AclOf({}), 0)},
         {L"A",
          base,
          L"",
          L"S:",
          TItemKind::Folder,
          true,
          {},
          Descriptor(std::nullopt, testsupport::AclOf({}), SE_SACL_PROTECTED)},
         {L"A|protected|sacl|false|true||"}},
        {"an explicit entry added last",
         {L"A"},
         {L"A", base + L"(A;OICI;0x1200a9;;;BU)"},
         {L"A|entryAdded|dacl|||" + UsersRead + L"|"}},
        {"an explicit entry removed, the only one",
         {L"A"},
         {L"A", L"O:BAG:SYD:AI"},
         {L"A|entryRemoved|dacl|||" + SystemAll + L"|"}},
        {"an entry's mask changed: one removed, one added",
         {L"A"},
         {L"A", L"O:BAG:SYD:AI(A;OICI;0x1200a9;;;SY)"},
         {L"A|entryRemoved|dacl|||" + SystemAll + L"|",
          L"A|entryAdded|dacl|||(A;OICI;0x001200A9;;;S-1-5-18)|"}},
        {"the same entries in another order: one record",
         {L"A", base + L"(A;OICI;0x1200a9;;;BU)"},
         {L"A", L"O:BAG:SYD:AI(A;OICI;0x1200a9;;;BU)(A;OICI;FA;;;SY)"},
         {L"A|order|dacl|" + SystemAll + L"|" + UsersRead + L"|" + UsersRead + L"|" + SystemAll +
          L"||"}},
        {"an audit entry added",
         {L"A"},
         {L"A", base, L"S:(AU;FA;FA;;;WD)"},
         {L"A|entryAdded|sacl|||(AU;FA;0x001F01FF;;;S-1-1-0)|"}},
        {"a label added",
         {L"A"},
         {L"A", base, L"S:", L"S:(ML;;NW;;;LW)"},
         {L"A|labelAdded|label||(ML;;0x00000001;;;S-1-16-4096)||"}},
        {"a label removed",
         {L"A", base, L"S:", L"S:(ML;;NW;;;LW)"},
         {L"A"},
         {L"A|labelRemoved|label|(ML;;0x00000001;;;S-1-16-4096)|||"}},
        {"a label's level changed",
         {L"A", base, L"S:", L"S:(ML;;NW;;;LW)"},
         {L"A", base, L"S:", L"S:(ML;;NW;;;ME)"},
         {L"A|labelChanged|label|(ML;;0x00000001;;;S-1-16-4096)|(ML;;0x00000001;;;S-1-16-8192)||"}},
        {"the SACL readable in the new dump only",
         {L"A", base, std::nullopt},
         {L"A"},
         {L"A|read|sacl|false|true||"}},
        {"owner, group and DACL unreadable in the new dump",
         {L"A"},
         {L"A", std::nullopt},
         {L"A|read|owner|true|false||", L"A|read|group|true|false||", L"A|read|dacl|true|false||"}},
        {"a null DACL",
         {L"A"},
         {L"A", base, L"S:", L"S:", TItemKind::Folder, true,
          Descriptor(testsupport::Bytes{}, std::nullopt, 0)},
         {L"A|autoInherited|dacl|true|false||", L"A|nullDacl|dacl|false|true||",
          L"A|entryRemoved|dacl|||" + SystemAll + L"|"}},
        {"a folder become a file",
         {L"A"},
         {L"A", base, L"S:", L"S:", TItemKind::File},
         {L"A|kind||folder|file||", L"A|listed||true|||"}},
        {"a folder whose children could no longer be listed",
         {L"A"},
         {L"A", base, L"S:", L"S:", TItemKind::Folder, false},
         {L"A|listed||true|false||"}},
        // An entry's identity includes its object GUIDs and its data.
        {"an object entry's inherited object type changed",
         {L"A", base, L"S:", L"S:", TItemKind::Folder, true,
          ObjectEntryDescriptor(
              {0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}})},
         {L"A", base, L"S:", L"S:", TItemKind::Folder, true,
          ObjectEntryDescriptor(
              {0xbf967a9c, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}})},
         {L"A|entryRemoved|dacl|||(OA;CI;0x00000100;;{BF967ABA-0DE6-11D0-A285-00AA003049E2};"
          L"S-1-5-32-545)|",
          L"A|entryAdded|dacl|||(OA;CI;0x00000100;;{BF967A9C-0DE6-11D0-A285-00AA003049E2};"
          L"S-1-5-32-545)|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Spec> old{{L""}, c.old};
        const std::vector<Spec> now{{L""}, c.now};
        EXPECT_EQ(Changes(MakeDump(TFormat::Json, old), MakeDump(TFormat::Json, now),
                          c.changes.empty() ? StatusDone : StatusDiffer),
                  c.changes);
    }
}

TEST_F(DiffTest, ItemsInOneDumpOnlyAreAddedOrRemovedUnlessTheirParentWasNotListed)
{
    const struct {
        const char* name;
        std::vector<Spec> old;
        std::vector<Spec> now;
        std::vector<std::wstring> changes;
    } cases[] = {
        {"a folder added first, in the middle and last",
         {{L""}, {L"B"}, {L"D"}},
         {{L""}, {L"A"}, {L"B"}, {L"C"}, {L"D"}, {L"E"}},
         {L"A|added|||folder||", L"C|added|||folder||", L"E|added|||folder||"}},
        {"a folder removed with what is below it",
         {{L""}, {L"A"}, {L"A\\x"}, {L"A\\x\\y"}, {L"B"}},
         {{L""}, {L"B"}},
         {L"A|removed||folder|||", L"A\\x|removed||folder|||", L"A\\x\\y|removed||folder|||"}},
        {"a file added beside folders",
         {{L""}, {L"a"}},
         {{L""}, {L"a"}, {L"b.txt", L"O:BAG:SYD:AI(A;ID;FA;;;SY)", L"S:", L"S:", TItemKind::File}},
         {L"b.txt|added|||file||"}},
        // Children are ordered with case ignored; names that differ only in case are two items.
        {"names that differ only in case",
         {{L""}, {L"a"}, {L"B"}},
         {{L""}, {L"A"}, {L"a"}, {L"B"}},
         {L"A|added|||folder||"}},
        {"below a folder that could not be listed, nothing is said added or removed",
         {{L""}, {L"A"}, {L"A\\x"}, {L"A\\y"}},
         {{L""}, {L"A", L"O:BAG:SYD:AI(A;OICI;FA;;;SY)", L"S:", L"S:", TItemKind::Folder, false}},
         {L"A|listed||true|false||"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TFormat format : {TFormat::Json, TFormat::Csv})
            EXPECT_EQ(Changes(MakeDump(format, c.old), MakeDump(format, c.now),
                              c.changes.empty() ? StatusDone : StatusDiffer),
                      c.changes);
    }
}

// An entry added to a folder reaches its subtree as inherited entries: one record counts the
// items that gained the same entries, below the nearest item whose own entries or protection
// changed.
TEST_F(DiffTest, InheritedChangesAreCountedBelowTheNearestItemThatChanged)
{
    const std::wstring plain = L"O:BAG:SYD:AI(A;OICIID;FA;;;SY)";
    const std::wstring gained = plain + L"(A;OICIID;0x1200a9;;;BU)";
    const std::wstring fileGained = L"O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;0x1200a9;;;BU)";
    const std::wstring filePlain = L"O:BAG:SYD:AI(A;ID;FA;;;SY)";
    const auto file = [](std::wstring name, std::wstring sddl) {
        return Spec{std::move(name), std::move(sddl), L"S:", L"S:", TItemKind::File};
    };
    const struct {
        const char* name;
        std::vector<Spec> old;
        std::vector<Spec> now;
        std::vector<std::wstring> changes;
    } cases[] = {
        {"an entry added to a folder, inherited by its folders and files",
         {{L""},
          {L"A", plain},
          {L"A\\b", plain},
          {L"A\\b\\c", plain},
          file(L"A\\f", filePlain),
          {L"Z", plain}},
         {{L""},
          {L"A", plain + L"(A;OICI;0x1200a9;;;BU)"},
          {L"A\\b", gained},
          {L"A\\b\\c", gained},
          file(L"A\\f", fileGained),
          {L"Z", plain}},
         {L"A|entryAdded|dacl|||" + UsersRead + L"|",
          L"A|inherited|dacl||" + UsersReadInherited + L"||2",
          L"A|inherited|dacl||" + UsersReadOnFile + L"||1"}},
        {"the nearest changed item counts, not the one above it",
         {{L""}, {L"A", plain}, {L"A\\b", plain}, {L"A\\b\\c", plain}, {L"A\\d", plain}},
         {{L""},
          {L"A", plain + L"(A;OICI;0x1200a9;;;BU)"},
          {L"A\\b", L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)"},
          {L"A\\b\\c", L"O:BAG:SYD:AI(A;OICIID;FA;;;SY)"},
          {L"A\\d", gained}},
         {L"A|entryAdded|dacl|||" + UsersRead + L"|", L"A\\b|protected|dacl|false|true||",
          L"A\\b|entryRemoved|dacl|||(A;OICIID;0x001F01FF;;;S-1-5-18)|",
          L"A\\b|entryAdded|dacl|||" + SystemAll + L"|",
          L"A|inherited|dacl||" + UsersReadInherited + L"||1"}},
        {"inherited entries removed, with nothing changed in the tree: counted at the start",
         {{L"", gained}, {L"A", gained}, {L"B", gained}},
         {{L"", plain}, {L"A", plain}, {L"B", plain}},
         {L"|inherited|dacl|" + UsersReadInherited + L"|||3"}},
        {"an item that also changed owner keeps its own records",
         {{L""}, {L"A", plain}, {L"A\\b", plain}},
         {{L""},
          {L"A", plain + L"(A;OICI;0x1200a9;;;BU)"},
          {L"A\\b", L"O:SYG:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"}},
         {L"A|entryAdded|dacl|||" + UsersRead + L"|", L"A\\b|owner|owner|S-1-5-32-544|S-1-5-18||",
          L"A\\b|entryAdded|dacl|||" + UsersReadInherited + L"|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TFormat format : {TFormat::Json, TFormat::Csv})
            EXPECT_EQ(Changes(MakeDump(format, c.old), MakeDump(format, c.now), StatusDiffer),
                      c.changes);
    }
}

// The accounts are each machine's names; the comparison looks at SIDs only.
TEST_F(DiffTest, DumpsOfTheSameDescriptorsCompareEqualWhateverTheirFormatsAndNames)
{
    const std::vector<Spec> tree{
        {L""},
        {L"A", L"O:BAG:SYD:AI(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", L"S:(AU;SA;FA;;;WD)",
         L"S:(ML;;NW;;;LW)"},
        {L"A\\b", std::nullopt, std::nullopt},
        {L"c.txt", L"O:BAG:SYD:(A;;FA;;;SY)", L"S:", L"S:", TItemKind::File},
    };
    FakeAccount other;
    other.Answer = FakeAccount::Names{L"Autre", L"AILLEURS", SidTypeUser};
    const std::string json = MakeDump(TFormat::Json, tree, Start, {L"files"});
    const std::string csv = MakeDump(TFormat::Csv, tree, Start, {L"files"}, true, &other);
    ASSERT_NE(json, csv);
    for (const auto& [old, now] : {std::pair(json, csv), std::pair(csv, json),
                                   std::pair(csv, "\xEF\xBB\xBF" + csv), std::pair(json, json)}) {
        for (const wchar_t* format : {L"text", L"json", L"csv"}) {
            SCOPED_TRACE(ToUtf8(format));
            const Ran ran =
                RunLine({L"diff", File(L"old", old), File(L"new", now), L"--format", format});
            EXPECT_EQ(ran.Status, StatusDone);
            EXPECT_EQ(ran.Err, L"");
            EXPECT_EQ(ran.Out, std::wstring(format) == L"csv"
                                   ? L"\"item\",\"change\",\"part\",\"old\",\"new\",\"entry\","
                                     L"\"count\"\r\n"
                                   : L"");
        }
    }
}

TEST_F(DiffTest, EachFormatGivesTheSameRecords)
{
    const std::vector<Spec> old{{L""}, {L"A"}, {L"B\tx"}};
    const std::vector<Spec> now{{L""}, {L"A", L"O:SYG:SYD:AI(A;OICI;FA;;;SY)"}, {L"B\tx"}, {L"C"}};
    const std::wstring oldFile = File(L"old", MakeDump(TFormat::Json, old));
    const std::wstring newFile = File(L"new", MakeDump(TFormat::Json, now));
    const Ran text = RunLine({L"diff", oldFile, newFile});
    const Ran json = RunLine({L"diff", oldFile, newFile, L"--format", L"json"});
    const Ran csv = RunLine({L"diff", oldFile, newFile, L"--format", L"csv"});
    for (const Ran* ran : {&text, &json, &csv}) {
        EXPECT_EQ(ran->Status, StatusDiffer);
        EXPECT_EQ(ran->Err, L"");
    }
    EXPECT_EQ(LinesOf(text.Out),
              (std::vector<std::wstring>{Start + L"\\A\towner\towner\tS-1-5-32-544\tS-1-5-18\t\t",
                                         Start + L"\\C\tadded\t\t\tfolder\t\t"}));
    const std::vector<JsonObject> records = ParseJsonLines(ToUtf8(json.Out));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at(L"item").text, Start + L"\\A");
    EXPECT_EQ(records[0].at(L"old").text, L"S-1-5-32-544");
    EXPECT_EQ(records[0].at(L"count").kind, JsonValue::Kind::Null);
    EXPECT_EQ(records[1].at(L"change").text, L"added");
    EXPECT_EQ(records[1].at(L"old").kind, JsonValue::Kind::Null);
    const auto rows = CsvObjects(ParseCsv(ToUtf8(csv.Out)));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at(L"new"), L"folder");
}

// A file that is not a complete dump in order is refused with a message naming it, status 1,
// and nothing compared.
TEST_F(DiffTest, WhatIsNotACompleteDumpInOrderIsRefused)
{
    const std::vector<Spec> tree{{L""}, {L"A"}, {L"A\\b"}, {L"C"}};
    const std::vector<std::string> json = Lines(MakeDump(TFormat::Json, tree, Start, {}));
    const std::vector<std::string> csv = Lines(MakeDump(TFormat::Csv, tree, Start, {}));
    ASSERT_EQ(json.size(), 5u);
    ASSERT_EQ(csv.size(), 6u);
    const auto replaced = [](std::vector<std::string> lines, size_t line, const std::string& from,
                             const std::string& to) {
        const size_t at = lines[line].find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            lines[line].replace(at, from.size(), to);
        return Joined(lines);
    };
    const auto reordered = [](const std::vector<std::string>& lines, std::vector<size_t> order) {
        std::vector<std::string> placed;
        for (const size_t i : order)
            placed.push_back(lines[i]);
        return Joined(placed);
    };
    const std::string whole = Joined(json);
    const struct {
        const char* name;
        std::string bytes;
        std::wstring says;
    } cases[] = {
        {"an empty file", "", L"fichier vide"},
        {"a text", "bonjour\r\n", L"ni JSON Lines ni CSV"},
        {"a JSON object of another program", "{\"a\":1}\r\n", L"pas d'enregistrement de fin"},
        {"cut at the end of an item", Joined({json[0], json[1]}), L"pas d'enregistrement de fin"},
        {"cut inside the closing record", whole.substr(0, whole.size() - 10), L"coupé"},
        {"the last line without its end", whole.substr(0, whole.size() - 2), L"coupé"},
        {"stopped", replaced(json, 4, "\"complete\":true", "\"complete\":false"), L"arrêté"},
        {"a closing record before the end", reordered(json, {0, 4, 1, 2, 3, 4}),
         L"avant la fin du fichier"},
        {"an item left out", reordered(json, {0, 1, 3, 4}), L"compte 4 éléments"},
        {"no item at all", reordered(json, {4}), L"compte 4 éléments"},
        {"a version to come", replaced(json, 4, "\"version\":1", "\"version\":2"),
         L"version 2 du format inconnue"},
        {"an unknown field", replaced(json, 1, "{\"item\"", "{\"extra\":1,\"item\""),
         L"champ inconnu : « extra »"},
        {"a missing field", replaced(json, 1, "\"listed\":true,", ""),
         L"champ manquant : « listed »"},
        {"a field twice", replaced(json, 1, "{\"item\"", "{\"kind\":\"folder\",\"item\""),
         L"champ en double : « kind »"},
        {"a truth as a text", replaced(json, 1, "\"listed\":true", "\"listed\":\"true\""),
         L"true ou false attendu"},
        {"an object not closed", replaced(json, 2, "]}", "]"), L"attendu"},
        {"bytes that are not UTF-8", replaced(json, 1, "\\\\A\"", "\\\\A\xFF\""), L"UTF-8"},
        {"a broken SID", replaced(json, 1, "\"sid\":\"S-1-5-18\"", "\"sid\":\"S-1-5-x\""),
         L"SID incorrect"},
        {"flags that flagsRaw does not hold", replaced(json, 1, "\"flagsRaw\":3", "\"flagsRaw\":2"),
         L"flagsRaw"},
        {"an unknown kind", replaced(json, 1, "\"kind\":\"folder\"", "\"kind\":\"drive\""),
         L"genre d'élément inconnu"},
        {"a part given although not read",
         replaced(json, 1, "\"read\":[\"owner\",\"group\",\"dacl\",\"sacl\",\"label\"]",
                  "\"read\":[\"owner\",\"group\",\"dacl\",\"sacl\"]"),
         L"« label » donné pour une partie non lue"},
        {"siblings out of order", reordered(json, {0, 3, 1, 2, 4}), L"n'est pas à sa place"},
        {"a child before its parent", reordered(json, {0, 2, 1, 3, 4}), L"n'est pas à sa place"},
        {"an item twice", reordered(json, {0, 1, 1, 3, 4}), L"n'est pas à sa place"},
        {"the first item below the start", reordered(json, {1, 0, 2, 3, 4}),
         L"le premier élément n'est pas le départ"},
        {"a file in a dump without --files",
         [&] {
             std::vector<std::string> lines = json;
             lines[1].replace(lines[1].find("\"kind\":\"folder\""), 15, "\"kind\":\"file\"");
             lines[1].replace(lines[1].find("\"listed\":true"), 13, "\"listed\":null");
             return Joined(lines);
         }(),
         L"un élément de genre « file » ne va pas dans ce dump"},
        {"a key in a dump of folders", replaced(json, 2, "\"kind\":\"folder\"", "\"kind\":\"key\""),
         L"un élément de genre « key » ne va pas dans ce dump"},
        {"an item outside the start", replaced(json, 3, "C:\\\\T\\\\C", "C:\\\\U\\\\C"),
         L"n'est pas sous le départ"},
        {"a CSV header of another table", replaced(csv, 0, "\"listed\"", "\"listee\""),
         L"l'en-tête CSV n'est pas celui d'un dump"},
        {"a CSV line short of a field", replaced(csv, 2, ",\"\",\"\",\"\",\"\"", ",\"\",\"\",\"\""),
         L"20 champs au lieu de 21"},
        {"a closing field in a CSV item",
         replaced(csv, 2, ",\"\",\"\",\"\",\"\"", ",\"\",\"\",\"\",\"3\""),
         L"de l'enregistrement de fin donné dans un élément"},
        {"a stray quote in CSV", replaced(csv, 2, "\"folder\"", "\"fol\"der\""),
         L"texte après un champ entre guillemets"},
        {"a CSV name in a broken notation", replaced(csv, 2, "\"C:\\T\\A\"", "\"C:\\T\\A`x\""),
         L"nom mal écrit"},
    };
    const std::wstring good = File(L"good", whole);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring bad = File(L"mauvais", c.bytes);
        for (const auto& [old, now] : {std::pair(good, bad), std::pair(bad, good)}) {
            const Ran ran = RunLine({L"diff", old, now});
            EXPECT_EQ(ran.Status, StatusFailed);
            EXPECT_EQ(ran.Out, L"");
            EXPECT_NE(ran.Err.find(Quoted(bad)), std::wstring::npos) << ToUtf8(ran.Err);
            EXPECT_NE(ran.Err.find(c.says), std::wstring::npos) << ToUtf8(ran.Err);
        }
    }
}

TEST_F(DiffTest, DumpsOfAnotherStartOrScopeAreRefusedAndTheSameStartByAnyNameIsNot)
{
    const auto keyDump = [](const std::wstring& start) {
        return MakeDump(TFormat::Json,
                        {{L"", L"O:BAG:SYD:(A;CI;KA;;;SY)", L"S:", L"S:", TItemKind::Key}}, start);
    };
    const auto folderDump = [](const std::wstring& start, const TWords& options = {}) {
        return MakeDump(TFormat::Json, {{L""}}, start, options);
    };
    const struct {
        const char* name;
        std::string old;
        std::string now;
        int status;
        std::wstring says;
    } cases[] = {
        {"another folder", folderDump(L"C:\\T"), folderDump(L"C:\\U"), StatusFailed,
         L"ne partent pas du même élément"},
        {"a folder below it", folderDump(L"C:\\T"), folderDump(L"C:\\T\\A"), StatusFailed,
         L"ne partent pas du même élément"},
        {"another hive", keyDump(L"HKCU\\Software\\T\\"), keyDump(L"HKLM\\Software\\T\\"),
         StatusFailed, L"ne partent pas du même élément"},
        {"a key against a folder of the hive's name", keyDump(L"HKCU\\"), folderDump(L"C:\\HKCU"),
         StatusFailed, L"ne partent pas du même élément"},
        {"with and without --files", folderDump(L"C:\\T", {L"files"}), folderDump(L"C:\\T"),
         StatusFailed, L"n'ont pas la même portée"},
        {"the folder in another case", folderDump(L"C:\\T"), folderDump(L"c:\\t"), StatusDone, L""},
        {"the hive by its full name and another case", keyDump(L"HKCU\\Software\\T\\"),
         keyDump(L"hkey_current_user\\SOFTWARE\\t\\"), StatusDone, L""},
        {"a hive alone, by both names", keyDump(L"HKLM\\"), keyDump(L"HKEY_LOCAL_MACHINE\\"),
         StatusDone, L""},
        {"--skipped is no scope", folderDump(L"C:\\T", {L"skipped"}), folderDump(L"C:\\T"),
         StatusDone, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran ran = RunLine({L"diff", File(L"old", c.old), File(L"new", c.now)});
        EXPECT_EQ(ran.Status, c.status);
        EXPECT_EQ(ran.Out, L"");
        if (c.says.empty())
            EXPECT_EQ(ran.Err, L"");
        else
            EXPECT_NE(ran.Err.find(c.says), std::wstring::npos) << ToUtf8(ran.Err);
    }
}

// With --output, status 4 replaces the file as 0 does; a refusal leaves it as it was.
TEST_F(DiffTest, TheOutputFileIsReplacedByADifferenceAndKeptByARefusal)
{
    const std::wstring old = File(L"old", MakeDump(TFormat::Json, {{L""}}));
    const std::wstring changed = File(L"changed", MakeDump(TFormat::Json, {{L""}, {L"A"}}));
    const std::wstring stopped =
        File(L"stopped", MakeDump(TFormat::Json, {{L""}}, Start, {L"files"}, false));
    const std::wstring output = scratch_.PathOf(L"diff.txt");
    const struct {
        const wchar_t* now;
        int status;
        std::string file;
    } cases[] = {
        {changed.c_str(), StatusDiffer,
         "\xEF\xBB\xBF" + ToUtf8(Start) + "\\A\tadded\t\t\tfolder\t\t\r\n"},
        {old.c_str(), StatusDone, "\xEF\xBB\xBF"},
        {stopped.c_str(), StatusFailed, "earlier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(WriteFileBytes(output, "earlier"));
        const Ran ran = RunLine({L"diff", old, c.now, L"--output", output});
        EXPECT_EQ(ran.Status, c.status);
        EXPECT_EQ(ran.Out, L"");
        EXPECT_EQ(FileBytes(output), c.file);
        EXPECT_EQ(ran.Err.find(L"reste tel qu'il était") != std::wstring::npos,
                  c.status == StatusFailed)
            << ToUtf8(ran.Err);
    }
}

TEST(DumpRecords, TheReadmesLinesReadBack)
{
    // An item and a closing record as the README shows them.
    const std::string lines =
        R"x({"item":"C:\\Data","kind":"folder","read":["owner","group","dacl"],"listed":true,)x"
        R"x("owner":"S-1-5-32-544","ownerAccount":"BUILTIN\\Administrators","group":"S-1-5-18",)x"
        R"x("groupAccount":"NT AUTHORITY\\SYSTEM","daclProtected":false,"daclAutoInherited":true,)x"
        R"x("saclProtected":null,"saclAutoInherited":null,"label":null,"sacl":null,"dacl":[)x"
        R"x({"type":0,"account":"NT AUTHORITY\\SYSTEM","sid":"S-1-5-18","mask":2032127,)x"
        R"x("flags":["OI","CI","ID"],"flagsRaw":19,"rights":"Autorisation","objectType":null,)x"
        R"x("inheritedObjectType":null,"data":null}],"sddl":"O:BAG:SYD:AI(A;OICIID;FA;;;SY)",)x"
        R"x("unread":["SACL (Access denied)","label (Access denied)"]})x"
        "\r\n"
        R"x({"item":"C:\\Data","kind":"end","version":1,"options":[],"complete":true,"items":1})x"
        "\r\n";
    ScratchFolder scratch(L"TestFileACLCmd");
    const std::wstring path = scratch.PathOf(L"dump.jsonl");
    ASSERT_TRUE(WriteFileBytes(path, lines));
    TDumpReader reader(path);
    EXPECT_EQ(reader.End().Start, L"C:\\Data");
    TDumpItem item;
    ASSERT_TRUE(reader.Next(item));
    EXPECT_EQ(item.Owner, L"S-1-5-32-544");
    EXPECT_FALSE(item.Sacl.Read);
    ASSERT_EQ(item.Dacl.Entries.size(), 1u);
    EXPECT_EQ(DumpEntryText(item.Dacl.Entries[0]), L"(A;OICIID;0x001F01FF;;;S-1-5-18)");
    EXPECT_FALSE(reader.Next(item));
}

// The record that TDumpOut writes of what was read, field by field.
TEST(DumpRecords, AnItemsRecordSaysWhatWasReadAndWhatWasNot)
{
    using namespace testsupport;
    // A callback entry, whose data is its condition.
    const Bytes condition{0x01, 0x02, 0x03, 0x04};
    const std::vector<Spec> tree{
        {L"", L"", std::nullopt, L"S:(ML;;NWNR;;;LW)", TItemKind::Folder, true,
         Descriptor(
             AclOf({RawAce(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                           FILE_ALL_ACCESS, L"S-1-5-18"),
                    RawAce(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-1-0",
                           condition)}),
             std::nullopt, SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED)},
    };
    const std::vector<JsonObject> records =
        ParseJsonLines(MakeDump(TFormat::Json, tree, Start, {}));
    ASSERT_EQ(records.size(), 2u);
    const JsonObject& item = records[0];
    EXPECT_EQ(item.at(L"read").list,
              (std::vector<std::wstring>{L"owner", L"group", L"dacl", L"label"}));
    EXPECT_EQ(item.at(L"owner").text, L"S-1-5-32-544");
    EXPECT_EQ(item.at(L"ownerAccount").text, L"FAUX\\Nom S-1-5-32-544");
    EXPECT_TRUE(item.at(L"daclProtected").truth);
    EXPECT_TRUE(item.at(L"daclAutoInherited").truth);
    EXPECT_EQ(item.at(L"saclProtected").kind, JsonValue::Kind::Null);
    EXPECT_EQ(item.at(L"sacl").kind, JsonValue::Kind::Null);
    // The SACL's read failed; the callback entry may be one the system puts into no text.
    ASSERT_FALSE(item.at(L"unread").list.empty());
    EXPECT_EQ(item.at(L"unread").list[0], L"SACL (Access denied)");
    EXPECT_NE(item.at(L"sddl").text.find(L"D:PAI(A;OICI;FA;;;SY)"), std::wstring::npos);
    const JsonObject& end = records[1];
    EXPECT_EQ(end.at(L"kind").text, L"end");
    EXPECT_EQ(end.at(L"items").number, 1u);
    EXPECT_TRUE(end.at(L"complete").truth);
    // The parts are lists of objects, which the tests' reader does not take: the program's
    // own reader gives them.
    ScratchFolder scratch(L"TestFileACLCmd");
    const std::wstring path = scratch.PathOf(L"dump.jsonl");
    ASSERT_TRUE(WriteFileBytes(path, MakeDump(TFormat::Json, tree)));
    TDumpReader reader(path);
    TDumpItem read;
    ASSERT_TRUE(reader.Next(read));
    ASSERT_EQ(read.Dacl.Entries.size(), 2u);
    // A callback entry's condition is its data, and part of what it is.
    EXPECT_EQ(DumpEntryText(read.Dacl.Entries[1]), L"(XA;;0x001F01FF;;;S-1-1-0;01020304)");
    ASSERT_EQ(read.Label.Entries.size(), 1u);
    EXPECT_EQ(DumpEntryText(read.Label.Entries[0]), L"(ML;;0x00000003;;;S-1-16-4096)");
}

} // namespace
