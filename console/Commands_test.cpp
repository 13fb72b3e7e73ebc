// The console program's commands run in-process: the command line, and each verb through the
// test kit's fake readers on scratch folders and keys, beside what the window's units give.
#include "console/Commands.h"
#include "console/ConsoleTestSupport.h"

#include "security/AceText.h"
#include "security/Sddl.h"
#include "ui/LabelLines.h"
#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/RewrittenNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace console_test;
using testsupport::Answer;
using testsupport::Answers;
using testsupport::FakeAccount;
using testsupport::FakeFileReader;
using testsupport::FakeKeyReader;
using testsupport::KeyValue;
using testsupport::ReadLog;
using testsupport::ScratchFolder;
using testsupport::ScratchKey;

constexpr BYTE PartLabel = LABEL_SECURITY_INFORMATION;
constexpr BYTE PartSacl = SACL_SECURITY_INFORMATION;
constexpr BYTE PartDacl = DACL_SECURITY_INFORMATION;
constexpr BYTE MainParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

const wchar_t* const LowLabel = L"S:(ML;;NW;;;LW)";
const wchar_t* const LowSid = L"S-1-16-4096";
// Two entries: a line names the first.
const wchar_t* const HighThenLowLabel = L"S:(ML;;NW;;;HI)(ML;;NR;;;LW)";
const wchar_t* const HighSid = L"S-1-16-12288";

// A name typed in another case than the one stored.
std::wstring Lower(std::wstring text)
{
    ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring Upper(std::wstring text)
{
    ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// An account whose lookup of the label levels fails, as it does where the system cannot name
// them: a label line then ends with the SID of the first entry.
std::unique_ptr<FakeAccount> LevelsUnnamed()
{
    auto account = std::make_unique<FakeAccount>();
    account->Failures = {{LowSid, ERROR_NONE_MAPPED}, {HighSid, ERROR_NONE_MAPPED}};
    return account;
}

// What one run of a command line gave.
struct Outcome {
    int Status;
    std::vector<std::wstring> Out;
    std::vector<std::wstring> Err;
};

Outcome RunLine(const std::vector<std::wstring>& arguments, TFileACLSpec& files, TRegACLSpec& keys,
                TAccount& lookup)
{
    TRegistryExt registry;
    TCommandReaders readers{files, keys, registry, lookup};
    TStringOut out;
    TStringOut err;
    const int status = RunCommandLine(arguments, readers, out, err);
    return {status, LinesOf(out.Text), LinesOf(err.Text)};
}

Outcome RunLine(const std::vector<std::wstring>& arguments, TFileACLSpec& files)
{
    FakeKeyReader keys;
    const auto lookup = LevelsUnnamed();
    return RunLine(arguments, files, keys, *lookup);
}

Outcome RunLine(const std::vector<std::wstring>& arguments, TRegACLSpec& keys)
{
    FakeFileReader files;
    const auto lookup = LevelsUnnamed();
    return RunLine(arguments, files, keys, *lookup);
}

bool Mentions(const std::vector<std::wstring>& lines, const std::wstring& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& line) { return line.find(text) != line.npos; });
}

TEST(CommandLine, VerbsItemsAndOptionsInAnyPlace)
{
    const struct {
        std::vector<std::wstring> arguments;
        TVerb verb;
        std::wstring item;
        bool skipped;
    } cases[] = {
        {{L"scan", L"C:\\Data"}, TVerb::Scan, L"C:\\Data", false},
        {{L"scan", L"--skipped", L"C:\\Data"}, TVerb::Scan, L"C:\\Data", true},
        {{L"scan", L"C:\\Data", L"--skipped"}, TVerb::Scan, L"C:\\Data", true},
        {{L"SCAN", L"HKCU\\Software", L"--SKIPPED"}, TVerb::Scan, L"HKCU\\Software", true},
        {{L"show", L"C:\\Data\\a.txt"}, TVerb::Show, L"C:\\Data\\a.txt", false},
        {{L"Sddl", L"HKLM\\"}, TVerb::Sddl, L"HKLM\\", false},
        {{L"show", L"--", L"-name"}, TVerb::Show, L"-name", false},
        {{L"scan", L"--skipped", L"--", L"--skipped"}, TVerb::Scan, L"--skipped", true},
        {{L"/?"}, TVerb::Help, L"", false},
        {{L"-h"}, TVerb::Help, L"", false},
        {{L"--help"}, TVerb::Help, L"", false},
        {{L"--HELP"}, TVerb::Help, L"", false},
        {{L"scan", L"C:\\Data", L"/?"}, TVerb::Help, L"", false},
        {{L"nonsense", L"-h"}, TVerb::Help, L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const TCommand command = ParseCommand(c.arguments);
        EXPECT_EQ(command.Verb, c.verb);
        EXPECT_EQ(command.Item, c.item);
        EXPECT_EQ(command.ReportSkipped, c.skipped);
    }
}

TEST(CommandLine, UsageErrorsNameWhatIsWrongAndGiveStatusTwo)
{
    const struct {
        std::vector<std::wstring> arguments;
        std::wstring named; // what the message must name
    } cases[] = {
        {{}, L"scan"},
        {{L"list", L"C:\\"}, L"list"},
        {{L"scan"}, L"scan"},
        {{L"show", L"--skipped"}, L"--skipped"},
        {{L"show", L"C:\\", L"--skipped"}, L"--skipped"},
        {{L"sddl", L"--skipped", L"C:\\"}, L"--skipped"},
        {{L"scan", L"C:\\", L"--recurse"}, L"--recurse"},
        {{L"scan", L"/s", L"C:\\"}, L"/s"},
        {{L"scan", L"C:\\", L"D:\\"}, L"D:\\"},
        {{L"show", L""}, L"show"},
    };
    FakeFileReader files;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_THROW(ParseCommand(c.arguments), EUsage);
        const Outcome outcome = RunLine(c.arguments, files);
        EXPECT_EQ(outcome.Status, StatusUsage);
        EXPECT_TRUE(outcome.Out.empty());
        ASSERT_FALSE(outcome.Err.empty());
        EXPECT_NE(outcome.Err[0].find(c.named), std::wstring::npos) << outcome.Err[0];
        // The usage follows the message.
        std::vector<std::wstring> usage(outcome.Err.begin() + 1, outcome.Err.end());
        EXPECT_EQ(usage, LinesOf(UsageText()));
    }
    EXPECT_EQ(files.Reads(), 0) << "nothing is read for a wrong command line";
}

