// The console program's records in each format, read back by parsers of the formats' own
// rules and compared field by field with what was made: names that hold a comma, a quote, a
// ";", a character outside the basic plane and a lone surrogate; files, explicit labels, the
// SID search, the reports on standard error and a stopped run.
#include "console/ConsoleTestSupport.h"
#include "console/RecordParsers.h"
#include "console/Records.h"
#include "console/Verbs.h"

#include "registry/KeyNames.h"
#include "security/AceText.h"
#include "security/Sddl.h"
#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace console_test;
using testsupport::Answer;
using testsupport::Answers;
using testsupport::FakeAccount;
using testsupport::FakeFileReader;
using testsupport::FakeKeyReader;
using testsupport::KeyValue;
using testsupport::ScratchFolder;
using testsupport::ScratchKey;
using testsupport::SetKeyValue;

// A record as a script reads it: each field's text (a list joined by "|", null empty).
using Fields = std::map<std::wstring, std::wstring>;

const std::vector<std::wstring> NameFields{L"item", L"level", L"account"};

bool HoldsLoneSurrogate(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (IS_HIGH_SURROGATE(c) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]))
            ++i;
        else if (IS_HIGH_SURROGATE(c) || IS_LOW_SURROGATE(c))
            return true;
    }
    return false;
}

std::wstring JoinedList(const std::vector<std::wstring>& words)
{
    std::wstring joined;
    for (const std::wstring& word : words)
        joined += (joined.empty() ? L"" : L"|") + word;
    return joined;
}

Fields FieldsOfJson(const JsonObject& object)
{
    Fields fields;
    for (const auto& [name, value] : object) {
        switch (value.kind) {
        case JsonValue::Kind::Null:
            fields[name] = L"";
            break;
        case JsonValue::Kind::Text:
            fields[name] = value.text;
            break;
        case JsonValue::Kind::Number:
            fields[name] = std::to_wstring(value.number);
            break;
        case JsonValue::Kind::Truth:
            fields[name] = value.truth ? L"true" : L"false";
            break;
        case JsonValue::Kind::List:
        case JsonValue::Kind::Objects:
            fields[name] = JoinedList(value.list);
            break;
        }
    }
    return fields;
}

// The records of a run's text as a script reads them in the format: JSON Lines or CSV from the
// UTF-8 bytes that a file or a pipe gets, names read back from their notation in CSV.
std::vector<Fields> ReadBack(TFormat format, const std::wstring& text)
{
    EXPECT_FALSE(HoldsLoneSurrogate(text)) << "a lone surrogate left as it is";
    const std::string bytes = ToUtf8(text);
    std::vector<Fields> records;
    if (format == TFormat::Json) {
        for (const JsonObject& object : ParseJsonLines(bytes))
            records.push_back(FieldsOfJson(object));
        return records;
    }
    for (Fields fields : CsvObjects(ParseCsv(bytes))) {
        for (const std::wstring& name : NameFields)
            if (const auto field = fields.find(name); field != fields.end())
                field->second = KeyNameOfShown(field->second);
        records.push_back(fields);
    }
    return records;
}

// The header line of a CSV text.
std::vector<std::wstring> CsvHeader(const std::wstring& text)
{
    const auto records = ParseCsv(ToUtf8(text));
    return records.empty() ? std::vector<std::wstring>{} : records.front();
}

// The SID of an account that is gone: no lookup names it.
const wchar_t* const Orphan = L"S-1-5-21-1-2-3-4444";

std::unique_ptr<FakeAccount> Accounts()
{
    auto account = std::make_unique<FakeAccount>();
    // The label levels and a SID of a deleted account name nobody, as where the system cannot
    // name them.
    for (const wchar_t* sid : {L"S-1-16-4096", L"S-1-16-8192", L"S-1-16-12288", Orphan})
        account->Failures[sid] = ERROR_NONE_MAPPED;
    account->SidsByName = {{L"BUILTIN\\Administrators", L"S-1-5-32-544"},
                           {L"Gone", L"S-1-5-21-1-2-3-4444"}};
    return account;
}

struct Ran {
    int Status;
    std::wstring Out;
    std::wstring Err;
};

Ran RunWith(const std::vector<std::wstring>& arguments, TFileACLSpec& files, TRegACLSpec& keys,
            TRunWatch* watch = nullptr, const std::optional<std::wstring>& notice = std::nullopt)
{
    TRegistryExt registry;
    const auto lookup = Accounts();
    TCommandReaders readers{files, keys, registry, *lookup, watch};
    TStringOut out;
    TStringOut err;
    const int status = RunCommandLine(arguments, readers, out, err, notice);
    return {status, out.Text, err.Text};
}

