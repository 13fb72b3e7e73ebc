// access: what a requester may do with an item or with each item below it, run in-process on
// scratch folders and keys, through the test kit's fake reader where labels are involved (the
// system under Wine stores none) and the system's own reads for the rest.
#include "console/ConsoleTestSupport.h"
#include "console/RecordParsers.h"
#include "console/Verbs.h"

#include "security/AccessRights.h"
#include "security/AceText.h"
#include "testsupport/AceBytes.h"
#include "testsupport/FakeAccount.h"
#include "testsupport/FakeGroups.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace console_test;
using namespace std::string_literals;
using testsupport::Answer;
using testsupport::Answers;
using testsupport::FakeAccount;
using testsupport::FakeDescriptorReader;
using testsupport::FakeGroupSource;
using testsupport::ScratchFolder;
using testsupport::ScratchKey;

constexpr BYTE Holders = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
constexpr BYTE Dacl = DACL_SECURITY_INFORMATION;
constexpr BYTE Label = LABEL_SECURITY_INFORMATION;
// An owner outside every requester, so that no right comes from owning.
const wchar_t* const OtherOwner = L"O:S-1-5-21-1-2-3-500G:SY";
const wchar_t* const AllToEveryone = L"D:(A;OICI;FA;;;WD)";

struct Outcome {
    int Status;
    std::wstring Out;
    std::vector<std::wstring> Err;
};

// One run of access with the readers given; the accounts are named by the kit's fake account
// the same on any system.
Outcome RunAccess(std::vector<std::wstring> arguments, TDescriptorReader* reader,
                  TGroupSource* groups = nullptr, TRunWatch* watch = nullptr,
                  TAccount* lookup = nullptr)
{
    arguments.insert(arguments.begin(), L"access");
    testsupport::FakeFileReader files;
    testsupport::FakeKeyReader keys;
    TRegistryExt registry;
    testsupport::NamingAccount naming;
    TCommandReaders readers{files, keys,   registry, lookup ? *lookup : naming,
                            watch, reader, groups};
    TStringOut out;
    TStringOut err;
    const int status = RunCommandLine(arguments, readers, out, err);
    return {status, out.Text, LinesOf(err.Text)};
}

std::vector<JsonObject> Json(const Outcome& outcome)
{
    return ParseJsonLines(ToUtf8(outcome.Out));
}

std::vector<std::wstring> Texts(const JsonValue& value)
{
    return value.list;
}

// The rights of a list of answers by name, each with its cause.
std::map<std::wstring, std::wstring> Causes(const JsonValue& list)
{
    std::map<std::wstring, std::wstring> causes;
    for (const JsonObject& answer : ObjectsOf(list))
        causes[answer.at(L"right").text] = answer.at(L"cause").text;
    return causes;
}

DWORD Mask(const std::vector<std::wstring>& names, TItemKind kind)
{
    DWORD mask = 0;
    for (DWORD right = 1; right != 0; right <<= 1)
        if (std::find(names.begin(), names.end(), RightName(kind, right)) != names.end())
            mask |= right;
    return mask;
}