TEST(CommandLine, HelpGoesToStandardOutputWithStatusZero)
{
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"/?"}, {L"-h"}, {L"--help"}, {L"show", L"-H"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        FakeFileReader files;
        const Outcome outcome = RunLine(arguments, files);
        EXPECT_EQ(outcome.Status, StatusDone);
        EXPECT_EQ(outcome.Out, LinesOf(UsageText()));
        EXPECT_TRUE(outcome.Err.empty());
    }
}

TEST(CommandLine, UsageNamesEveryVerbAndEveryHive)
{
    const std::wstring usage = UsageText();
    for (const wchar_t* word : {L"scan", L"show", L"sddl", L"--skipped", L"/?", L"-h", L"--help"})
        EXPECT_NE(usage.find(word), std::wstring::npos) << testing::PrintToString(word);
    for (const THive& hive : Hives())
        EXPECT_NE(usage.find(hive.Abbreviation), std::wstring::npos)
            << testing::PrintToString(hive.Abbreviation);
}

TEST(KeyItems, HiveByNameOrAbbreviationThenThePathBelowIt)
{
    const struct {
        std::wstring item;
        std::optional<HKEY> hive; // none: the item is a path
        std::wstring path;
    } cases[] = {
        {L"HKCU\\Software\\X", HKEY_CURRENT_USER, L"\\Software\\X"},
        {L"HKEY_CURRENT_USER\\Software\\X", HKEY_CURRENT_USER, L"\\Software\\X"},
        {L"hkey_current_user\\Software\\X\\", HKEY_CURRENT_USER, L"\\Software\\X\\"},
        {L"hklm", HKEY_LOCAL_MACHINE, L"\\"},
        {L"HKLM\\", HKEY_LOCAL_MACHINE, L"\\"},
        {L"HKU\\.DEFAULT", HKEY_USERS, L"\\.DEFAULT"},
        {L"HKEY_CLASSES_ROOT\\.txt", HKEY_CLASSES_ROOT, L"\\.txt"},
        {L"HKCC\\System", HKEY_CURRENT_CONFIG, L"\\System"},
        {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA, L"\\"},
        {L"HKDD", HKEY_DYN_DATA, L"\\"},
        {L"HKCUX\\Software", std::nullopt, L""},
        {L"C:\\HKCU", std::nullopt, L""},
        {L".\\HKCU", std::nullopt, L""},
        {L"HKCU/Software", std::nullopt, L""},
        {L"", std::nullopt, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.item));
        const std::optional<TKeyItem> key = KeyItem(c.item);
        ASSERT_EQ(key.has_value(), c.hive.has_value());
        if (key) {
            EXPECT_EQ(key->Hive, *c.hive);
            EXPECT_EQ(key->Path, c.path);
        }
    }
}