const TFormat AllFormats[] = {TFormat::Text, TFormat::Json, TFormat::Csv};

const wchar_t* FormatName(TFormat format)
{
    return format == TFormat::Json ? L"json" : format == TFormat::Csv ? L"csv" : L"text";
}

// ---------------------------------------------------------------------------------------
// Each format's writing of a hostile value, read back

TEST(Records, EveryValueReadsBackExactlyInJsonAndCsv)
{
    const std::wstring hostile[] = {
        L"plain",
        L"a,b",
        L"say \"hi\"",
        L"x;y",
        L"\xD834\xDD1E clef",
        L"lone\xDC00"
        L"after",
        L"high\xD800",
        L"nul\0inside"s,
        L"`0 and ``",
        L"=SUM(A1)",
        L"tab\tline\r\nbreak",
        L"lone\rreturn",
        L"lone\nfeed",
        L"\x01"
        L"first\x1Flast",
        L"\x7F",
        L"high\xD800"
        L"before a letter",
        L"\xDC00\xD800",
        L"  two blanks  ",
        L"back\\slash",
        L"",
    };
    for (const std::wstring& value : hostile) {
        SCOPED_TRACE(testing::PrintToString(ToUtf8(WrittenName(value))));
        const TRecord record{{L"item", TName{value}},
                             {L"message", WrittenName(value)},
                             {L"words", TWords{L"NW", L"NR"}},
                             {L"number", 4294967295ULL},
                             {L"truth", true},
                             {L"none", TValue()}};
        TStringOut json;
        TRecordOut(TFormat::Json, json,
                   {L"item", L"message", L"words", L"number", L"truth", L"none"})
            .Write(record, L"");
        const std::vector<Fields> fromJson = ReadBack(TFormat::Json, json.Text);
        ASSERT_EQ(fromJson.size(), 1u);
        EXPECT_EQ(fromJson[0], (Fields{{L"item", value},
                                       {L"message", WrittenName(value)},
                                       {L"words", L"NW|NR"},
                                       {L"number", L"4294967295"},
                                       {L"truth", L"true"},
                                       {L"none", L""}}));

        TStringOut csv;
        TRecordOut csvOut(TFormat::Csv, csv,
                          {L"item", L"message", L"words", L"number", L"truth", L"none"});
        csvOut.Write(record, L"");
        EXPECT_EQ(CsvHeader(csv.Text), (std::vector<std::wstring>{L"item", L"message", L"words",
                                                                  L"number", L"truth", L"none"}));
        const std::vector<Fields> fromCsv = ReadBack(TFormat::Csv, csv.Text);
        ASSERT_EQ(fromCsv.size(), 1u);
        // A name comes back through the notation; a text stays exactly as it was given.
        EXPECT_EQ(fromCsv[0].at(L"item"), value);
        EXPECT_EQ(fromCsv[0].at(L"message"), WrittenName(value));
        EXPECT_EQ(fromCsv[0].at(L"words"), L"NW|NR");
        EXPECT_EQ(fromCsv[0].at(L"none"), L"");
    }
}