TEST(AccessCommandLine, OptionsAreReadStrictly)
{
    const struct {
        std::vector<std::wstring> arguments;
        std::optional<DWORD> level;
        std::optional<TLogon> logon;
        std::wstring account;
        bool recurse, files, writable, skipped;
    } cases[] = {
        {{L"access", L"C:\\"}, std::nullopt, std::nullopt, L"", false, false, false, false},
        {{L"ACCESS", L"--LEVEL", L"LOW", L"C:\\"},
         0x1000,
         std::nullopt,
         L"",
         false,
         false,
         false,
         false},
        {{L"access", L"C:\\", L"--level", L"S-1-16-8448"},
         0x2100,
         std::nullopt,
         L"",
         false,
         false,
         false,
         false},
        {{L"access", L"C:\\", L"--level", L"0x3000", L"--writable"},
         0x3000,
         std::nullopt,
         L"",
         false,
         false,
         true,
         false},
        {{L"access", L"--account", L"BUILTIN\\Users", L"--logon", L"Network", L"C:\\"},
         std::nullopt,
         TLogon::Network,
         L"BUILTIN\\Users",
         false,
         false,
         false,
         false},
        {{L"access", L"C:\\", L"--recurse", L"--files", L"--skipped"},
         std::nullopt,
         std::nullopt,
         L"",
         true,
         true,
         false,
         true},
        // After "--", an option's name is an item.
        {{L"access", L"--", L"--level"},
         std::nullopt,
         std::nullopt,
         L"",
         false,
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const TCommand command = ParseCommand(c.arguments);
        EXPECT_EQ(command.Verb, TVerb::Access);
        EXPECT_EQ(command.Level, c.level);
        EXPECT_TRUE(command.Logon == c.logon);
        EXPECT_EQ(command.Account, c.account);
        EXPECT_EQ(command.Recurse, c.recurse);
        EXPECT_EQ(command.Files, c.files);
        EXPECT_EQ(command.Writable, c.writable);
        EXPECT_EQ(command.ReportSkipped, c.skipped);
    }
}

TEST(AccessCommandLine, UsageErrorsNameWhatIsWrongAndReadNothing)
{
    const struct {
        std::vector<std::wstring> arguments;
        std::wstring named;
    } cases[] = {
        {{L"access"}, L"access"},
        {{L"access", L"C:\\", L"--level", L"bogus"}, L"bogus"},
        {{L"access", L"C:\\", L"--level", L"4294967296"}, L"4294967296"},
        {{L"access", L"C:\\", L"--level", L" low"}, L" low"},
        {{L"access", L"C:\\", L"--level"}, L"--level"},
        {{L"access", L"C:\\", L"--level", L""}, L"--level"},
        {{L"access", L"C:\\", L"--level", L"low", L"--level", L"high"}, L"high"},
        {{L"access", L"C:\\", L"--account", L"x", L"--logon", L"remote"}, L"remote"},
        {{L"access", L"C:\\", L"--logon", L"batch"}, L"--logon"},
        {{L"access", L"C:\\", L"--account"}, L"--account"},
        {{L"access", L"C:\\", L"--account", L"a", L"--account", L"b"}, L"b"},
        {{L"access", L"C:\\", L"--files"}, L"--files"},
        {{L"access", L"C:\\", L"--explicit"}, L"--explicit"},
        {{L"scan", L"C:\\", L"--writable"}, L"--writable"},
        {{L"show", L"C:\\", L"--level", L"low"}, L"--level"},
        {{L"find", L"S-1-1-0", L"C:\\", L"--account", L"x"}, L"--account"},
        {{L"access", L"C:\\", L"D:\\"}, L"D:\\"},
    };
    FakeDescriptorReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_THROW(ParseCommand(c.arguments), EUsage);
        std::vector<std::wstring> arguments(c.arguments.begin() + 1, c.arguments.end());
        testsupport::FakeFileReader files;
        testsupport::FakeKeyReader keys;
        TRegistryExt registry;
        testsupport::NamingAccount lookup;
        TCommandReaders readers{files, keys, registry, lookup, nullptr, &reader, nullptr};
        TStringOut out;
        TStringOut err;
        EXPECT_EQ(RunCommandLine(c.arguments, readers, out, err), StatusUsage);
        EXPECT_TRUE(out.Text.empty());
        const std::vector<std::wstring> lines = LinesOf(err.Text);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(c.named), std::wstring::npos) << testing::PrintToString(lines[0]);
    }
    EXPECT_TRUE(reader.Opens.empty()) << "nothing is read for a wrong command line";
}

TEST(AccessCommandLine, TheUsageNamesTheVerbItsOptionsAndWhatIsNotModelled)
{
    const std::wstring usage = UsageText();
    for (const wchar_t* word : {L"access", L"--account", L"--logon", L"--level", L"--recurse",
                                L"--writable", L"interactive", L"AppContainer", L"restreints"})
        EXPECT_NE(usage.find(word), std::wstring::npos) << testing::PrintToString(word);
}

// A scratch tree whose parts the fake reader hands out by path: labels the system would not
// store.
class AccessTree : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.Created());
        reader_.Parts() = {{Holders, Answer::Sddl(OtherOwner)},
                           {Dacl, Answer::Sddl(AllToEveryone)},
                           {Label, Answer::Sddl(L"S:")}};
    }

    std::wstring Folder(const std::wstring& relative)
    {
        EXPECT_TRUE(scratch_.AddFolder(relative));
        return scratch_.PathOf(relative);
    }

    std::wstring File(const std::wstring& relative)
    {
        EXPECT_TRUE(scratch_.AddFile(relative));
        return scratch_.PathOf(relative);
    }

    // The parts of one item: the tree's, with these.
    void Give(const std::wstring& path, const Answers& parts)
    {
        Answers all = reader_.Parts();
        for (const auto& [part, answer] : parts)
            all[part] = answer;
        reader_.Objects[path] = all;
    }

    Outcome Run(std::vector<std::wstring> arguments, TGroupSource* groups = nullptr,
                TRunWatch* watch = nullptr)
    {
        reader_.Opens.clear();
        return RunAccess(std::move(arguments), &reader_, groups, watch);
    }

    ScratchFolder scratch_{L"access"};
    FakeDescriptorReader reader_;
};