// A scratch tree of folders whose label parts a fake reader hands out by path.
class FolderScan : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Created()); }

    std::wstring Folder(const std::wstring& relative)
    {
        EXPECT_TRUE(scratch_.AddFolder(relative));
        return scratch_.PathOf(relative);
    }

    // What the window's scan writes for a folder, through a reader of its own with the same
    // table.
    std::optional<std::wstring> WindowLine(const std::wstring& path)
    {
        FakeFileReader reader(objects_, oracleLog_);
        const auto lookup = LevelsUnnamed();
        TAccountNames names(*lookup);
        return FolderLabelLine(reader, path, names);
    }

    // The reason the window's scan gives for a folder whose label part cannot be read.
    std::wstring WindowReason(const std::wstring& path)
    {
        try {
            WindowLine(path);
        }
        catch (const Exception& e) {
            return e.Message();
        }
        ADD_FAILURE() << "the label part of " << testing::PrintToString(path) << " reads";
        return {};
    }

    Outcome Scan(std::vector<std::wstring> arguments)
    {
        arguments.insert(arguments.begin(), L"scan");
        log_.Paths.clear();
        FakeFileReader reader(objects_, log_);
        return RunLine(arguments, reader);
    }

    ScratchFolder scratch_{L"TestFileACLCmd"};
    std::map<std::wstring, Answers> objects_{{L"", {}}}; // every other path: no label
    ReadLog log_;
    ReadLog oracleLog_;
};

TEST_F(FolderScan, LabelledFoldersGiveTheWindowsLinesInWalkOrder)
{
    // A chain, so that the walk's order is the chain's whatever order the search lists.
    const std::wstring a = Folder(L"A");
    const std::wstring b = Folder(L"A\\B");
    const std::wstring c = Folder(L"A\\B\\C");
    Folder(L"D");
    ASSERT_TRUE(scratch_.AddFile(L"A\\labelled.txt"));
    objects_[a] = {{PartLabel, Answer::Sddl(LowLabel)}};
    objects_[b] = {{PartLabel, Answer::Sddl(HighThenLowLabel)}};
    objects_[c] = {{PartLabel, Answer::Sddl(L"S:")}};
    objects_[scratch_.PathOf(L"A\\labelled.txt")] = {{PartLabel, Answer::Sddl(LowLabel)}};

    const std::vector<std::wstring> expected{*WindowLine(a), *WindowLine(b)};
    EXPECT_EQ(expected, (std::vector<std::wstring>{a + L";" + LowSid, b + L";" + HighSid}));
    // The same lines from the path as it is, with a closing "\", and made full from the
    // current folder.
    const std::wstring parent = scratch_.Path().substr(0, scratch_.Path().rfind(L'\\'));
    const std::wstring name = scratch_.Path().substr(parent.size() + 1);
    wchar_t saved[MAX_PATH + 1];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH + 1, saved), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(parent.c_str()));
    const Outcome relative = Scan({name});
    ::SetCurrentDirectoryW(saved);
    // The lines spell the folders as the file system keeps them, as the window's tree does.
    for (const Outcome& outcome :
         {Scan({scratch_.Path() + L"\\"}), Scan({L"--skipped", scratch_.Path()}), relative,
          Scan({Lower(scratch_.Path())}), Scan({Upper(scratch_.Path())})}) {
        EXPECT_EQ(outcome.Status, StatusDone);
        EXPECT_EQ(outcome.Out, expected);
        EXPECT_TRUE(outcome.Err.empty()) << testing::PrintToString(outcome.Err);
    }
    const Outcome outcome = Scan({scratch_.Path()});
    EXPECT_EQ(outcome.Out, expected);
    // Every folder's label part is read, files are not.
    EXPECT_EQ(Sorted(log_.Paths), Sorted({scratch_.Path(), a, b, c, scratch_.PathOf(L"D")}));
}

TEST_F(FolderScan, SkippedFoldersGoToStandardErrorWithTheirReasonOnlyWhenAsked)
{
    const std::wstring refused = Folder(L"Refused");
    const std::wstring gone = Folder(L"Gone");
    const std::wstring labelled = Folder(L"Labelled");
    objects_[refused] = {{PartLabel, Answer::Error(ERROR_ACCESS_DENIED)}};
    objects_[labelled] = {{PartLabel, Answer::Sddl(LowLabel)}};
    // The folder goes once its label part is read: its search then fails.
    log_.OnRead = [&] {
        if (log_.Paths.back() == gone)
            ::RemoveDirectoryW(gone.c_str());
    };
    for (bool reportSkipped : {false, true}) {
        SCOPED_TRACE(reportSkipped ? "--skipped" : "without --skipped");
        ASSERT_TRUE(scratch_.AddFolder(L"Gone"));
        const Outcome outcome =
            reportSkipped ? Scan({scratch_.Path(), L"--skipped"}) : Scan({scratch_.Path()});
        EXPECT_EQ(outcome.Status, StatusDone);
        EXPECT_EQ(outcome.Out, std::vector<std::wstring>{*WindowLine(labelled)});
        WIN32_FIND_DATAW found;
        ASSERT_EQ(::FindFirstFileW((gone + L"\\*.*").c_str(), &found), INVALID_HANDLE_VALUE);
        const std::wstring goneReason = SystemErrorText(::GetLastError());
        const std::vector<std::wstring> skipped{refused + L"\t" + WindowReason(refused),
                                                gone + L"\t" + goneReason};
        EXPECT_EQ(Sorted(outcome.Err),
                  reportSkipped ? Sorted(skipped) : std::vector<std::wstring>{});
    }
}