// The kit reads an unquoted field as Import-Csv does, so that a test sees a value's blanks
// come back only from a quoted field.
TEST(CsvReader, ReadsUnquotedFieldsAsImportCsvDoes)
{
    const struct {
        std::string Bytes;
        std::vector<std::wstring> Fields;
    } cases[] = {
        {"a,b\r\n", {L"a", L"b"}},
        {"  two blanks  ,x\r\n", {L"two blanks ", L"x"}},
        {" one ,\tblank\t\r\n", {L"one ", L"blank\t"}},
        {"in  side,   \r\n", {L"in  side", L""}},
        {"\"  two blanks  \",\" one \"\r\n", {L"  two blanks  ", L" one "}},
        {",\"\"\r\n", {L"", L""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(ParseCsv(c.Bytes), (std::vector<std::vector<std::wstring>>{c.Fields}));
    }
}

// A text (a message, a decoded entry) is written as it is: JSON escapes what it must, CSV
// quotes it; the edges of JSON's escaped range and the blanks that an unquoted CSV field
// loses are among them.
TEST(Records, EveryTextReadsBackExactlyInJsonAndCsv)
{
    const std::wstring texts[] = {
        L"",           L"plain",     L"lone\rreturn",   L"lone\nfeed",  L"\r\n",
        L"tab\t",      L"\x01",      L"\x1F",           L"\x20",        L"\x7F",
        L" leading",   L"trailing ", L"  two blanks  ", L"\tblank\t\t", L"a,b",
        L"say \"hi\"", L"=SUM(A1)",  L"\xD834\xDD1E",
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(testing::PrintToString(ToUtf8(text)));
        const TRecord record{{L"message", text}};
        for (const TFormat format : {TFormat::Json, TFormat::Csv}) {
            SCOPED_TRACE(ToUtf8(FormatName(format)));
            TStringOut out;
            TRecordOut(format, out, {L"message"}).Write(record, L"");
            EXPECT_EQ(ReadBack(format, out.Text), (std::vector<Fields>{{{L"message", text}}}));
        }
    }
}

// Every CSV field is quoted, the header's and the empty ones too.
TEST(Records, CsvStartsWithItsHeaderOnceAndTextIsTheCallersLine)
{
    TStringOut csv;
    TRecordOut out(TFormat::Csv, csv, {L"item", L"what", L"code"});
    out.Start();
    out.Start();
    EXPECT_EQ(csv.Text, L"\"item\",\"what\",\"code\"\r\n");
    out.Write({{L"item", TName{L"a\tb"}}, {L"what", std::wstring(L"b \"c\"")}, {L"code", TValue()}},
              L"ignored");
    EXPECT_EQ(csv.Text, L"\"item\",\"what\",\"code\"\r\n\"a`u0009b\",\"b \"\"c\"\"\",\"\"\r\n");

    TStringOut text;
    TRecordOut lines(TFormat::Text, text, {L"item"});
    lines.Start();
    lines.Write({{L"item", TName{L"a"}}}, L"the line");
    EXPECT_EQ(text.Text, L"the line\r\n");
}

// ---------------------------------------------------------------------------------------
// A tree of keys with hostile names, each holding its whole descriptor in a value

struct HostileKey {
    std::wstring Name;
    std::wstring Sddl;
    // The first label entry's fields as a record gives them.
    const wchar_t* Sid;
    const wchar_t* Policy;
    const wchar_t* Mask;
    const wchar_t* Flags;
    const wchar_t* FlagsRaw;
    const wchar_t* Inherited;
};

const HostileKey HostileKeys[] = {
    {L"a,b", L"O:BAG:SYD:(A;CI;KA;;;BA)S:(ML;;NW;;;LW)", L"S-1-16-4096", L"NW", L"1", L"", L"0",
     L"false"},
    {L"say \"hi\"", L"O:BAG:SYD:(A;;KR;;;WD)S:(ML;CI;NWNR;;;ME)", L"S-1-16-8192", L"NW|NR", L"3",
     L"CI", L"2", L"false"},
    {L"x;y", L"O:SYG:SYD:(A;;KA;;;SY)(A;;KR;;;S-1-5-21-1-2-3-4444)S:(ML;OICIID;NWNRNX;;;HI)",
     L"S-1-16-12288", L"NW|NR|NX", L"7", L"OI|CI|ID", L"19", L"true"},
    {L"\xD834\xDD1E clef", L"O:BAG:SYD:(A;;KA;;;BA)S:(ML;ID;NW;;;LW)", L"S-1-16-4096", L"NW", L"1",
     L"ID", L"16", L"true"},
    {L"lone\xDC00", L"O:BAG:SYD:(A;CI;KA;;;BA)S:(ML;;NW;;;LW)", L"S-1-16-4096", L"NW", L"1", L"",
     L"0", L"false"},
    // A tab would split a text line into columns, a line break into lines.
    {L"tab\there\r\nline\x1F", L"O:BAG:SYD:(A;;KA;;;SY)S:(ML;ID;NW;;;ME)", L"S-1-16-8192", L"NW",
     L"1", L"ID", L"16", L"true"},
};

class HostileKeyTree : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.Created());
        for (const HostileKey& key : HostileKeys) {
            ASSERT_TRUE(scratch_.AddKey(key.Name)) << ToUtf8(WrittenName(key.Name));
            const unique_hkey opened = scratch_.Open(KEY_ALL_ACCESS, key.Name);
            ASSERT_TRUE(opened) << ToUtf8(WrittenName(key.Name));
            ASSERT_TRUE(SetKeyValue(opened.get(), L"Sddl", key.Sddl));
        }
        // What the registry lists must be the names made, the lone surrogate included.
        std::vector<std::wstring> made;
        for (const HostileKey& key : HostileKeys)
            made.push_back(key.Name);
        std::vector<std::wstring> listed = testsupport::SubkeyNames(scratch_.Key());
        std::sort(made.begin(), made.end());
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(listed, made);
    }

    static Answer Lookup(HKEY key, BYTE)
    {
        const std::wstring sddl = KeyValue(key, L"Sddl");
        return sddl.empty() ? Answer::None() : Answer::Sddl(sddl);
    }

    std::wstring Start() const { return L"HKCU\\" + scratch_.Path(); }
    std::wstring ItemOf(const HostileKey& key) const { return Start() + L"\\" + key.Name + L"\\"; }

    Ran Command(std::vector<std::wstring> arguments, TFormat format, TRunWatch* watch = nullptr)
    {
        arguments.push_back(L"--format");
        arguments.push_back(FormatName(format));
        FakeKeyReader keys(&Lookup);
        FakeFileReader files;
        return RunWith(arguments, files, keys, watch);
    }

    ScratchKey scratch_{L"TestFileACLCmd"};
};