// The label's effect at every level, for each policy: below the label nothing writes, and a
// read or an execute passes unless its policy closes it; at or above, the DACL decides alone.
TEST_F(AccessTree, TheLabelDecidesWhatARequesterBelowItMayDo)
{
    const std::wstring folder = Folder(L"labelled");
    // The folder above grants no delete-child: delete is the item's own answer.
    Give(scratch_.Path(), {{Dacl, Answer::Sddl(L"D:(A;;FR;;;WD)")}});
    const struct {
        const char* name;
        const wchar_t* label;
        const wchar_t* labelLevel;
        std::vector<std::wstring> policy;
        bool explicitLabel;
        DWORD level;
    } labels[] = {
        {"none", L"S:", L"medium", {L"NW"}, false, SECURITY_MANDATORY_MEDIUM_RID},
        {"Low NW", L"S:(ML;;NW;;;LW)", L"low", {L"NW"}, true, SECURITY_MANDATORY_LOW_RID},
        {"Medium NW", L"S:(ML;;NW;;;ME)", L"medium", {L"NW"}, true, SECURITY_MANDATORY_MEDIUM_RID},
        {"High NW", L"S:(ML;;NW;;;HI)", L"high", {L"NW"}, true, SECURITY_MANDATORY_HIGH_RID},
        {"High NR", L"S:(ML;;NR;;;HI)", L"high", {L"NR"}, true, SECURITY_MANDATORY_HIGH_RID},
        {"High NX", L"S:(ML;;NX;;;HI)", L"high", {L"NX"}, true, SECURITY_MANDATORY_HIGH_RID},
        {"System NW NR NX",
         L"S:(ML;;NWNRNX;;;SI)",
         L"system",
         {L"NW", L"NR", L"NX"},
         true,
         SECURITY_MANDATORY_SYSTEM_RID},
    };
    const struct {
        const wchar_t* typed;
        DWORD level;
    } levels[] = {{L"low", SECURITY_MANDATORY_LOW_RID},
                  {L"medium", SECURITY_MANDATORY_MEDIUM_RID},
                  {L"high", SECURITY_MANDATORY_HIGH_RID},
                  {L"system", SECURITY_MANDATORY_SYSTEM_RID}};
    const GENERIC_MAPPING& mapping = KindMapping(TItemKind::Folder);
    for (const auto& label : labels) {
        Give(folder, {{Label, Answer::Sddl(label.label)}});
        for (const auto& level : levels) {
            SCOPED_TRACE(testing::Message() << label.name << " at " << ToUtf8(level.typed));
            const Outcome outcome = Run({folder, L"--level", level.typed, L"--format", L"json"});
            ASSERT_EQ(outcome.Status, StatusDone) << testing::PrintToString(outcome.Err);
            const std::vector<JsonObject> records = Json(outcome);
            ASSERT_EQ(records.size(), 1u);
            const JsonObject& record = records[0];
            EXPECT_EQ(record.at(L"level").text, level.typed);
            EXPECT_EQ(record.at(L"labelLevel").text, label.labelLevel);
            EXPECT_EQ(Texts(record.at(L"labelPolicy")), label.policy);
            EXPECT_EQ(record.at(L"labelExplicit").truth, label.explicitLabel);
            DWORD granted = FILE_ALL_ACCESS;
            if (level.level < label.level) {
                granted = 0;
                const auto has = [&](const wchar_t* word) {
                    return std::find(label.policy.begin(), label.policy.end(), word) !=
                           label.policy.end();
                };
                if (!has(L"NR"))
                    granted |= mapping.GenericRead;
                if (!has(L"NX"))
                    granted |= mapping.GenericExecute;
            }
            const std::vector<std::wstring> grantedNames = Texts(record.at(L"granted"));
            EXPECT_EQ(Mask(grantedNames, TItemKind::Folder), granted);
            EXPECT_EQ(record.at(L"mask").number, granted);
            EXPECT_EQ(record.at(L"writable").text,
                      level.level < label.level ? L"refused" : L"granted");
            for (const auto& [right, cause] : Causes(record.at(L"refused")))
                EXPECT_TRUE(cause == L"no-write-up" || cause == L"no-read-up" ||
                            cause == L"no-execute-up")
                    << ToUtf8(right) << " " << ToUtf8(cause);
            EXPECT_TRUE(Texts(record.at(L"undecided")).empty());
        }
    }
}