TEST_F(FolderScan, AStartThatCannotBeListedFailsWithItsMessage)
{
    ASSERT_TRUE(scratch_.AddFile(L"file.txt"));
    const struct {
        const char* name;
        std::wstring path;
    } cases[] = {
        {"missing", scratch_.PathOf(L"missing")},
        {"a file", scratch_.PathOf(L"file.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WIN32_FIND_DATAW found;
        ASSERT_EQ(::FindFirstFileW((c.path + L"\\*.*").c_str(), &found), INVALID_HANDLE_VALUE);
        const std::wstring reason = SystemErrorText(::GetLastError());
        for (bool reportSkipped : {false, true}) {
            const Outcome outcome = reportSkipped ? Scan({L"--skipped", c.path}) : Scan({c.path});
            EXPECT_EQ(outcome.Status, StatusFailed);
            EXPECT_TRUE(outcome.Out.empty());
            EXPECT_TRUE(Mentions(outcome.Err, c.path)) << testing::PrintToString(outcome.Err);
            EXPECT_TRUE(Mentions(outcome.Err, reason)) << testing::PrintToString(outcome.Err);
        }
    }
}

TEST_F(FolderScan, FoldersPastTheClassicLimitAndNamesOutsideTheCodePage)
{
    std::wstring relative = L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u6f22\u5b57";
    for (int level = 0; level < 7; ++level)
        relative += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + level));
    std::wstring made;
    for (size_t at = 0; at != std::wstring::npos;) {
        at = relative.find(L'\\', at + 1);
        made = scratch_.PathOf(relative.substr(0, at));
        ::CreateDirectoryW((L"\\\\?\\" + made).c_str(), nullptr);
    }
    const std::wstring deepest = scratch_.PathOf(relative);
    ASSERT_GT(deepest.size(), static_cast<size_t>(MAX_PATH));
    const std::wstring greek = scratch_.PathOf(relative.substr(0, relative.find(L'\\')));
    objects_[deepest] = {{PartLabel, Answer::Sddl(LowLabel)}};
    objects_[greek] = {{PartLabel, Answer::Sddl(LowLabel)}};

    const Outcome outcome = Scan({scratch_.Path()});
    EXPECT_EQ(outcome.Status, StatusDone);
    EXPECT_EQ(outcome.Out, (std::vector<std::wstring>{*WindowLine(greek), *WindowLine(deepest)}));
    EXPECT_TRUE(outcome.Err.empty()) << testing::PrintToString(outcome.Err);
}

// Folders whose names the system rewrites in a path's ordinary form ("foo." as "foo", "CON"
// as the console), beside the folders that the rewritten names reach: each hostile folder and
// its subfolder are examined and give their lines, from the scratch folder and from the folder
// itself, by its absolute and its relative path; the folders beside them give none.
TEST_F(FolderScan, FoldersWhoseNamesTheSystemRewritesAreExaminedAndWalkedBelow)
{
    using namespace testsupport;
    ASSERT_TRUE(MakeRewrittenItems(scratch_.Path())) << ::GetLastError();
    std::vector<std::wstring> all;
    for (const RewrittenItem* item : HostileItems()) {
        if (!item->Folder)
            continue;
        const std::wstring folder = scratch_.PathOf(item->Name);
        const std::wstring child = folder + L"\\" + item->Child;
        objects_[folder] = {{PartLabel, Answer::Sddl(LowLabel)}};
        objects_[child] = {{PartLabel, Answer::Sddl(LowLabel)}};
        const std::vector<std::wstring> lines{*WindowLine(folder), *WindowLine(child)};
        all.insert(all.end(), lines.begin(), lines.end());
        Outcome relative;
        {
            const InFolder inside(scratch_.Path());
            ASSERT_TRUE(inside.Entered());
            relative = Scan({item->Name});
        }
        for (const Outcome& outcome : {Scan({folder}), relative}) {
            SCOPED_TRACE(testing::PrintToString(folder));
            EXPECT_EQ(outcome.Status, StatusDone);
            EXPECT_EQ(outcome.Out, lines);
            EXPECT_TRUE(outcome.Err.empty()) << testing::PrintToString(outcome.Err);
        }
    }
    const Outcome outcome = Scan({scratch_.Path()});
    EXPECT_EQ(outcome.Status, StatusDone);
    EXPECT_EQ(Sorted(outcome.Out), Sorted(all));
    for (const RewrittenItem& item : RewrittenItems) {
        if (!item.Folder)
            continue;
        EXPECT_EQ(std::count(log_.Paths.begin(), log_.Paths.end(),
                             scratch_.PathOf(item.Name) + L"\\" + item.Child),
                  1)
            << "examined once: " << testing::PrintToString(std::wstring(item.Name));
    }
}