TEST_F(HostileKeyTree, ScanGivesEveryFieldOfEveryLabelledKeyInEachFormat)
{
    std::map<std::wstring, Fields> expected;
    for (const HostileKey& key : HostileKeys)
        expected[ItemOf(key)] = {
            {L"item", ItemOf(key)}, {L"kind", L"key"},           {L"level", key.Sid},
            {L"sid", key.Sid},      {L"policy", key.Policy},     {L"mask", key.Mask},
            {L"flags", key.Flags},  {L"flagsRaw", key.FlagsRaw}, {L"inherited", key.Inherited}};
    for (const TFormat format : AllFormats) {
        SCOPED_TRACE(testing::PrintToString(ToUtf8(FormatName(format))));
        const Ran run = Command({L"scan", Start()}, format);
        EXPECT_EQ(run.Status, StatusDone);
        EXPECT_EQ(run.Err, L"");
        std::map<std::wstring, Fields> found;
        if (format == TFormat::Text) {
            // The window's line, the name in the notation: the item up to the last ";".
            EXPECT_FALSE(HoldsLoneSurrogate(run.Out));
            for (const std::wstring& line : LinesOf(run.Out)) {
                const size_t cut = line.rfind(L';');
                ASSERT_NE(cut, std::wstring::npos);
                const std::wstring item = KeyNameOfShown(line.substr(0, cut));
                found[item] = {{L"item", item}, {L"level", line.substr(cut + 1)}};
            }
            for (auto& [item, fields] : expected)
                EXPECT_EQ(found[item], (Fields{{L"item", item}, {L"level", fields.at(L"level")}}));
            continue;
        }
        if (format == TFormat::Csv) {
            EXPECT_EQ(CsvHeader(run.Out),
                      (std::vector<std::wstring>{L"item", L"kind", L"level", L"sid", L"policy",
                                                 L"mask", L"flags", L"flagsRaw", L"inherited"}));
        }
        for (const Fields& record : ReadBack(format, run.Out))
            found[record.at(L"item")] = record;
        EXPECT_EQ(found, expected);
    }
}

TEST_F(HostileKeyTree, ExplicitLeavesOutTheKeysWhoseLabelIsInherited)
{
    std::set<std::wstring> expected;
    for (const HostileKey& key : HostileKeys)
        if (std::wstring(key.Inherited) == L"false")
            expected.insert(ItemOf(key));
    ASSERT_EQ(expected.size(), 3u);
    const Ran run = Command({L"scan", Start(), L"--explicit"}, TFormat::Json);
    EXPECT_EQ(run.Status, StatusDone);
    std::set<std::wstring> found;
    for (const Fields& record : ReadBack(TFormat::Json, run.Out)) {
        found.insert(record.at(L"item"));
        EXPECT_EQ(record.at(L"inherited"), L"false");
    }
    EXPECT_EQ(found, expected);
}