// --writable keeps the items where a write right is granted or undecided; below an item's
// label, or under a DACL that grants no write, an item is left out.
TEST_F(AccessTree, WritableKeepsWhatMayBeWrittenAndMarksWhatMayBe)
{
    const std::wstring open = Folder(L"open");
    const std::wstring high = Folder(L"high");
    const std::wstring readOnly = Folder(L"readonly");
    const std::wstring maybe = Folder(L"maybe");
    const std::wstring openFile = File(L"open\\f.txt");
    // All but delete-child at the top: its folders are deleted only by their own answer.
    Give(scratch_.Path(), {{Dacl, Answer::Sddl(L"D:(A;;0x1F01BF;;;WD)")}});
    Give(high, {{Label, Answer::Sddl(L"S:(ML;;NW;;;HI)")}});
    Give(readOnly, {{Dacl, Answer::Sddl(L"D:(A;;FR;;;WD)")}});
    // A conditional entry the evaluator does not weigh: writing there is undecided.
    Give(maybe,
         {{Dacl, Answer(testsupport::DescriptorOf(testsupport::AclOf({testsupport::RawAce(
                     ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-1-0")})))}});
    const auto items = [](const Outcome& outcome) {
        std::vector<std::wstring> written;
        for (const std::wstring& line : LinesOf(outcome.Out))
            written.push_back(line.substr(0, line.find(L'\t')));
        std::sort(written.begin(), written.end());
        return written;
    };
    const Outcome medium =
        Run({scratch_.Path(), L"--recurse", L"--files", L"--writable", L"--level", L"medium"});
    EXPECT_EQ(medium.Status, StatusDone);
    std::vector<std::wstring> expected{scratch_.Path(), open, maybe, openFile};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(items(medium), expected);
    for (const std::wstring& line : LinesOf(medium.Out)) {
        const bool undecided = line.starts_with(maybe + L"\t");
        EXPECT_TRUE(
            line.ends_with(undecided ? L"\técriture : indéterminée" : L"\técriture : accordée"))
            << testing::PrintToString(line);
    }
    // High may write below the High label too.
    const Outcome highLevel =
        Run({scratch_.Path(), L"--recurse", L"--files", L"--writable", L"--level", L"high"});
    expected.push_back(high);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(items(highLevel), expected);
    // Low writes nowhere: every item is unlabelled or labelled above it.
    const Outcome low = Run({L"--level", L"low", L"--recurse", L"--writable", L"--files",
                             scratch_.Path(), L"--format", L"json"});
    EXPECT_EQ(low.Status, StatusDone);
    EXPECT_TRUE(low.Out.empty()) << testing::PrintToString(low.Out);
}

// An account's answer: its groups from the source, the logon groups undecided unless --logon
// says which, at level medium unless another is asked.
TEST_F(AccessTree, AnAccountIsAnsweredWithItsGroupsAndTheLogonSaid)
{
    const std::wstring file = File(L"f.txt");
    // Users read; Interactive write.
    Give(file, {{Dacl, Answer::Sddl(L"D:(A;;FR;;;BU)(A;;FW;;;IU)")}});
    FakeGroupSource groups;
    groups.Given.Groups = {{testsupport::SidBytes(L"S-1-5-32-545"), SE_GROUP_ENABLED},
                           {testsupport::SidBytes(L"S-1-1-0"), SE_GROUP_ENABLED}};
    const std::wstring account = L"S-1-5-21-7-8-9-1105";
    const struct {
        std::vector<std::wstring> options;
        const wchar_t* level;
        const wchar_t* logon; // none: null
        const wchar_t* writeData;
    } cases[] = {
        {{}, L"medium", nullptr, L"undecided"},
        {{L"--logon", L"interactive"}, L"medium", L"interactive", L"granted"},
        {{L"--logon", L"network"}, L"medium", L"network", L"refused"},
        {{L"--logon", L"interactive", L"--level", L"low"}, L"low", L"interactive", L"refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::wstring> arguments{file, L"--account", account, L"--format", L"json"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments, &groups);
        ASSERT_EQ(outcome.Status, StatusDone) << testing::PrintToString(outcome.Err);
        EXPECT_EQ(groups.Asked.back(), testsupport::SidBytes(account.c_str()));
        const std::vector<JsonObject> records = Json(outcome);
        ASSERT_EQ(records.size(), 1u);
        const JsonObject& record = records[0];
        EXPECT_EQ(record.at(L"sid").text, account);
        EXPECT_EQ(record.at(L"account").text,
                  testsupport::FakeAccountName(account.c_str())); // the fake's name for it
        EXPECT_EQ(record.at(L"level").text, c.level);
        if (c.logon) {
            EXPECT_EQ(record.at(L"logon").text, c.logon);
        }
        else {
            EXPECT_EQ(record.at(L"logon").kind, JsonValue::Kind::Null);
        }
        const std::vector<std::wstring> granted = Texts(record.at(L"granted"));
        EXPECT_NE(std::find(granted.begin(), granted.end(), L"FILE_READ_DATA"), granted.end());
        const std::wstring writeData =
            std::find(granted.begin(), granted.end(), L"FILE_WRITE_DATA") != granted.end()
                ? L"granted"
            : Causes(record.at(L"undecided")).contains(L"FILE_WRITE_DATA") ? L"undecided"
                                                                           : L"refused";
        EXPECT_EQ(writeData, c.writeData);
        if (writeData == L"undecided") {
            const JsonObject& undecided = ObjectsOf(record.at(L"undecided"))[0];
            EXPECT_EQ(undecided.at(L"cause").text, L"unknown-membership");
            EXPECT_EQ(undecided.at(L"entry").number, 2u);
            EXPECT_EQ(undecided.at(L"sid").text, L"S-1-5-4");
        }
    }
}

// Where the system cannot give the account's groups the run stops, naming the account and
// the system's reason, and answers nothing; an unknown name is a usage error.
TEST_F(AccessTree, AnAccountWhoseGroupsCannotBeHadStopsTheRun)
{
    const std::wstring file = File(L"f.txt");
    FakeGroupSource groups;
    groups.Failure = ERROR_CALL_NOT_IMPLEMENTED;
    for (const wchar_t* format : {L"text", L"json"}) {
        SCOPED_TRACE(ToUtf8(format));
        const Outcome outcome =
            Run({file, L"--account", L"S-1-5-21-7-8-9-1105", L"--format", format}, &groups);
        EXPECT_EQ(outcome.Status, StatusFailed);
        EXPECT_TRUE(outcome.Out.empty());
        ASSERT_EQ(outcome.Err.size(), 1u);
        const std::wstring& message = outcome.Err[0];
        for (const std::wstring& part :
             {std::wstring(L"S-1-5-21-7-8-9-1105"), SystemErrorText(ERROR_CALL_NOT_IMPLEMENTED)})
            EXPECT_NE(message.find(part), std::wstring::npos) << testing::PrintToString(message);
        EXPECT_TRUE(reader_.Opens.empty()) << "no item is read for a requester unknown";
    }
    FakeAccount names;
    names.SidsByName = {{L"Known", L"S-1-5-21-7-8-9-1105"}};
    groups.Failure = 0;
    const Outcome unknown =
        RunAccess({file, L"--account", L"Unknown"}, &reader_, &groups, nullptr, &names);
    EXPECT_EQ(unknown.Status, StatusUsage);
    ASSERT_FALSE(unknown.Err.empty());
    EXPECT_NE(unknown.Err[0].find(L"Unknown"), std::wstring::npos);
    const Outcome known =
        RunAccess({file, L"--account", L"Known"}, &reader_, &groups, nullptr, &names);
    EXPECT_EQ(known.Status, StatusDone);
}

// The system's own source: it gives the groups, or the run stops with its reason (Wine does
// not implement it).
TEST_F(AccessTree, TheSystemsGroupsOrACleanRefusal)
{
    const std::wstring file = File(L"f.txt");
    const Outcome outcome = RunAccess({file, L"--account", L"S-1-1-0"}, nullptr);
    if (outcome.Status == StatusDone) {
        EXPECT_EQ(LinesOf(outcome.Out).size(), 1u);
        return;
    }
    EXPECT_EQ(outcome.Status, StatusFailed);
    EXPECT_TRUE(outcome.Out.empty());
    ASSERT_EQ(outcome.Err.size(), 1u);
    EXPECT_TRUE(
        outcome.Err[0].starts_with(L"Impossible d'obtenir les groupes du compte « S-1-1-0 » : "))
        << testing::PrintToString(outcome.Err[0]);
}

// Each format: json one object per item, csv one row per item and right, text one line.
TEST_F(AccessTree, EachFormatGivesTheAnswerItsWay)
{
    const std::wstring file = File(L"f.txt");
    Give(file, {{Dacl, Answer::Sddl(L"D:(D;;WD;;;BU)(A;;FA;;;WD)")},
                {Label, Answer::Sddl(L"S:(ML;;NW;;;LW)")}});
    const std::wstring users = testsupport::FakeAccountName(L"S-1-5-32-545");
    FakeGroupSource groups;
    groups.Given.Groups = {{testsupport::SidBytes(L"S-1-5-32-545"), SE_GROUP_ENABLED},
                           {testsupport::SidBytes(L"S-1-1-0"), SE_GROUP_ENABLED}};
    const std::vector<std::wstring> asked{file, L"--account", L"S-1-5-21-7-8-9-1105", L"--level",
                                          L"medium"};
    const auto run = [&](const wchar_t* format) {
        std::vector<std::wstring> arguments = asked;
        arguments.insert(arguments.end(), {L"--format", format});
        return Run(arguments, &groups);
    };

    const std::vector<JsonObject> json = Json(run(L"json"));
    ASSERT_EQ(json.size(), 1u);
    const JsonObject& record = json[0];
    EXPECT_EQ(record.at(L"item").text, file);
    EXPECT_EQ(record.at(L"kind").text, L"file");
    EXPECT_EQ(record.at(L"labelLevel").text, L"low");
    EXPECT_EQ(record.at(L"mask").number, FILE_ALL_ACCESS & ~WRITE_DAC);
    ASSERT_EQ(ObjectsOf(record.at(L"refused")).size(), 1u);
    const JsonObject refused = ObjectsOf(record.at(L"refused"))[0];
    EXPECT_EQ(refused.at(L"right").text, L"WRITE_DAC");
    EXPECT_EQ(refused.at(L"cause").text, L"entry");
    EXPECT_EQ(refused.at(L"entry").number, 1u);
    EXPECT_EQ(refused.at(L"type").number, ACCESS_DENIED_ACE_TYPE);
    EXPECT_EQ(refused.at(L"sid").text, L"S-1-5-32-545");
    EXPECT_EQ(refused.at(L"account").text, users);
    EXPECT_EQ(refused.at(L"reason").kind, JsonValue::Kind::Null);
    EXPECT_TRUE(Texts(record.at(L"undecided")).empty());
    EXPECT_EQ(record.at(L"privileges").kind, JsonValue::Kind::List) << "an account holds none";

    const Outcome csvRun = run(L"csv");
    const std::vector<std::vector<std::wstring>> csv = ParseCsv(ToUtf8(csvRun.Out));
    ASSERT_EQ(csv.size(), 15u);
    EXPECT_EQ(csv[0], (std::vector<std::wstring>{L"item", L"kind", L"right", L"answer", L"cause",
                                                 L"entry", L"sid"}));
    std::set<std::wstring> rights;
    for (size_t i = 1; i < csv.size(); ++i) {
        const std::vector<std::wstring>& row = csv[i];
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[0], file);
        EXPECT_EQ(row[1], L"file");
        rights.insert(row[2]);
        const bool writeDac = row[2] == L"WRITE_DAC";
        EXPECT_EQ(row[3], writeDac ? L"refused" : L"granted");
        EXPECT_EQ(row[4], L"entry");
        EXPECT_EQ(row[5], writeDac ? L"1" : L"2");
        EXPECT_EQ(row[6], writeDac ? L"S-1-5-32-545" : L"S-1-1-0");
    }
    EXPECT_EQ(rights.size(), 14u) << "each right once";

    const std::vector<std::wstring> text = LinesOf(run(L"text").Out);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_TRUE(text[0].starts_with(file + L"\t")) << testing::PrintToString(text[0]);
    for (const std::wstring& part : {L"label Bas NW\t"s, L"(Moyen)\t"s,
                                     L"refusés : WRITE_DAC (entrée 1 : Refus, " + users + L")\t",
                                     L"(0x001B01FF)\t"s, L"\tindéterminés : aucun"s})
        EXPECT_NE(text[0].find(part), std::wstring::npos)
            << testing::PrintToString(part) << " in " << testing::PrintToString(text[0]);
}

// A part that cannot be read leaves what it decides undecided with the system's reason, and is
// reported with --skipped; an item that cannot be opened is undecided throughout and fails
// the run.
TEST_F(AccessTree, WhatCannotBeReadIsUndecidedAndReportedWhenAsked)
{
    const std::wstring folder = Folder(L"f");
    Give(folder, {{Label, Answer::Error(ERROR_ACCESS_DENIED)}});
    Give(scratch_.Path(), {{Dacl, Answer::Sddl(L"D:(A;;FR;;;WD)")}});
    const std::wstring denied = SystemErrorText(ERROR_ACCESS_DENIED);
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped);
        std::vector<std::wstring> arguments{folder, L"--format", L"json", L"--level", L"high"};
        if (skipped)
            arguments.push_back(L"--skipped");
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.Status, StatusDone);
        const std::vector<JsonObject> records = Json(outcome);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].at(L"labelLevel").kind, JsonValue::Kind::Null);
        EXPECT_TRUE(Texts(records[0].at(L"granted")).empty()) << "the label may refuse any";
        for (const JsonObject& undecided : ObjectsOf(records[0].at(L"undecided"))) {
            EXPECT_EQ(undecided.at(L"cause").text, L"unread");
            EXPECT_EQ(undecided.at(L"reason").text, denied);
        }
        EXPECT_EQ(ObjectsOf(records[0].at(L"undecided")).size(), 14u);
        if (skipped) {
            ASSERT_EQ(outcome.Err.size(), 1u);
            EXPECT_EQ(JsonLineReader(outcome.Err[0]).Object().at(L"what").text, L"label");
        }
        else {
            EXPECT_TRUE(outcome.Err.empty());
        }
    }
    // An item that does not open is examined no further: the run fails, naming it and why.
    reader_.OpenError = ERROR_SHARING_VIOLATION;
    const std::wstring sharing = SystemErrorText(ERROR_SHARING_VIOLATION);
    for (const bool skipped : {false, true}) {
        const Outcome refused = skipped ? Run({folder, L"--skipped"}) : Run({folder});
        EXPECT_EQ(refused.Status, StatusFailed);
        EXPECT_TRUE(refused.Out.empty());
        ASSERT_EQ(refused.Err.size(), 1u);
        EXPECT_NE(refused.Err[0].find(folder), std::wstring::npos);
        EXPECT_NE(refused.Err[0].find(sharing), std::wstring::npos);
    }
    // Below a start, it is skipped, and reported when asked.
    const Outcome walked = Run({scratch_.Path(), L"--recurse", L"--skipped"});
    EXPECT_EQ(walked.Status, StatusDone);
    EXPECT_TRUE(walked.Out.empty());
    EXPECT_EQ(walked.Err, (std::vector<std::wstring>{scratch_.Path() + L"\topen\t" + sharing,
                                                     folder + L"\topen\t" + sharing}));
}

// Delete comes through the parent folder's delete-child right; where the parent cannot be
// read, a delete the item refuses is undecided.
TEST_F(AccessTree, DeleteThroughTheParentFolder)
{
    const std::wstring parent = Folder(L"parent");
    const std::wstring file = File(L"parent\\f.txt");
    Give(file, {{Dacl, Answer::Sddl(L"D:(D;;SD;;;WD)(A;;FA;;;WD)")}});
    const struct {
        const char* name;
        Answer parentDacl;
        const wchar_t* answer;
        const wchar_t* cause;
    } cases[] = {
        {"parent grants delete-child", Answer::Sddl(L"D:(A;;0x40;;;WD)"), L"granted", L"parent"},
        {"parent refuses it", Answer::Sddl(L"D:(A;;FR;;;WD)"), L"refused", L"entry"},
        {"parent unread", Answer::Error(ERROR_ACCESS_DENIED), L"undecided", L"parent-unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Give(parent, {{Dacl, c.parentDacl}});
        const std::vector<JsonObject> records = Json(Run({file, L"--format", L"json"}));
        ASSERT_EQ(records.size(), 1u);
        const JsonObject& record = records[0];
        const std::vector<std::wstring> granted = Texts(record.at(L"granted"));
        const bool deleteGranted =
            std::find(granted.begin(), granted.end(), L"DELETE") != granted.end();
        EXPECT_EQ(deleteGranted, std::wstring(c.answer) == L"granted");
        const auto refused = Causes(record.at(L"refused"));
        const auto undecided = Causes(record.at(L"undecided"));
        if (!deleteGranted) {
            const auto& list = std::wstring(c.answer) == L"refused" ? refused : undecided;
            ASSERT_TRUE(list.contains(L"DELETE"));
            EXPECT_EQ(list.at(L"DELETE"), c.cause);
        }
        // The parent was read once, the file once.
        EXPECT_EQ(reader_.Opens.size(), 2u);
    }
}

// --recurse: the scan's walk over folders (and files with --files), each item read through one
// open; the parent of an item is the folder read before it.
TEST_F(AccessTree, TheWalkReadsEachItemOnceInTheScansOrder)
{
    const std::wstring a = Folder(L"A");
    const std::wstring b = Folder(L"A\\B");
    const std::wstring f = File(L"A\\B\\f.txt");
    const std::wstring dot = scratch_.PathOf(L"dot.");
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + dot).c_str(), nullptr));
    const Outcome folders = Run({scratch_.Path(), L"--recurse"});
    EXPECT_EQ(folders.Status, StatusDone);
    std::vector<std::wstring> items;
    for (const std::wstring& line : LinesOf(folders.Out))
        items.push_back(line.substr(0, line.find(L'\t')));
    std::vector<std::wstring> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::wstring> expected{scratch_.Path(), a, b, dot};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    // A chain comes in its order.
    EXPECT_LT(std::find(items.begin(), items.end(), a), std::find(items.begin(), items.end(), b));
    // Each folder once, and the start's parent for its delete.
    std::vector<std::wstring> opened;
    for (const auto& [path, access] : reader_.Opens) {
        opened.push_back(path);
        EXPECT_EQ(access & ~DWORD{ACCESS_SYSTEM_SECURITY}, DWORD{READ_CONTROL});
    }
    std::sort(opened.begin(), opened.end());
    std::vector<std::wstring> expectedOpens;
    for (const std::wstring& path : expected)
        expectedOpens.push_back(L"\\\\?\\" + path);
    expectedOpens.push_back(L"\\\\?\\" + scratch_.Path().substr(0, scratch_.Path().rfind(L'\\')));
    std::sort(expectedOpens.begin(), expectedOpens.end());
    EXPECT_EQ(opened, expectedOpens);

    const Outcome withFiles = Run({scratch_.Path(), L"--recurse", L"--files"});
    EXPECT_EQ(LinesOf(withFiles.Out).size(), 5u);
    EXPECT_TRUE(withFiles.Out.find(f + L"\t") != std::wstring::npos);
}

TEST_F(AccessTree, AStoppedWalkGivesStatusThreeAndWhatItFound)
{
    Folder(L"A");
    Folder(L"B");
    Folder(L"C");
    StoppingWatch watch(1);
    const Outcome outcome = Run({scratch_.Path(), L"--recurse"}, nullptr, &watch);
    EXPECT_EQ(outcome.Status, StatusStopped);
    EXPECT_EQ(LinesOf(outcome.Out).size(), 1u);
    EXPECT_EQ(watch.found, 1);
    EXPECT_TRUE(watch.finished);
    EXPECT_EQ(outcome.Err, std::vector<std::wstring>{L"Interrompu"});
}

TEST_F(AccessTree, AStartThatCannotBeListedFails)
{
    const Outcome outcome = Run({scratch_.PathOf(L"missing"), L"--recurse"});
    EXPECT_EQ(outcome.Status, StatusFailed);
    EXPECT_TRUE(outcome.Out.empty());
    ASSERT_FALSE(outcome.Err.empty());
    EXPECT_NE(outcome.Err[0].find(scratch_.PathOf(L"missing")), std::wstring::npos);
}

// Keys: through the handle the walk opened, each key's parts in one call.
TEST(AccessKeys, EachKeyBelowTheStartIsAnswered)
{
    ScratchKey scratch(L"access");
    ASSERT_TRUE(scratch.Created());
    ASSERT_TRUE(scratch.AddKey(L"A\\B"));
    const std::wstring start = L"HKCU\\" + scratch.Path();
    FakeDescriptorReader reader;
    reader.Parts() = {{Holders, Answer::Sddl(OtherOwner)},
                      {Dacl, Answer::Sddl(L"D:(A;CI;KA;;;WD)")},
                      {Label, Answer::Sddl(L"S:(ML;;NW;;;ME)")}};
    const Outcome medium = RunAccess({start, L"--recurse", L"--format", L"json"}, &reader);
    EXPECT_EQ(medium.Status, StatusDone);
    const std::vector<JsonObject> records = Json(medium);
    ASSERT_EQ(records.size(), 3u);
    const std::wstring names[] = {start + L"\\", start + L"\\A\\", start + L"\\A\\B\\"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].at(L"item").text, names[i]);
        EXPECT_EQ(records[i].at(L"kind").text, L"key");
        EXPECT_EQ(records[i].at(L"labelLevel").text, L"medium");
    }
    EXPECT_EQ(reader.Keys.size(), 3u);
    const Outcome low =
        RunAccess({start, L"--recurse", L"--writable", L"--level", L"low"}, &reader);
    EXPECT_EQ(low.Status, StatusDone);
    EXPECT_TRUE(low.Out.empty());
    const Outcome one = RunAccess({start + L"\\A", L"--format", L"json"}, &reader);
    ASSERT_EQ(Json(one).size(), 1u);
    EXPECT_EQ(Json(one)[0].at(L"item").text, names[1]);
}