bool SetKeyValue(HKEY key, const wchar_t* name, const std::wstring& text)
{
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

// A scratch key tree whose label parts the keys themselves hold, in values: "Label" the
// part's SDDL, "Refused" a refusal of its read, "Removes" a key below the scratch key that
// goes when the key's label part is read.
class KeyScan : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Created()); }

    HKEY Key(const std::wstring& relative)
    {
        EXPECT_TRUE(scratch_.AddKey(relative));
        return opened_.emplace_back(scratch_.Open(KEY_ALL_ACCESS, relative)).get();
    }

    Answer Lookup(HKEY key, BYTE part) const
    {
        if (part != PartLabel)
            return Answer::None();
        if (const std::wstring removed = KeyValue(key, L"Removes"); !removed.empty())
            ::RegDeleteTreeW(scratch_.Key(), removed.c_str());
        if (!KeyValue(key, L"Refused").empty())
            return Answer::Error(ERROR_ACCESS_DENIED);
        const std::wstring label = KeyValue(key, L"Label");
        return label.empty() ? Answer::None() : Answer::Sddl(label);
    }

    std::wstring FullName(const std::wstring& relative = {}) const
    {
        return KeyFullName(HKEY_CURRENT_USER,
                           L"\\" + scratch_.Path() + (relative.empty() ? L"" : L"\\" + relative));
    }

    // What the window's scan writes for the key, through a reader of its own.
    std::optional<std::wstring> WindowLine(const std::wstring& relative)
    {
        FakeKeyReader reader([this](HKEY key, BYTE part) { return Lookup(key, part); });
        const auto lookup = LevelsUnnamed();
        TAccountNames names(*lookup);
        const unique_hkey key = scratch_.Open(KEY_READ, relative);
        return KeyLabelLine(reader, key.get(), HKEY_CURRENT_USER,
                            L"\\" + scratch_.Path() + L"\\" + relative, names);
    }

    Outcome Scan(std::vector<std::wstring> arguments)
    {
        arguments.insert(arguments.begin(), L"scan");
        FakeKeyReader reader([this](HKEY key, BYTE part) { return Lookup(key, part); });
        return RunLine(arguments, reader);
    }

    ScratchKey scratch_{L"TestFileACLCmd"};
    std::vector<unique_hkey> opened_;
};

TEST_F(KeyScan, LabelledKeysGiveTheWindowsLinesWhateverTheKeysSpelling)
{
    ASSERT_TRUE(SetKeyValue(Key(L"A"), L"Label", LowLabel));
    ASSERT_TRUE(SetKeyValue(Key(L"A\\B"), L"Label", HighThenLowLabel));
    ASSERT_TRUE(SetKeyValue(Key(L"A\\B\\C"), L"Label", L"S:"));
    Key(L"D");
    const std::vector<std::wstring> expected{*WindowLine(L"A"), *WindowLine(L"A\\B")};
    EXPECT_EQ(expected, (std::vector<std::wstring>{FullName(L"A") + L";" + LowSid,
                                                   FullName(L"A\\B") + L";" + HighSid}));
    // The lines spell the keys as the registry keeps them, as the window's tree does.
    for (const std::wstring& item :
         {L"HKCU\\" + scratch_.Path(), L"HKCU\\" + scratch_.Path() + L"\\",
          L"HKEY_CURRENT_USER\\" + scratch_.Path(), L"hkey_current_user\\" + scratch_.Path(),
          L"hkcu\\" + Lower(scratch_.Path()) + L"\\"}) {
        SCOPED_TRACE(testing::PrintToString(item));
        const Outcome outcome = Scan({item, L"--skipped"});
        EXPECT_EQ(outcome.Status, StatusDone);
        EXPECT_EQ(outcome.Out, expected);
        EXPECT_TRUE(outcome.Err.empty()) << testing::PrintToString(outcome.Err);
    }
}

TEST_F(KeyScan, SkippedKeysGoToStandardErrorWithTheirReasonOnlyWhenAsked)
{
    ASSERT_TRUE(SetKeyValue(Key(L"Refused"), L"Refused", L"yes"));
    ASSERT_TRUE(SetKeyValue(Key(L"Refused\\Below"), L"Label", LowLabel));
    ASSERT_TRUE(SetKeyValue(Key(L"Labelled"), L"Label", LowLabel));
    Key(L"P1");
    Key(L"P2");
    // Of the two plain keys, the one the registry lists first removes the other, listed
    // already: the scan cannot open that one when it comes to it.
    std::vector<std::wstring> plain;
    for (const std::wstring& name : testsupport::SubkeyNames(scratch_.Key()))
        if (name == L"P1" || name == L"P2")
            plain.push_back(name);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_TRUE(SetKeyValue(Key(plain[0]), L"Removes", plain[1]));
    std::wstring refusal;
    try {
        WindowLine(L"Refused");
    }
    catch (const Exception& e) {
        refusal = e.Message();
    }
    ASSERT_FALSE(refusal.empty());
    const std::vector<std::wstring> lines{*WindowLine(L"Labelled")};
    const std::vector<std::wstring> skipped{FullName(L"Refused") + L"\t" + refusal,
                                            FullName(plain[1]) + L"\tImpossible d'ouvrir la clé"};
    const std::wstring item = L"HKCU\\" + scratch_.Path();
    for (bool reportSkipped : {false, true}) {
        SCOPED_TRACE(reportSkipped ? "--skipped" : "without --skipped");
        ASSERT_TRUE(scratch_.AddKey(plain[1]));
        const Outcome outcome = reportSkipped ? Scan({L"--skipped", item}) : Scan({item});
        EXPECT_EQ(outcome.Status, StatusDone);
        EXPECT_EQ(outcome.Out, lines);
        EXPECT_EQ(Sorted(outcome.Err),
                  reportSkipped ? Sorted(skipped) : std::vector<std::wstring>{});
        EXPECT_FALSE(scratch_.Open(KEY_READ, plain[1])) << "removed during the scan";
    }
}