// show of the key named with a lone surrogate, typed in the notation and as it is: the owner
// and the group first, then every entry of each part, each field as the window's cells give it.
TEST_F(HostileKeyTree, ShowGivesTheOwnerTheGroupAndEveryEntryInEachFormat)
{
    const HostileKey& key = HostileKeys[4];
    const std::wstring item = ItemOf(key);
    const auto lookup = Accounts();
    FakeKeyReader oracle(&Lookup);
    const unique_hkey opened = scratch_.Open(KEY_READ, key.Name);
    ASSERT_TRUE(opened);
    std::vector<Fields> expected{
        {{L"item", item},
         {L"part", L"owner"},
         {L"type", L""},
         {L"account", L""},
         {L"sid", L"S-1-5-32-544"},
         {L"mask", L""},
         {L"flags", L""},
         {L"flagsRaw", L""},
         {L"rights", L""},
         {L"objectType", L""},
         {L"inheritedObjectType", L""},
         {L"data", L""}},
        {{L"item", item},
         {L"part", L"group"},
         {L"type", L""},
         {L"account", L""},
         {L"sid", L"S-1-5-18"},
         {L"mask", L""},
         {L"flags", L""},
         {L"flagsRaw", L""},
         {L"rights", L""},
         {L"objectType", L""},
         {L"inheritedObjectType", L""},
         {L"data", L""}},
    };
    for (Fields& holder : expected) {
        std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
        PSID made = nullptr;
        ASSERT_TRUE(::ConvertStringSidToSidW(holder.at(L"sid").c_str(), &made));
        holder[L"account"] = SidAccountCell(made, *lookup);
        ::LocalFree(made);
    }
    const struct {
        BYTE part;
        const wchar_t* word;
        const wchar_t* type;
        const wchar_t* sid;
        const wchar_t* mask;
        const wchar_t* flags;
        const wchar_t* flagsRaw;
    } entries[] = {
        {LABEL_SECURITY_INFORMATION, L"label", L"17", L"S-1-16-4096", L"1", L"", L"0"},
        {SACL_SECURITY_INFORMATION, L"sacl", L"17", L"S-1-16-4096", L"1", L"", L"0"},
        {DACL_SECURITY_INFORMATION, L"dacl", L"0", L"S-1-5-32-544", L"983103", L"CI", L"2"},
    };
    for (const auto& e : entries) {
        SetSecurityInfo(oracle, e.part);
        oracle.LoadFromKey(opened.get());
        ASSERT_EQ(oracle.Count(), 1);
        const TEntryCells cells =
            EntryCells(oracle.GetEntry(0), TItemKind::Key, *lookup, TEntryText::Line);
        expected.push_back({{L"item", item},
                            {L"part", e.word},
                            {L"type", e.type},
                            {L"account", cells.Account},
                            {L"sid", e.sid},
                            {L"mask", e.mask},
                            {L"flags", e.flags},
                            {L"flagsRaw", e.flagsRaw},
                            {L"rights", cells.Text},
                            {L"objectType", L""},
                            {L"inheritedObjectType", L""},
                            {L"data", L""}});
    }
    for (const std::wstring& typed : {WrittenName(item), item}) {
        for (const TFormat format : {TFormat::Json, TFormat::Csv}) {
            SCOPED_TRACE(ToUtf8(WrittenName(typed)) + " " + ToUtf8(FormatName(format)));
            const Ran run = Command({L"show", typed}, format);
            EXPECT_EQ(run.Status, StatusDone);
            EXPECT_EQ(run.Err, L"");
            EXPECT_EQ(ReadBack(format, run.Out), expected);
        }
    }
    // In text the owner and the group lead, then the rows; the name never shows raw.
    const Ran text = Command({L"show", WrittenName(item)}, TFormat::Text);
    const std::vector<std::wstring> lines = LinesOf(text.Out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"Propriétaire\t" + expected[0].at(L"account") + L"\tS-1-5-32-544");
    EXPECT_EQ(lines[1], L"Groupe\t" + expected[1].at(L"account") + L"\tS-1-5-18");
    EXPECT_TRUE(lines[4].starts_with(L"DACL\t"));
}