// A key whose name holds a NUL is read as itself and named as every record names it: the NUL
// itself in JSON, its notation in text.
TEST(AccessKeys, AKeyNamedWithANulIsAnsweredUnderItsOwnName)
{
    ScratchKey scratch(L"access");
    ASSERT_TRUE(scratch.Created());
    const unique_hkey hidden = scratch.AddKeyNamed(L"", L"a\0b"s);
    ASSERT_TRUE(hidden) << ::GetLastError();
    // Read only, for everyone: the key's own answer refuses setting a value.
    ASSERT_TRUE(testsupport::SetKeyDacl(hidden.get(), L"D:P(A;CI;KR;;;WD)"));
    const std::wstring start = L"HKCU\\" + scratch.Path();
    const std::wstring name = start + L"\\a\0b\\"s;
    const Outcome json = RunAccess({start, L"--recurse", L"--format", L"json"}, nullptr);
    EXPECT_EQ(json.Status, StatusDone) << testing::PrintToString(json.Err);
    const std::vector<JsonObject> records = Json(json);
    const auto record = std::find_if(records.begin(), records.end(), [&](const JsonObject& r) {
        return r.at(L"item").text == name;
    });
    ASSERT_NE(record, records.end());
    EXPECT_EQ(Causes(record->at(L"refused")).at(L"KEY_SET_VALUE"), L"no-entry");
    const Outcome text = RunAccess({start, L"--recurse"}, nullptr);
    EXPECT_NE(text.Out.find(L"\r\n" + start + L"\\a`0b\\\t"), std::wstring::npos)
        << testing::PrintToString(text.Out);
}