TEST_F(KeyScan, AStartKeyThatCannotBeOpenedFailsWithItsMessage)
{
    for (bool reportSkipped : {false, true}) {
        SCOPED_TRACE(reportSkipped ? "--skipped" : "without --skipped");
        const std::wstring item = L"HKCU\\" + scratch_.Path() + L"\\Missing";
        const Outcome outcome = reportSkipped ? Scan({item, L"--skipped"}) : Scan({item});
        EXPECT_EQ(outcome.Status, StatusFailed);
        EXPECT_TRUE(outcome.Out.empty());
        EXPECT_EQ(outcome.Err, std::vector<std::wstring>{L"Impossible d'ouvrir la clé « " +
                                                         FullName(L"Missing") + L" »"});
    }
}

// One expected row of show: its part, mask and flags as the row writes them.
struct Row {
    const wchar_t* Part;
    const wchar_t* Mask;
    const wchar_t* Flags;
};

// The rows show writes for the parts that read, and the messages of those that do not. The
// account and the decoded entry are what the window's cell and tip give for the same entry,
// read through a reader of the same table.
struct ShowCase {
    const char* name;
    Answers parts;
    std::vector<Row> rows;
    std::vector<std::wstring> refused; // the parts' names in the messages, in order
    int status;
};

const wchar_t* const FileDacl = L"D:(A;OICI;FA;;;BA)(D;;0x2;;;WD)";
const wchar_t* const FileSacl = L"S:(AU;SA;FA;;;WD)";

std::vector<std::wstring> ExpectedRows(const ShowCase& c, TACLSpec& oracle,
                                       const std::function<void()>& load, TObjectClass objectClass)
{
    const auto lookup = LevelsUnnamed();
    std::vector<std::wstring> rows;
    const std::map<std::wstring, BYTE> parts{
        {L"Label", PartLabel}, {L"SACL", PartSacl}, {L"DACL", PartDacl}};
    std::map<std::wstring, int> index;
    for (const Row& row : c.rows) {
        SetSecurityInfo(oracle, parts.at(row.Part));
        load();
        TACESpec& entry = oracle.GetEntry(index[row.Part]++);
        const std::wstring account = AccountCell(entry, *lookup);
        std::wstring tip = AceTipText(entry, objectClass, account);
        for (size_t at = tip.find(L"\r\n"); at != std::wstring::npos; at = tip.find(L"\r\n"))
            tip.replace(at, 2, L"; ");
        rows.push_back(std::wstring(row.Part) + L"\t" + account + L"\t" + row.Mask + L"\t" +
                       row.Flags + L"\t" + tip);
    }
    return rows;
}

std::vector<std::wstring> ExpectedMessages(const ShowCase& c)
{
    std::vector<std::wstring> messages;
    for (const std::wstring& part : c.refused)
        messages.push_back(L"Impossible de lire " + part + L" : " +
                           SystemErrorText(ERROR_PRIVILEGE_NOT_HELD));
    return messages;
}

const Answer Refused = Answer::Error(ERROR_PRIVILEGE_NOT_HELD);

