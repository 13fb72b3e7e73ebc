// The console program's command line: the arguments made into a command, the items that name
// keys, and the usage.
#include "console/CommandLine.h"

#include "registry/Hives.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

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
        // After "--" a help form is an item's name like any other.
        {{L"show", L"--", L"-h"}, TVerb::Show, L"-h", false},
        {{L"sddl", L"--", L"/?"}, TVerb::Sddl, L"/?", false},
        {{L"scan", L"--", L"--help"}, TVerb::Scan, L"--help", false},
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

// What the program's start makes of a quoted path whose closing backslash escapes the quote
// (the arguments as the C run-time splits the command line, and as Windows PowerShell passes a
// path with a closing backslash and a blank).
TEST(CommandLine, AQuotedPathWithAClosingBackslashIsCutAtTheQuote)
{
    const struct {
        const char* typed;
        std::vector<std::wstring> arguments;
        TVerb verb;
        std::wstring item;
        bool skipped;
        std::wstring output;
    } cases[] = {
        {R"(scan "C:\Data\" --skipped)",
         {L"scan", L"C:\\Data\" --skipped"},
         TVerb::Scan,
         L"C:\\Data\\",
         true,
         L""},
        {R"(scan "C:\My Data\" --skipped)",
         {L"scan", L"C:\\My Data\" --skipped"},
         TVerb::Scan,
         L"C:\\My Data\\",
         true,
         L""},
        {R"(show "C:\My Data\")",
         {L"show", L"C:\\My Data\""},
         TVerb::Show,
         L"C:\\My Data\\",
         false,
         L""},
        {R"(scan "C:\" --skipped)", {L"scan", L"C:\" --skipped"}, TVerb::Scan, L"C:\\", true, L""},
        {R"(sddl "HKCU\Software\")",
         {L"sddl", L"HKCU\\Software\""},
         TVerb::Sddl,
         L"HKCU\\Software\\",
         false,
         L""},
        {R"(scan "C:\Data\" --output "C:\Rapports\scan.txt")",
         {L"scan", L"C:\\Data\" --output C:\\Rapports\\scan.txt"},
         TVerb::Scan,
         L"C:\\Data\\",
         false,
         L"C:\\Rapports\\scan.txt"},
        {"blanks and tabs between the arguments",
         {L"scan", L"C:\\Data\"  --skipped\t--output\t out.txt  "},
         TVerb::Scan,
         L"C:\\Data\\",
         true,
         L"out.txt"},
        {"options before the item",
         {L"scan", L"--skipped", L"C:\\\u03a9 \u6f22\""},
         TVerb::Scan,
         L"C:\\\u03a9 \u6f22\\",
         true,
         L""},
        {"a backslash left before the quote",
         {L"show", L"C:\\Data\\\""},
         TVerb::Show,
         L"C:\\Data\\",
         false,
         L""},
        {R"(scan "\" --skipped)", {L"scan", L"\" --skipped"}, TVerb::Scan, L"\\", true, L""},
        {"a help option among the rest", {L"scan", L"C:\\Data\" /?"}, TVerb::Help, L"", false, L""},
        // A quote before anything but a blank or the end is a key name's own.
        {"a key whose name holds quotes",
         {L"show", L"HKCU\\Software\\say \"hi\"\\"},
         TVerb::Show,
         L"HKCU\\Software\\say \"hi\"\\",
         false,
         L""},
        {"a key whose name holds a quote, quoted with its closing backslash",
         {L"scan", L"HKCU\\a\"b\" --skipped"},
         TVerb::Scan,
         L"HKCU\\a\"b\\",
         true,
         L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TCommand command;
        ASSERT_NO_THROW(command = ParseCommand(c.arguments));
        EXPECT_EQ(command.Verb, c.verb);
        EXPECT_EQ(command.Item, c.item);
        EXPECT_EQ(command.ReportSkipped, c.skipped);
        EXPECT_EQ(command.OutputFile, c.output);
    }
}

TEST(CommandLine, DiffTakesTheOldDumpThenTheNewOne)
{
    const struct {
        std::vector<std::wstring> arguments;
        std::wstring old;
        std::wstring now;
        TFormat format;
    } cases[] = {
        {{L"diff", L"a.jsonl", L"b.csv"}, L"a.jsonl", L"b.csv", TFormat::Text},
        {{L"DIFF", L"--format", L"csv", L"a", L"b"}, L"a", L"b", TFormat::Csv},
        {{L"diff", L"a", L"--output", L"d.txt", L"b", L"--format", L"JSON"},
         L"a",
         L"b",
         TFormat::Json},
        {{L"diff", L"--", L"-a", L"--b"}, L"-a", L"--b", TFormat::Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const TCommand command = ParseCommand(c.arguments);
        EXPECT_EQ(command.Verb, TVerb::Diff);
        EXPECT_EQ(command.Item, c.old);
        EXPECT_EQ(command.Second, c.now);
        EXPECT_EQ(command.Format, c.format);
    }
}

TEST(CommandLine, DumpWritesJsonUnlessCsvIsAskedFor)
{
    const struct {
        std::vector<std::wstring> arguments;
        TFormat format;
        bool files;
        bool skipped;
    } cases[] = {
        {{L"dump", L"C:\\Data"}, TFormat::Json, false, false},
        {{L"DUMP", L"C:\\Data", L"--format", L"csv"}, TFormat::Csv, false, false},
        {{L"dump", L"--files", L"C:\\Data", L"--format", L"json", L"--skipped"},
         TFormat::Json,
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const TCommand command = ParseCommand(c.arguments);
        EXPECT_EQ(command.Verb, TVerb::Dump);
        EXPECT_EQ(command.Item, L"C:\\Data");
        EXPECT_EQ(command.Format, c.format);
        EXPECT_EQ(command.Files, c.files);
        EXPECT_EQ(command.ReportSkipped, c.skipped);
    }
}

TEST(CommandLine, UsageNamesEveryVerbAndEveryHive)
{
    const std::wstring usage = UsageText();
    for (const wchar_t* word :
         {L"scan", L"show", L"sddl", L"dump", L"diff", L"--skipped", L"/?", L"-h", L"--help"})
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
        // A NUL in a name is written "`0", a backtick "``".
        {L"HKCU\\Software\\`0hidden\\a`0b", HKEY_CURRENT_USER, L"\\Software\\\0hidden\\a\0b"s},
        {L"HKCU\\Software\\a``0b", HKEY_CURRENT_USER, L"\\Software\\a`0b"},
        // A control character as "`u" and its code, as text lines write it.
        {L"HKCU\\Software\\a`u0009b`u000A", HKEY_CURRENT_USER, L"\\Software\\a\tb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.item));
        const std::optional<TKeyItem> key = KeyOfName(c.item);
        ASSERT_EQ(key.has_value(), c.hive.has_value());
        if (key) {
            EXPECT_EQ(key->Hive, *c.hive);
            EXPECT_EQ(key->Path, c.path);
        }
    }
    // A malformed escape names no key: refused, never guessed.
    for (const wchar_t* item :
         {L"HKCU\\Software\\a`", L"HKCU\\a`x", L"HKCU\\``` ", L"HKCU\\a`u0020"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(item)));
        EXPECT_THROW(KeyOfName(item), Exception);
    }
}

} // namespace