// A descriptor whose parts do not lie inside its block answers nothing: alone, the run fails
// saying why; below a start, the item is skipped with its reason and the walk goes on.
TEST_F(AccessTree, ABrokenDescriptorIsNamedNeverAnswered)
{
    const std::wstring broken = Folder(L"broken");
    Folder(L"sound");
    testsupport::Bytes block = testsupport::DescriptorFromSddl(L"O:BAG:SYD:(A;;FA;;;WD)");
    block[16] = 0xFF; // the DACL's offset, past the block
    block[17] = 0xFF;
    reader_.Objects[broken] = {{AccessParts, Answer(block)}};
    const Outcome alone = Run({broken});
    EXPECT_EQ(alone.Status, StatusFailed);
    EXPECT_TRUE(alone.Out.empty());
    ASSERT_EQ(alone.Err.size(), 1u);
    const std::wstring why = alone.Err[0];
    EXPECT_FALSE(why.empty());
    const Outcome walked = Run({scratch_.Path(), L"--recurse", L"--skipped"});
    EXPECT_EQ(walked.Status, StatusDone);
    EXPECT_EQ(LinesOf(walked.Out).size(), 2u) << "the start and the sound folder";
    EXPECT_EQ(walked.Err, std::vector<std::wstring>{broken + L"\tdacl\t" + why});
}