TEST(ShowCommand, OneRowPerEntryOfEachPartThatReadsAndAMessageForEachThatDoesNot)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.AddFile(L"a.txt"));
    const std::wstring path = scratch.PathOf(L"a.txt");
    const ShowCase cases[] = {
        {"every part",
         {{PartLabel, Answer::Sddl(LowLabel)},
          {PartSacl, Answer::Sddl(FileSacl)},
          {PartDacl, Answer::Sddl(FileDacl)}},
         {{L"Label", L"00000001", L"00000000"},
          {L"SACL", L"001F01FF", L"00000040"},
          {L"DACL", L"001F01FF", L"00000003"},
          {L"DACL", L"00000002", L"00000000"}},
         {},
         StatusDone},
        {"no label, the SACL refused",
         {{PartLabel, Answer::Sddl(L"S:")},
          {PartSacl, Refused},
          {PartDacl, Answer::Sddl(FileDacl)}},
         {{L"DACL", L"001F01FF", L"00000003"}, {L"DACL", L"00000002", L"00000000"}},
         {L"la SACL"},
         StatusDone},
        {"only the DACL refused",
         {{PartLabel, Answer::Sddl(HighThenLowLabel)},
          {PartSacl, Answer::Sddl(L"S:")},
          {PartDacl, Refused}},
         {{L"Label", L"00000001", L"00000000"}, {L"Label", L"00000002", L"00000000"}},
         {L"la DACL"},
         StatusDone},
        {"every part refused",
         {{PartLabel, Refused}, {PartSacl, Refused}, {PartDacl, Refused}},
         {},
         {L"le label", L"la SACL", L"la DACL"},
         StatusFailed},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileReader reader(c.parts);
        const Outcome outcome = RunLine({L"show", path}, reader);
        FakeFileReader oracle(c.parts);
        EXPECT_EQ(outcome.Out,
                  ExpectedRows(
                      c, oracle, [&] { oracle.LoadFromFile(path); }, TObjectClass::File));
        EXPECT_EQ(outcome.Err, ExpectedMessages(c));
        EXPECT_EQ(outcome.Status, c.status);
        EXPECT_EQ(reader.Log().Paths, std::vector<std::wstring>(3, path));
    }
}

TEST(ShowCommand, KeyEntriesReadAsKeyRights)
{
    ScratchKey scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    const ShowCase c{"a key",
                     {{PartLabel, Answer::Sddl(LowLabel)},
                      {PartSacl, Refused},
                      {PartDacl, Answer::Sddl(L"D:(A;CI;KA;;;BA)(A;;KR;;;WD)")}},
                     {{L"Label", L"00000001", L"00000000"},
                      {L"DACL", L"000F003F", L"00000002"},
                      {L"DACL", L"00020019", L"00000000"}},
                     {L"la SACL"},
                     StatusDone};
    for (const std::wstring& item :
         {L"HKCU\\" + scratch.Path(), L"HKEY_CURRENT_USER\\" + scratch.Path() + L"\\"}) {
        SCOPED_TRACE(testing::PrintToString(item));
        FakeKeyReader reader(c.parts);
        const Outcome outcome = RunLine({L"show", item}, reader);
        FakeKeyReader oracle(c.parts);
        const unique_hkey key = scratch.Open(KEY_READ);
        const std::vector<std::wstring> rows = ExpectedRows(
            c, oracle, [&] { oracle.LoadFromKey(key.get()); }, TObjectClass::Key);
        EXPECT_EQ(outcome.Out, rows);
        EXPECT_NE(rows[1].find(AccessRightsText(KEY_ALL_ACCESS, TObjectClass::Key)),
                  std::wstring::npos);
        EXPECT_EQ(outcome.Err, ExpectedMessages(c));
        EXPECT_EQ(outcome.Status, c.status);
    }
}

TEST(MissingItems, ShowAndSddlFailWithAMessageNamingTheItemAndReadNothing)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    ScratchKey key(L"TestFileACLCmd");
    ASSERT_TRUE(key.Created());
    const std::wstring missingFile = scratch.PathOf(L"missing.txt");
    const std::wstring missingKey = L"HKCU\\" + key.Path() + L"\\Missing";
    for (const wchar_t* verb : {L"show", L"sddl"}) {
        for (const auto& [item, named] :
             {std::pair{missingFile, missingFile},
              std::pair{missingKey,
                        KeyFullName(HKEY_CURRENT_USER, L"\\" + key.Path() + L"\\Missing")}}) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(verb) + L" " + item));
            FakeFileReader files{Answers{}};
            FakeKeyReader keys{Answers{}};
            const auto lookup = LevelsUnnamed();
            const Outcome outcome = RunLine({verb, item}, files, keys, *lookup);
            EXPECT_EQ(outcome.Status, StatusFailed);
            EXPECT_TRUE(outcome.Out.empty());
            ASSERT_EQ(outcome.Err.size(), 1u);
            EXPECT_NE(outcome.Err[0].find(named), std::wstring::npos) << outcome.Err[0];
            EXPECT_EQ(files.Reads(), 0);
            EXPECT_TRUE(keys.Log().Parts.empty());
        }
    }
}

// The DACL part of a descriptor's SDDL line.
std::wstring DaclOfSddl(const std::wstring& sddl)
{
    const size_t start = sddl.find(L"D:");
    if (start == std::wstring::npos)
        return {};
    return sddl.substr(start, sddl.find(L"S:", start) - start);
}