TEST_F(HostileKeyTree, SddlGivesTheItemTheTextAndTheUnreadPartsInEachFormat)
{
    for (const HostileKey& key : HostileKeys) {
        const std::wstring item = ItemOf(key);
        FakeKeyReader oracle(&Lookup);
        const unique_hkey opened = scratch_.Open(KEY_READ, key.Name);
        const TDescriptorSddl descriptor = KeyDescriptorSddl(oracle, opened.get());
        ASSERT_FALSE(descriptor.Sddl.empty());
        for (const TFormat format : {TFormat::Json, TFormat::Csv}) {
            SCOPED_TRACE(ToUtf8(WrittenName(item)) + " " + ToUtf8(FormatName(format)));
            const Ran run = Command({L"sddl", WrittenName(item)}, format);
            EXPECT_EQ(run.Status, StatusDone);
            EXPECT_EQ(ReadBack(format, run.Out),
                      (std::vector<Fields>{
                          {{L"item", item}, {L"sddl", descriptor.Sddl}, {L"unread", L""}}}));
        }
        const Ran text = Command({L"sddl", WrittenName(item)}, TFormat::Text);
        EXPECT_EQ(text.Out, descriptor.Sddl + L"\r\n");
    }
}

// find by a SID, by an account's name and by the SID of an account that is gone: one record
// per entry naming it, whatever part holds it, the item's name exact.
TEST_F(HostileKeyTree, FindListsEveryEntryNamingTheSidWhateverTheFormat)
{
    const struct {
        const char* name;
        std::wstring searched;
        std::multiset<std::wstring> items; // item and part of each entry found
    } cases[] = {
        {"a label level by its SID",
         L"S-1-16-4096",
         {ItemOf(HostileKeys[0]) + L" label", ItemOf(HostileKeys[0]) + L" sacl",
          ItemOf(HostileKeys[3]) + L" label", ItemOf(HostileKeys[3]) + L" sacl",
          ItemOf(HostileKeys[4]) + L" label", ItemOf(HostileKeys[4]) + L" sacl"}},
        {"an account by its name",
         L"BUILTIN\\Administrators",
         {ItemOf(HostileKeys[0]) + L" dacl", ItemOf(HostileKeys[3]) + L" dacl",
          ItemOf(HostileKeys[4]) + L" dacl"}},
        {"a label level, on a key whose name holds a tab and a line break",
         L"S-1-16-8192",
         {ItemOf(HostileKeys[1]) + L" label", ItemOf(HostileKeys[1]) + L" sacl",
          ItemOf(HostileKeys[5]) + L" label", ItemOf(HostileKeys[5]) + L" sacl"}},
        {"a deleted account's SID", Orphan, {ItemOf(HostileKeys[2]) + L" dacl"}},
        {"a deleted account's SID in lower case",
         L"s-1-5-21-1-2-3-4444",
         {ItemOf(HostileKeys[2]) + L" dacl"}},
    };
    for (const auto& c : cases) {
        for (const TFormat format : AllFormats) {
            SCOPED_TRACE(std::string(c.name) + " " + ToUtf8(FormatName(format)));
            const Ran run = Command({L"find", c.searched, Start()}, format);
            EXPECT_EQ(run.Status, StatusDone);
            EXPECT_EQ(run.Err, L"");
            std::multiset<std::wstring> found;
            if (format == TFormat::Text) {
                for (const std::wstring& line : LinesOf(run.Out)) {
                    const size_t tab = line.find(L'\t');
                    const size_t next = line.find(L'\t', tab + 1);
                    std::wstring part = line.substr(tab + 1, next - tab - 1);
                    ::CharLowerBuffW(part.data(), static_cast<DWORD>(part.size()));
                    found.insert(KeyNameOfShown(line.substr(0, tab)) + L" " + part);
                }
            }
            else {
                for (const Fields& record : ReadBack(format, run.Out))
                    found.insert(record.at(L"item") + L" " + record.at(L"part"));
            }
            EXPECT_EQ(found, c.items);
        }
    }
}

TEST_F(HostileKeyTree, AnAccountFindCannotResolveIsAUsageError)
{
    const Ran run = Command({L"find", L"Nobody Here", Start()}, TFormat::Json);
    EXPECT_EQ(run.Status, StatusUsage);
    EXPECT_EQ(run.Out, L"");
    EXPECT_NE(run.Err.find(L"Compte inconnu : « Nobody Here »"), std::wstring::npos)
        << ToUtf8(run.Err);
    EXPECT_NE(run.Err.find(SystemErrorText(ERROR_NONE_MAPPED)), std::wstring::npos);
}