// On the system's own reads: every scratch item is unlabelled, so that at Low nothing may be
// written (folders, files and keys), while at Medium what the DACL grants the user who made
// them is writable.
TEST(AccessSystem, UnlabelledItemsAreWritableAtMediumAndNowhereAtLow)
{
    ScratchFolder folder(L"access");
    ASSERT_TRUE(folder.Created());
    ASSERT_TRUE(folder.AddFolder(L"A\\B"));
    ASSERT_TRUE(folder.AddFile(L"A\\f.txt"));
    ScratchKey key(L"access");
    ASSERT_TRUE(key.Created());
    ASSERT_TRUE(key.AddKey(L"A\\B"));
    for (const std::wstring& start : {folder.Path(), L"HKCU\\" + key.Path()}) {
        SCOPED_TRACE(testing::PrintToString(start));
        const std::vector<std::wstring> walk{start,         L"--recurse", L"--files",
                                             L"--writable", L"--format",  L"json"};
        std::vector<std::wstring> low = walk;
        low.insert(low.end(), {L"--level", L"low"});
        const Outcome atLow = RunAccess(low, nullptr);
        EXPECT_EQ(atLow.Status, StatusDone);
        EXPECT_TRUE(atLow.Out.empty()) << testing::PrintToString(atLow.Out);
        std::vector<std::wstring> medium = walk;
        medium.insert(medium.end(), {L"--level", L"medium"});
        const Outcome atMedium = RunAccess(medium, nullptr);
        EXPECT_EQ(atMedium.Status, StatusDone);
        const std::vector<JsonObject> records = Json(atMedium);
        EXPECT_EQ(records.size(), start == folder.Path() ? 4u : 3u);
        for (const JsonObject& record : records) {
            EXPECT_EQ(record.at(L"labelLevel").text, L"medium");
            EXPECT_FALSE(record.at(L"labelExplicit").truth);
            EXPECT_EQ(record.at(L"writable").text, L"granted");
        }
    }
}

} // namespace