// show and sddl of folders and files whose names the system rewrites in a path's ordinary
// form, by their absolute and their relative paths: the item's own DACL, not the DACL of the
// item beside it, which differs.
TEST(RewrittenNames, ShowAndSddlReadTheItemNamed)
{
    using namespace testsupport;
    ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(MakeRewrittenItems(scratch.Path())) << ::GetLastError();
    const InFolder inside(scratch.Path());
    ASSERT_TRUE(inside.Entered());
    for (const RewrittenItem& item : RewrittenItems) {
        std::vector<std::wstring> expected;
        for (const DaclEntry& entry : DaclEntriesOf(scratch.PathOf(item.Name)))
            expected.push_back(Hex8(entry.Mask) + L"\t" + Hex8(entry.Flags));
        for (const std::wstring& path : {scratch.PathOf(item.Name), std::wstring(item.Name)}) {
            SCOPED_TRACE(testing::PrintToString(path));
            // Every part as the system gives it: the label and the SACL may be refused.
            FakeFileReader files;
            files.Unlisted = Answer::System();
            const Outcome shown = RunLine({L"show", path}, files);
            EXPECT_EQ(shown.Status, StatusDone);
            EXPECT_EQ(DaclCells(shown.Out), expected);
            for (const std::wstring& line : shown.Err)
                EXPECT_EQ(line.find(L"DACL"), std::wstring::npos) << testing::PrintToString(line);

            FakeFileReader sddlFiles;
            sddlFiles.Unlisted = Answer::System();
            const Outcome sddl = RunLine({L"sddl", path}, sddlFiles);
            EXPECT_EQ(sddl.Status, StatusDone);
            ASSERT_EQ(sddl.Out.size(), 1u);
            EXPECT_EQ(DaclOfSddl(sddl.Out[0]), DaclSddlOf(scratch.PathOf(item.Name)));
        }
    }
}

struct SddlCase {
    const char* name;
    Answers parts;
    int status;
};

const SddlCase SddlCases[] = {
    {"every part",
     {{MainParts, Answer::Sddl(L"O:BAG:SYD:(A;;FA;;;BA)")},
      {PartSacl, Answer::Sddl(FileSacl)},
      {PartLabel, Answer::Sddl(LowLabel)}},
     StatusDone},
    {"the SACL refused",
     {{MainParts, Answer::Sddl(L"O:BAG:SYD:(A;;FA;;;BA)")},
      {PartSacl, Refused},
      {PartLabel, Answer::Sddl(LowLabel)}},
     StatusDone},
    {"only the label read",
     {{MainParts, Refused}, {PartSacl, Refused}, {PartLabel, Answer::Sddl(LowLabel)}},
     StatusDone},
    {"nothing read",
     {{MainParts, Refused}, {PartSacl, Refused}, {PartLabel, Refused}},
     StatusFailed},
};

// The line of the window's copy on standard output, and the line naming the failed reads on
// standard error.
void ExpectSddl(const Outcome& outcome, const TDescriptorSddl& window, int status)
{
    std::vector<std::wstring> out;
    if (!window.Sddl.empty())
        out.push_back(window.Sddl);
    std::vector<std::wstring> err;
    if (const std::wstring unread = UnreadLine(window); !unread.empty())
        err.push_back(unread);
    EXPECT_EQ(outcome.Out, out);
    EXPECT_EQ(outcome.Err, err);
    EXPECT_EQ(outcome.Status, status);
}

TEST(SddlCommand, TheWindowsCopyOnOutputAndTheUnreadPartsOnError)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    ScratchKey key(L"TestFileACLCmd");
    ASSERT_TRUE(key.Created());
    for (const SddlCase& c : SddlCases) {
        SCOPED_TRACE(c.name);
        {
            FakeFileReader reader(c.parts);
            const Outcome outcome = RunLine({L"sddl", scratch.Path()}, reader);
            FakeFileReader oracle(c.parts);
            ExpectSddl(outcome, FileDescriptorSddl(oracle, scratch.Path()), c.status);
        }
        {
            FakeKeyReader reader(c.parts);
            const Outcome outcome = RunLine({L"sddl", L"HKCU\\" + key.Path()}, reader);
            FakeKeyReader oracle(c.parts);
            ExpectSddl(outcome, KeyDescriptorSddl(oracle, key.Key()), c.status);
        }
    }
}

TEST(Program, EnablesTheSecurityPrivilegeWhereTheUserHoldsIt)
{
    if (PrivilegeState(SecurityPrivilegeIndex) == TPrivilegeState::NotHeld)
        GTEST_SKIP() << "the user does not hold the security privilege";
    {
        TPrivilege privilege;
        privilege.AdjustPrivilege(true, SecurityPrivilegeIndex, false);
    }
    ASSERT_EQ(PrivilegeState(SecurityPrivilegeIndex), TPrivilegeState::Disabled);
    TStringOut out;
    TStringOut err;
    const std::vector<std::wstring> arguments{L"sddl", testsupport::TempFolder()};
    EXPECT_EQ(RunProgram(arguments, out, err), StatusDone);
    EXPECT_EQ(PrivilegeState(SecurityPrivilegeIndex), TPrivilegeState::Enabled);
}

} // namespace