// A stopped run writes what it found before the stop, says so, and ends with status 3.
TEST_F(HostileKeyTree, AStoppedScanKeepsWhatItFoundAndGivesStatusThree)
{
    // The start and two keys are examined; the stop comes before the third.
    StoppingWatch watch(3);
    const Ran run = Command({L"scan", Start()}, TFormat::Json, &watch);
    EXPECT_EQ(run.Status, StatusStopped);
    EXPECT_TRUE(watch.finished);
    EXPECT_EQ(ReadBack(TFormat::Json, run.Out).size(), 2u);
    EXPECT_EQ(watch.found, 2);
    const std::vector<Fields> problems = ReadBack(TFormat::Json, run.Err);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].at(L"what"), L"stopped");
    EXPECT_EQ(problems[0].at(L"message"), L"Interrompu");

    StoppingWatch never(1000);
    EXPECT_EQ(Command({L"scan", Start()}, TFormat::Text, &never).Status, StatusDone);
    EXPECT_EQ(never.found, 6);
}

// ---------------------------------------------------------------------------------------
// Folders and files

class HostileFolderTree : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.Created());
        for (const wchar_t* folder : {L"a,b", L"x;y", L"\xD834\xDD1E clef"})
            ASSERT_TRUE(scratch_.AddFolder(folder));
        ASSERT_TRUE(scratch_.AddFile(L"a,b\\f;1.txt"));
        ASSERT_TRUE(scratch_.AddFile(L"plain.txt"));
        const std::wstring plain = L"O:BAG:SYD:(A;;FA;;;BA)";
        objects_[L""] = Parts(plain);
        objects_[scratch_.PathOf(L"a,b")] = Parts(plain + L"S:(ML;OICI;NW;;;LW)");
        objects_[scratch_.PathOf(L"a,b\\f;1.txt")] = Parts(plain + L"S:(ML;ID;NWNR;;;LW)");
        objects_[scratch_.PathOf(L"x;y")] = Parts(plain + L"S:(ML;OICIID;NW;;;ME)");
        objects_[scratch_.PathOf(L"plain.txt")] = Parts(plain + L"S:(ML;;NW;;;HI)");
    }

    static Answers Parts(const std::wstring& sddl)
    {
        const Answer whole = Answer::Sddl(sddl);
        return {{LABEL_SECURITY_INFORMATION, whole},
                {SACL_SECURITY_INFORMATION, whole},
                {DACL_SECURITY_INFORMATION, whole},
                {OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, whole}};
    }

    Ran Command(std::vector<std::wstring> arguments, TFormat format)
    {
        arguments.push_back(L"--format");
        arguments.push_back(FormatName(format));
        FakeFileReader files(objects_, log_);
        FakeKeyReader keys;
        return RunWith(arguments, files, keys);
    }

    // item and kind of each record of a scan.
    std::set<std::wstring> Found(const std::vector<std::wstring>& arguments, TFormat format)
    {
        const Ran run = Command(arguments, format);
        EXPECT_EQ(run.Status, StatusDone);
        std::set<std::wstring> found;
        for (const Fields& record : ReadBack(format, run.Out))
            found.insert(record.at(L"item") + L" " + record.at(L"kind"));
        return found;
    }

    ScratchFolder scratch_{L"TestFileACLCmd"};
    std::map<std::wstring, Answers> objects_;
    testsupport::ReadLog log_;
};

TEST_F(HostileFolderTree, FilesAreExaminedOnlyWhenAskedForAndGiveTheirRecordsLikeFolders)
{
    const std::wstring start = scratch_.Path();
    for (const TFormat format : {TFormat::Json, TFormat::Csv}) {
        SCOPED_TRACE(ToUtf8(FormatName(format)));
        EXPECT_EQ(Found({L"scan", start}, format),
                  (std::set<std::wstring>{scratch_.PathOf(L"a,b") + L" folder",
                                          scratch_.PathOf(L"x;y") + L" folder"}));
        EXPECT_EQ(Found({L"scan", start, L"--files"}, format),
                  (std::set<std::wstring>{scratch_.PathOf(L"a,b") + L" folder",
                                          scratch_.PathOf(L"x;y") + L" folder",
                                          scratch_.PathOf(L"a,b\\f;1.txt") + L" file",
                                          scratch_.PathOf(L"plain.txt") + L" file"}));
        EXPECT_EQ(Found({L"scan", start, L"--files", L"--explicit"}, format),
                  (std::set<std::wstring>{scratch_.PathOf(L"a,b") + L" folder",
                                          scratch_.PathOf(L"plain.txt") + L" file"}));
    }
    // In text a file's line is a folder's: "path;level".
    const Ran text = Command({L"scan", start, L"--files", L"--explicit"}, TFormat::Text);
    std::vector<std::wstring> lines = LinesOf(text.Out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::wstring>{scratch_.PathOf(L"a,b") + L";S-1-16-4096",
                                                scratch_.PathOf(L"plain.txt") + L";S-1-16-12288"}));
}

TEST_F(HostileFolderTree, FindSearchesFilesOnlyWhenAskedFor)
{
    objects_[scratch_.PathOf(L"x;y")] =
        Parts(L"O:BAG:SYD:(A;;FA;;;BA)(A;;FR;;;S-1-5-21-1-2-3-4444)");
    objects_[scratch_.PathOf(L"plain.txt")] = Parts(L"O:BAG:SYD:(D;;FA;;;S-1-5-21-1-2-3-4444)");
    std::set<std::wstring> found;
    for (const Fields& record :
         ReadBack(TFormat::Csv, Command({L"find", L"Gone", scratch_.Path()}, TFormat::Csv).Out))
        found.insert(record.at(L"item") + L" " + record.at(L"part") + L" " + record.at(L"type"));
    EXPECT_EQ(found, (std::set<std::wstring>{scratch_.PathOf(L"x;y") + L" dacl 0"}));
    found.clear();
    for (const Fields& record :
         ReadBack(TFormat::Json,
                  Command({L"find", Orphan, scratch_.Path(), L"--files"}, TFormat::Json).Out))
        found.insert(record.at(L"item") + L" " + record.at(L"part") + L" " + record.at(L"type"));
    EXPECT_EQ(found, (std::set<std::wstring>{scratch_.PathOf(L"x;y") + L" dacl 0",
                                             scratch_.PathOf(L"plain.txt") + L" dacl 1"}));
}

// In JSON and CSV, standard error holds records too: the notice first, then each item skipped
// with what failed, the message and the system's code.
TEST_F(HostileFolderTree, SkippedItemsAndTheNoticeAreRecordsOnStandardError)
{
    objects_[scratch_.PathOf(L"x;y")] = {
        {LABEL_SECURITY_INFORMATION, Answer::Error(ERROR_ACCESS_DENIED)}};
    for (const TFormat format : {TFormat::Json, TFormat::Csv}) {
        SCOPED_TRACE(ToUtf8(FormatName(format)));
        FakeFileReader files(objects_, log_);
        FakeKeyReader keys;
        const Ran run =
            RunWith({L"scan", scratch_.Path(), L"--skipped", L"--format", FormatName(format)},
                    files, keys, nullptr, std::wstring(L"Avis"));
        EXPECT_EQ(run.Status, StatusDone);
        const std::vector<Fields> problems = ReadBack(format, run.Err);
        ASSERT_EQ(problems.size(), 2u) << ToUtf8(run.Err);
        EXPECT_EQ(
            problems[0],
            (Fields{{L"item", L""}, {L"what", L"notice"}, {L"message", L"Avis"}, {L"code", L""}}));
        EXPECT_EQ(problems[1], (Fields{{L"item", scratch_.PathOf(L"x;y")},
                                       {L"what", L"label"},
                                       {L"message", SystemErrorText(ERROR_ACCESS_DENIED)},
                                       {L"code", std::to_wstring(ERROR_ACCESS_DENIED)}}));
    }
}

// The output file of JSON starts with no byte-order mark; CSV's and text's with one.
TEST_F(HostileFolderTree, OnlyJsonFilesGoWithoutAByteOrderMark)
{
    ScratchFolder outputs(L"TestFileACLCmd");
    ASSERT_TRUE(outputs.Created());
    for (const TFormat format : AllFormats) {
        SCOPED_TRACE(ToUtf8(FormatName(format)));
        const std::wstring file = outputs.PathOf(std::wstring(L"out.") + FormatName(format));
        const Ran run = Command({L"scan", scratch_.Path(), L"--output", file}, format);
        EXPECT_EQ(run.Status, StatusDone);
        EXPECT_EQ(run.Out, L"");
        const std::string bytes = FileBytes(file);
        EXPECT_EQ(bytes.starts_with("\xEF\xBB\xBF"), format != TFormat::Json);
        if (format == TFormat::Json) {
            EXPECT_EQ(ParseJsonLines(bytes).size(), 2u);
        }
        if (format == TFormat::Csv) {
            bool mark = false;
            EXPECT_EQ(CsvObjects(ParseCsv(bytes, &mark)).size(), 2u);
            EXPECT_TRUE(mark);
        }
    }
}

} // namespace
