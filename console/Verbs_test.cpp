// The console program's verbs run in-process: each command line through the test kit's fake
// readers on scratch folders and keys, beside what the window's units give.
#include "console/Verbs.h"
#include "console/ConsoleTestSupport.h"
#include "console/RecordParsers.h"

#include "common/ScopeExit.h"

#include "security/AceText.h"
#include "security/Sddl.h"
#include "scan/ItemWalk.h"
#include "testsupport/AceBytes.h"
#include "testsupport/EntryCases.h"
#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/LabelLines.h"
#include "testsupport/RefusingRegistry.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/RewrittenNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"
#include "testsupport/SecurityPrivilege.h"
#include "testsupport/Sddl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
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
using testsupport::ReadLog;
using testsupport::ScratchFolder;
using testsupport::ScratchKey;
using testsupport::SecurityPrivilegeState;
using testsupport::SetKeyValue;

constexpr BYTE PartLabel = LABEL_SECURITY_INFORMATION;
constexpr BYTE PartSacl = SACL_SECURITY_INFORMATION;
constexpr BYTE PartDacl = DACL_SECURITY_INFORMATION;
// The owner and the primary group, which show reads together before the parts.
constexpr BYTE PartHolders = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
const wchar_t* const Holders = L"O:BAG:SY";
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

// A run through the registry object given, or one of the run's own.
Outcome RunLine(const std::vector<std::wstring>& arguments, TFileACLSpec& files, TRegACLSpec& keys,
                TAccount& lookup, TRegistryExt* registry = nullptr, TRunWatch* watch = nullptr)
{
    TRegistryExt own;
    TCommandReaders readers{files, keys, registry ? *registry : own, lookup, watch};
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
        {{L"scan", L"C:\\", L"--output"}, L"--output"},
        {{L"scan", L"C:\\", L"--output", L""}, L"--output"},
        {{L"sddl", L"--output", L"a.txt", L"C:\\", L"--OUTPUT", L"b.txt"}, L"b.txt"},
        // The rest of an argument cut at a quote is read as any other arguments.
        {{L"scan", L"C:\\A\" D:\\B\""}, L"D:\\B\\"},
        {{L"scan", L"C:\\A\" --skipped --output"}, L"--output"},
        {{L"scan", L"C:\\A\" --bogus"}, L"--bogus"},
        {{L"show", L"C:\\A\" --skipped"}, L"--skipped"},
        // diff compares two dumps: no fewer, no more, and takes no option of the walk.
        {{L"diff"}, L"diff"},
        {{L"diff", L"old.jsonl"}, L"diff"},
        {{L"diff", L"old.jsonl", L"new.jsonl", L"third.jsonl"}, L"third.jsonl"},
        {{L"diff", L"old.jsonl", L"new.jsonl", L"--files"}, L"--files"},
        {{L"diff", L"--format", L"xml", L"old.jsonl", L"new.jsonl"}, L"xml"},
        // A dump is for programs: it has no text.
        {{L"dump"}, L"dump"},
        {{L"dump", L"C:\\", L"--format", L"text"}, L"text"},
        {{L"dump", L"--FORMAT", L"Text", L"C:\\"}, L"Text"},
        {{L"dump", L"C:\\", L"--explicit"}, L"--explicit"},
        {{L"dump", L"C:\\", L"D:\\"}, L"D:\\"},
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
        return testsupport::FolderLabelLine(reader, path, names);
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
    // Its label part is refused, and the folder goes once it is read: its search then fails
    // too, and each failure says which it is.
    objects_[gone] = {{PartLabel, Answer::Error(ERROR_ACCESS_DENIED)}};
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
        const std::vector<std::wstring> skipped{refused + L"\tlabel\t" + WindowReason(refused),
                                                gone + L"\tlabel\t" + WindowReason(gone),
                                                gone + L"\tlisting\t" + goneReason};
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

std::wstring LinesText(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\r\n";
    return text;
}

// The file that --output names gets what standard output would (the same UTF-8 bytes, names
// outside the code page included) after a byte-order mark, replacing what the file held;
// standard output gets nothing.
TEST_F(FolderScan, TheOutputFileGetsStandardOutputsLinesAfterAByteOrderMark)
{
    const std::wstring name = L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u6f22\u5b57";
    const std::wstring top = Folder(name);
    const std::wstring below = Folder(name + L"\\" + name);
    objects_[top] = {{PartLabel, Answer::Sddl(LowLabel)}};
    objects_[below] = {{PartLabel, Answer::Sddl(HighThenLowLabel)}};
    const Outcome piped = Scan({top, L"--skipped"});
    ASSERT_EQ(piped.Status, StatusDone);
    ASSERT_EQ(piped.Out.size(), 2u);

    const std::wstring file = scratch_.PathOf(L"sortie " + name + L".txt");
    {
        const HANDLE made = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(made, INVALID_HANDLE_VALUE);
        const unique_hfile owner(made);
        const std::string earlier(10000, 'x');
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(made, earlier.data(), static_cast<DWORD>(earlier.size()), &written,
                                nullptr));
    }
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{top, L"--skipped", L"--output", file},
          {L"--OUTPUT", file, L"--skipped", top}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome written = Scan(arguments);
        EXPECT_EQ(written.Status, StatusDone);
        EXPECT_TRUE(written.Out.empty());
        EXPECT_EQ(written.Err, piped.Err);
        EXPECT_EQ(FileBytes(file), "\xEF\xBB\xBF" + ToUtf8(LinesText(piped.Out)));
    }

    // A hidden or a system file is replaced too, and keeps those attributes.
    const struct {
        const wchar_t* Name;
        DWORD Attributes;
    } kept[] = {
        {L"cach\u00e9.txt", FILE_ATTRIBUTE_HIDDEN},
        {L"syst\u00e8me.txt", FILE_ATTRIBUTE_SYSTEM},
        {L"les deux.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(k.Name)));
        const std::wstring path = scratch_.PathOf(k.Name);
        ASSERT_TRUE(scratch_.AddFile(k.Name, k.Attributes));
        ASSERT_EQ(::GetFileAttributesW(path.c_str()) &
                      (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                  k.Attributes);
        const Outcome written = Scan({top, L"--output", path});
        EXPECT_EQ(written.Status, StatusDone);
        EXPECT_TRUE(written.Err.empty()) << testing::PrintToString(written.Err);
        EXPECT_EQ(FileBytes(path), "\xEF\xBB\xBF" + ToUtf8(LinesText(piped.Out)));
        EXPECT_EQ(::GetFileAttributesW(path.c_str()) &
                      (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                  k.Attributes);
    }
}

// A run that gives no result (a start that does not exist, an account that cannot be
// resolved) leaves the last result as it was, and makes no file where there was none; the
// message says so after the run's own.
TEST_F(FolderScan, ARunWithoutResultLeavesTheOutputFileAsItWas)
{
    const std::wstring missing = scratch_.PathOf(L"absent");
    const std::string earlier = "\xEF\xBB\xBF"
                                "C:\\Data\\Public;Low\r\n";
    const struct {
        const char* Name;
        std::vector<std::wstring> Arguments;
        int Status;
    } runs[] = {
        {"a start that does not exist", {L"scan", missing}, StatusFailed},
        {"an account that cannot be resolved",
         {L"find", L"Nobody Here", scratch_.Path()},
         StatusUsage},
    };
    for (const auto& run : runs) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::string(run.Name) + (existed ? ", a file there" : ", no file"));
            const std::wstring file = scratch_.PathOf(L"r\u00e9sultat.txt");
            ::DeleteFileW(file.c_str());
            if (existed) {
                const unique_hfile made(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
                ASSERT_TRUE(made);
                DWORD written = 0;
                ASSERT_TRUE(::WriteFile(made.get(), earlier.data(),
                                        static_cast<DWORD>(earlier.size()), &written, nullptr));
            }
            std::vector<std::wstring> arguments = run.Arguments;
            arguments.insert(arguments.end(), {L"--output", file});
            FakeFileReader reader(objects_, log_);
            const Outcome outcome = RunLine(arguments, reader);
            EXPECT_EQ(outcome.Status, run.Status);
            EXPECT_TRUE(outcome.Out.empty());
            ASSERT_FALSE(outcome.Err.empty());
            EXPECT_EQ(outcome.Err.back(),
                      L"Le fichier \u00ab " + file + L" \u00bb " +
                          (existed ? L"reste tel qu'il \u00e9tait" : L"n'est pas cr\u00e9\u00e9"));
            if (existed) {
                EXPECT_EQ(FileBytes(file), earlier);
            }
            else {
                EXPECT_EQ(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
            }
            // Nothing is left beside it.
            std::vector<std::wstring> left;
            WIN32_FIND_DATAW found;
            const unique_hfind search(
                ::FindFirstFileW((scratch_.Path() + L"\\*.tmp").c_str(), &found));
            if (search) {
                do
                    left.emplace_back(found.cFileName);
                while (::FindNextFileW(search.get(), &found));
            }
            EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
        }
    }
}

// A file that cannot be written is named with the system's reason, gives status 1 and costs
// no scan.
TEST_F(FolderScan, AnOutputFileThatCannotBeWrittenFailsBeforeTheScan)
{
    // A file that another program holds open and shares with no one, as a spreadsheet does.
    const std::wstring held = scratch_.PathOf(L"ouvert ailleurs.txt");
    const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const unique_hfile holderOwner(holder);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(holder, "kept", 4, &written, nullptr));
    const struct {
        const char* name;
        std::wstring file;
    } cases[] = {
        {"in a folder that does not exist", scratch_.PathOf(L"absent\\sortie.txt")},
        {"a folder", scratch_.Path()},
        {"a file open elsewhere", held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Scan({scratch_.Path(), L"--output", c.file});
        EXPECT_EQ(outcome.Status, StatusFailed);
        EXPECT_TRUE(outcome.Out.empty());
        ASSERT_EQ(outcome.Err.size(), 1u) << testing::PrintToString(outcome.Err);
        const std::wstring start =
            L"Impossible d'\u00e9crire le fichier \u00ab " + c.file + L" \u00bb : ";
        EXPECT_TRUE(outcome.Err[0].starts_with(start)) << testing::PrintToString(outcome.Err[0]);
        EXPECT_GT(outcome.Err[0].size(), start.size()) << "the system's reason follows";
        EXPECT_TRUE(log_.Paths.empty()) << "nothing is read";
    }
    ::SetFilePointer(holder, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(ReadAll(holder), "kept") << "the file held elsewhere is untouched";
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

// The folders whose names the system rewrites, typed in another case than the one they are
// kept in, beside their decoys: each verb reads the folder named, never its decoy, and names
// it as it is kept. The decoys and their subfolders are labelled and name the searched SID
// too, so that reaching one shows.
TEST_F(FolderScan, HostileFoldersTypedInAnotherCaseAreTheOnesEachVerbReads)
{
    using namespace testsupport;
    ASSERT_TRUE(MakeRewrittenItems(scratch_.Path())) << ::GetLastError();
    const wchar_t* const Searched = L"S-1-5-32-545";
    const Answers hostileParts{{PartLabel, Answer::Sddl(LowLabel)},
                               {PartDacl, Answer::Sddl(L"D:(A;;FA;;;BU)")}};
    const Answers decoyParts{{PartLabel, Answer::Sddl(HighThenLowLabel)},
                             {PartDacl, Answer::Sddl(L"D:(D;;FA;;;BU)")}};
    for (const RewrittenItem& item : RewrittenItems) {
        if (!item.Folder)
            continue;
        const std::wstring folder = scratch_.PathOf(item.Name);
        objects_[folder] = objects_[folder + L"\\" + item.Child] =
            item.Rewritten ? hostileParts : decoyParts;
    }
    const struct {
        const wchar_t* Kept;
        const wchar_t* Typed;
    } cases[] = {
        {L"foo.", L"FOO."},
        {L"bar ", L"Bar "},
        {L"CON", L"con"},
        {L"aux.txt", L"AUX.TXT"},
    };
    for (const auto& c : cases) {
        const RewrittenItem* item = nullptr;
        for (const RewrittenItem& made : RewrittenItems)
            if (std::wstring(made.Name) == c.Kept)
                item = &made;
        ASSERT_NE(item, nullptr);
        const std::wstring folder = scratch_.PathOf(c.Kept);
        const std::wstring child = folder + L"\\" + item->Child;
        const std::wstring typed = scratch_.PathOf(c.Typed);
        SCOPED_TRACE(testing::PrintToString(typed));

        const Outcome scan = Scan({typed});
        EXPECT_EQ(scan.Status, StatusDone);
        EXPECT_EQ(scan.Out, (std::vector<std::wstring>{*WindowLine(folder), *WindowLine(child)}));
        EXPECT_TRUE(scan.Err.empty()) << testing::PrintToString(scan.Err);

        FakeFileReader searched(objects_, log_);
        const Outcome find = RunLine({L"find", Searched, typed}, searched);
        EXPECT_EQ(find.Status, StatusDone);
        std::vector<std::wstring> items;
        for (const std::wstring& row : find.Out) {
            items.push_back(row.substr(0, row.find(L'\t')));
            EXPECT_NE(row.find(L"\tDACL\t"), std::wstring::npos) << testing::PrintToString(row);
        }
        EXPECT_EQ(items, (std::vector<std::wstring>{folder, child}));

        // show and sddl by the system's own descriptor: the folder's DACL, not its decoy's.
        std::vector<std::wstring> dacl;
        for (const DaclEntry& entry : DaclEntriesOf(folder))
            dacl.push_back(Hex8(entry.Mask) + L"\t" + Hex8(entry.Flags));
        FakeFileReader shown;
        shown.Unlisted = Answer::System();
        const Outcome show = RunLine({L"show", typed}, shown);
        EXPECT_EQ(show.Status, StatusDone);
        EXPECT_EQ(DaclCells(show.Out), dacl);
        FakeFileReader copied;
        copied.Unlisted = Answer::System();
        const Outcome sddl = RunLine({L"sddl", typed, L"--format", L"json"}, copied);
        EXPECT_EQ(sddl.Status, StatusDone);
        ASSERT_EQ(sddl.Out.size(), 1u);
        std::wstring escaped;
        for (const wchar_t ch : folder)
            escaped += ch == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, ch);
        EXPECT_TRUE(sddl.Out[0].starts_with(L"{\"item\":\"" + escaped + L"\""))
            << "named as it is kept: " << testing::PrintToString(sddl.Out[0]);
        EXPECT_NE(sddl.Out[0].find(DaclSddlOf(folder)), std::wstring::npos);
    }
}

// Items below a drive's root are named as a start below the root names them ("C:\x", never
// the walk's "C:\\x"), in every format and in the skipped items' records. The run stops after
// a few items, so that no whole drive is walked.
TEST(DriveRoots, ItemsBelowARootAreNamedAsFromAnyOtherStart)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    const std::wstring root = scratch.Path().substr(0, 3);
    ASSERT_EQ(root.substr(1), L":\\");
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        bool onError; // the items are on standard error
    } cases[] = {
        {"scan", {L"scan", root}, false},
        {"scan in JSON", {L"scan", root, L"--format", L"json"}, false},
        {"scan in CSV", {L"scan", root, L"--format", L"csv"}, false},
        {"find", {L"find", L"S-1-5-32-545", root}, false},
        {"find in JSON", {L"find", L"S-1-5-32-545", root, L"--format", L"json"}, false},
        {"skipped items", {L"find", L"S-1-5-32-545", root, L"--skipped"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileReader files(c.onError ? Answers{{PartLabel, Answer::Error(ERROR_ACCESS_DENIED)},
                                                 {PartDacl, Answer::Error(ERROR_ACCESS_DENIED)}}
                                       : Answers{{PartLabel, Answer::Sddl(LowLabel)},
                                                 {PartDacl, Answer::Sddl(L"D:(A;;FA;;;BU)")}});
        FakeKeyReader keys;
        const auto lookup = LevelsUnnamed();
        StoppingWatch watch(6);
        const Outcome outcome = RunLine(c.arguments, files, keys, *lookup, nullptr, &watch);
        EXPECT_EQ(outcome.Status, StatusStopped);
        const std::vector<std::wstring>& lines = c.onError ? outcome.Err : outcome.Out;
        size_t below = 0;
        for (const std::wstring& line : lines) {
            // JSON doubles each backslash: a name behind a doubled one shows as four.
            EXPECT_EQ(line.find(c.arguments.back() == L"json" ? L"\\\\\\\\" : L"\\\\"),
                      std::wstring::npos)
                << testing::PrintToString(line);
            below += line.find(root.substr(0, 2)) != std::wstring::npos &&
                     line.find(root.substr(0, 2) + L"\\;") == std::wstring::npos &&
                     line.find(root + L"\t") == std::wstring::npos;
        }
        EXPECT_GT(below, 0u) << "items below the root: " << testing::PrintToString(lines);
    }
}

// The note that a find's summary ends with when SACLs could not be searched.
const std::wstring SaclsNotSearched =
    L" ; SACL non recherch\u00e9es : privil\u00e8ge de s\u00e9curit\u00e9 non d\u00e9tenu";

// A SACL whose read is refused while the security privilege is on is a skip of its own, for
// folders and keys alike; without the privilege every SACL read is refused, and that is no
// skip.
TEST(FindCommand, ARefusedSaclIsASkipOnlyWhileThePrivilegeIsOn)
{
    ScratchFolder folder(L"TestFileACLCmd");
    ASSERT_TRUE(folder.AddFolder(L"A"));
    ScratchKey key(L"TestFileACLCmd");
    ASSERT_TRUE(key.Created());
    ASSERT_TRUE(key.AddKey(L"A"));
    const Answers parts{{PartLabel, Answer::Sddl(L"S:")},
                        {PartSacl, Answer::Error(ERROR_ACCESS_DENIED)},
                        {PartDacl, Answer::Sddl(L"D:(A;;FA;;;BU)")}};
    const std::wstring keyName = KeyFullName(HKEY_CURRENT_USER, L"\\" + key.Path());
    const std::wstring keyA = KeyFullName(HKEY_CURRENT_USER, L"\\" + key.Path() + L"\\A");
    const struct {
        const char* name;
        std::wstring item;
        std::vector<std::wstring> skipped; // the items, in walk order
    } cases[] = {
        {"folders", folder.Path(), {folder.Path(), folder.PathOf(L"A")}},
        {"keys", L"HKCU\\" + key.Path(), {keyName, keyA}},
    };
    for (const bool on : {true, false}) {
        SecurityPrivilegeState privilege(on);
        if (!privilege.Applied()) {
            EXPECT_TRUE(on) << "a privilege can always be turned off";
            continue; // the process token does not hold it
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (on ? ", privilege on" : ", privilege off"));
            FakeFileReader files(parts);
            FakeKeyReader keys(parts);
            const auto lookup = LevelsUnnamed();
            const Outcome outcome =
                RunLine({L"find", L"S-1-5-32-545", c.item, L"--skipped"}, files, keys, *lookup);
            EXPECT_EQ(outcome.Status, StatusDone);
            EXPECT_EQ(outcome.Out.size(), 2u) << "the DACLs are searched";
            std::vector<std::wstring> expected;
            if (on)
                for (const std::wstring& item : c.skipped)
                    expected.push_back(item + L"\tsacl\t" + SystemErrorText(ERROR_ACCESS_DENIED));
            EXPECT_EQ(outcome.Err, expected);
        }
    }
}

// The summary counts the items found, not their entries, and says when the SACLs could not be
// searched for want of the privilege.
TEST(FindCommand, TheSummaryCountsTheItemsFoundAndSaysWhenSaclsWereNotSearched)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    for (const wchar_t* name : {L"Two", L"One", L"None"})
        ASSERT_TRUE(scratch.AddFolder(name));
    ReadLog log;
    const Answers none{{PartLabel, Answer::Sddl(L"S:")},
                       {PartSacl, Answer::Sddl(L"S:")},
                       {PartDacl, Answer::Sddl(L"D:(A;;FA;;;BA)")}};
    std::map<std::wstring, Answers> objects{{scratch.Path(), none},
                                            {scratch.PathOf(L"None"), none}};
    objects[scratch.PathOf(L"Two")] = {{PartLabel, Answer::Sddl(L"S:")},
                                       {PartSacl, Answer::Sddl(L"S:")},
                                       {PartDacl, Answer::Sddl(L"D:(D;;FW;;;BU)(A;;FA;;;BU)")}};
    objects[scratch.PathOf(L"One")] = {{PartLabel, Answer::Sddl(L"S:")},
                                       {PartSacl, Answer::Sddl(L"S:")},
                                       {PartDacl, Answer::Sddl(L"D:(A;;FA;;;BU)")}};
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "privilege on" : "privilege off");
        SecurityPrivilegeState privilege(on);
        if (!privilege.Applied()) {
            EXPECT_TRUE(on) << "a privilege can always be turned off";
            continue; // the process token does not hold it
        }
        FakeFileReader files(objects, log);
        FakeKeyReader keys;
        const auto lookup = LevelsUnnamed();
        StoppingWatch watch(1000, L"R\u00e9sum\u00e9");
        const Outcome outcome = RunLine({L"find", L"S-1-5-32-545", scratch.Path()}, files, keys,
                                        *lookup, nullptr, &watch);
        EXPECT_EQ(outcome.Status, StatusDone);
        EXPECT_EQ(outcome.Out.size(), 3u);
        EXPECT_EQ(watch.found, 2);
        EXPECT_EQ(watch.examined, 4);
        EXPECT_EQ(outcome.Err,
                  std::vector<std::wstring>{L"R\u00e9sum\u00e9" + (on ? L"" : SaclsNotSearched)});
    }
}

// With the security privilege, a key's SACL is read through a handle opened for it: an audit
// entry naming the SID is found, as the system keeps it.
TEST(FindCommand, AKeysAuditEntryNamingTheSidIsFoundWithThePrivilege)
{
    SecurityPrivilegeState privilege(true);
    if (!privilege.Applied())
        GTEST_SKIP() << "the process token does not hold the security privilege";
    ScratchKey scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    ASSERT_TRUE(scratch.AddKey(L"Audited"));
    {
        const unique_hkey audited = scratch.Open(ACCESS_SYSTEM_SECURITY, L"Audited");
        ASSERT_TRUE(audited);
        std::vector<BYTE> sacl = testsupport::DescriptorFromSddl(L"S:(AU;SA;KA;;;BO)");
        ASSERT_EQ(::RegSetKeySecurity(audited.get(), SACL_SECURITY_INFORMATION, sacl.data()),
                  ERROR_SUCCESS);
    }
    TFileACLSpec files;
    TRegACLSpec keys;
    const auto lookup = LevelsUnnamed();
    const Outcome outcome =
        RunLine({L"find", L"S-1-5-32-551", L"HKCU\\" + scratch.Path()}, files, keys, *lookup);
    EXPECT_EQ(outcome.Status, StatusDone);
    ASSERT_EQ(outcome.Out.size(), 1u) << testing::PrintToString(outcome.Err);
    EXPECT_TRUE(outcome.Out[0].starts_with(
        KeyFullName(HKEY_CURRENT_USER, L"\\" + scratch.Path() + L"\\Audited") + L"\tSACL\t"))
        << testing::PrintToString(outcome.Out[0]);
    EXPECT_TRUE(outcome.Err.empty()) << testing::PrintToString(outcome.Err);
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
        return testsupport::KeyLabelLine(reader, key.get(), HKEY_CURRENT_USER,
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
    const std::vector<std::wstring> skipped{FullName(L"Refused") + L"\tlabel\t" + refusal,
                                            FullName(plain[1]) +
                                                L"\topen\tImpossible d'ouvrir la clé : " +
                                                SystemErrorText(ERROR_FILE_NOT_FOUND)};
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
    // The record of the key that did not open keeps the system's code.
    ASSERT_TRUE(scratch_.AddKey(plain[1]));
    const Outcome json = Scan({L"--skipped", item, L"--format", L"json"});
    EXPECT_TRUE(Mentions(json.Err, L"\"what\":\"open\"")) << testing::PrintToString(json.Err);
    for (const std::wstring& line : json.Err)
        if (line.find(L"\"what\":\"open\"") != std::wstring::npos) {
            EXPECT_NE(line.find(L"\"code\":" + std::to_wstring(ERROR_FILE_NOT_FOUND) + L"}"),
                      std::wstring::npos)
                << testing::PrintToString(line);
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
                                                         FullName(L"Missing") + L" » : " +
                                                         SystemErrorText(ERROR_FILE_NOT_FOUND)});
    }
    const Outcome json = Scan({L"HKCU\\" + scratch_.Path() + L"\\Missing", L"--format", L"json"});
    ASSERT_EQ(json.Err.size(), 1u);
    EXPECT_TRUE(json.Err[0].ends_with(L",\"code\":" + std::to_wstring(ERROR_FILE_NOT_FOUND) + L"}"))
        << testing::PrintToString(json.Err[0]);
}

// A registry object whose listing of one key, opened by its path, the system refuses.
class UnlistingRegistry final : public TRegistryExt {
  public:
    // unlisted: the key's path as the object is asked to open it, without a closing "\".
    explicit UnlistingRegistry(std::wstring unlisted) : unlisted_(std::move(unlisted)) {}

    LSTATUS ListKeyNames(TStringList& list) override
    {
        const LSTATUS status = TRegistryExt::ListKeyNames(list);
        if (opened_ != unlisted_ && opened_ != unlisted_ + L"\\")
            return status;
        list.Clear();
        return ERROR_ACCESS_DENIED;
    }

  protected:
    LSTATUS OpenPath(HKEY parent, const std::wstring& path, REGSAM access, TKeyUse use,
                     unique_hkey& key) override
    {
        opened_ = path;
        return TRegistryExt::OpenPath(parent, path, access, use, key);
    }

  private:
    std::wstring unlisted_;
    std::wstring opened_; // the path of the last open
};

// A registry object that counts the opens of each path it is asked to open.
class CountingRegistry final : public TRegistryExt {
  public:
    std::map<std::wstring, int> Opens; // by path, without its closing "\"

  protected:
    LSTATUS OpenPath(HKEY parent, const std::wstring& path, REGSAM access, TKeyUse use,
                     unique_hkey& key) override
    {
        std::wstring trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == L'\\')
            trimmed.pop_back();
        ++Opens[trimmed];
        return TRegistryExt::OpenPath(parent, path, access, use, key);
    }
};

// scan and find open the start key once: the run's check that it opens is the walk's open.
TEST_F(KeyScan, TheStartKeyIsOpenedOnce)
{
    Key(L"Below");
    const std::wstring item = L"HKCU\\" + scratch_.Path();
    for (const std::vector<std::wstring>& line :
         {std::vector<std::wstring>{L"scan", item}, {L"find", L"S-1-1-0", item}}) {
        SCOPED_TRACE(testing::PrintToString(line));
        CountingRegistry registry;
        FakeFileReader files;
        FakeKeyReader keys(Answers{{PartLabel, Answer::Sddl(L"S:")}});
        const auto lookup = LevelsUnnamed();
        const Outcome outcome = RunLine(line, files, keys, *lookup, &registry);
        EXPECT_EQ(outcome.Status, StatusDone);
        EXPECT_EQ(registry.Opens[L"\\" + scratch_.Path()], 1);
    }
}

// A start key whose subkeys cannot be listed fails as a start folder that cannot be listed
// does, whether --skipped is given or not: with its message and the reason.
TEST_F(KeyScan, AStartKeyThatCannotBeListedFailsWithItsMessage)
{
    Key(L"Below");
    const std::wstring start = L"\\" + scratch_.Path();
    testsupport::RefusingRegistry descriptorOnly(start);
    UnlistingRegistry refused(start);
    const struct {
        const char* name;
        TRegistryExt& registry;
        std::wstring reason;
        std::wstring code; // in JSON
    } cases[] = {
        {"a key that lets its reader read its descriptor alone", descriptorOnly,
         DescriptorOnlyKeyText, L"null"},
        {"a listing that the system refuses", refused, SystemErrorText(ERROR_ACCESS_DENIED),
         std::to_wstring(ERROR_ACCESS_DENIED)},
    };
    const std::wstring item = L"HKCU\\" + scratch_.Path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool reportSkipped : {false, true}) {
            SCOPED_TRACE(reportSkipped ? "--skipped" : "without --skipped");
            FakeFileReader files;
            FakeKeyReader keys(Answers{{PartLabel, Answer::Sddl(L"S:")}});
            const auto lookup = LevelsUnnamed();
            const Outcome outcome =
                RunLine(reportSkipped ? std::vector<std::wstring>{L"scan", item, L"--skipped"}
                                      : std::vector<std::wstring>{L"scan", item},
                        files, keys, *lookup, &c.registry);
            EXPECT_EQ(outcome.Status, StatusFailed);
            EXPECT_TRUE(outcome.Out.empty());
            EXPECT_EQ(outcome.Err, std::vector<std::wstring>{L"Impossible de lister la clé « " +
                                                             FullName() + L" » : " + c.reason});
            EXPECT_EQ(keys.Log().Parts, std::vector<BYTE>{PartLabel}) << "the start is examined";
        }
        FakeFileReader files;
        FakeKeyReader keys(Answers{{PartLabel, Answer::Sddl(L"S:")}});
        const auto lookup = LevelsUnnamed();
        const Outcome json = RunLine({L"find", L"S-1-1-0", item, L"--format", L"json"}, files, keys,
                                     *lookup, &c.registry);
        EXPECT_EQ(json.Status, StatusFailed);
        ASSERT_EQ(json.Err.size(), 1u);
        EXPECT_TRUE(json.Err[0].ends_with(L"\"code\":" + c.code + L"}"))
            << testing::PrintToString(json.Err[0]);
    }
}

// Keys named with a NUL beside their decoys: "a" NUL "b" beside "a", NUL "hidden" below the
// scratch key (which the registry's path functions read in its place) with a subkey, each with
// a label of its own; and "twin", a plain key with the DACL and label of "a" NUL "b".
class HiddenKeyScan : public KeyScan {
  protected:
    void SetUp() override
    {
        KeyScan::SetUp();
        Make(L"", L"a", LowLabel, L"D:P(A;CI;KA;;;WD)");
        Make(L"", L"a\0b"s, HighThenLowLabel, L"D:P(A;CI;KA;;;WD)(A;;KR;;;BU)");
        Make(L"", L"twin", HighThenLowLabel, L"D:P(A;CI;KA;;;WD)(A;;KR;;;BU)");
        Make(L"", L"\0hidden"s, HighThenLowLabel, L"D:P(A;CI;KA;;;WD)(A;;KR;;;SY)");
        Make(L"\0hidden"s, L"inner", LowLabel, L"");
    }

    void Make(const std::wstring& parent, const std::wstring& name, const wchar_t* label,
              const wchar_t* dacl)
    {
        unique_hkey key = scratch_.AddKeyNamed(parent, name);
        ASSERT_TRUE(key) << ::GetLastError();
        ASSERT_TRUE(SetKeyValue(key.get(), L"Label", label));
        if (*dacl) {
            ASSERT_TRUE(testsupport::SetKeyDacl(key.get(), dacl));
        }
        opened_.push_back(std::move(key));
    }

    // Runs verb on item with a key reader that gives the label from the key's values and the
    // rest from the system.
    Outcome Run(const std::wstring& verb, const std::wstring& item)
    {
        FakeKeyReader reader([this](HKEY key, BYTE part) {
            return part == PartLabel ? Lookup(key, part) : Answer::System();
        });
        return RunLine({verb, item}, reader);
    }
};

TEST_F(HiddenKeyScan, KeysNamedWithANulAreScannedByTheirOwnNameAndWrittenOut)
{
    const std::wstring base = L"HKCU\\" + scratch_.Path() + L"\\";
    const Outcome all = Scan({base, L"--skipped"});
    EXPECT_EQ(all.Status, StatusDone);
    EXPECT_EQ(Sorted(all.Out),
              Sorted({base + L"`0hidden\\;" + HighSid, base + L"`0hidden\\inner\\;" + LowSid,
                      base + L"a\\;" + LowSid, base + L"a`0b\\;" + HighSid,
                      base + L"twin\\;" + HighSid}));
    EXPECT_TRUE(all.Err.empty()) << testing::PrintToString(all.Err);

    // The notation names the start too; another case of its names is the same key.
    for (const std::wstring& start : {base + L"`0hidden", base + L"`0HIDDEN\\"}) {
        SCOPED_TRACE(testing::PrintToString(start));
        const Outcome below = Scan({start, L"--skipped"});
        EXPECT_EQ(below.Status, StatusDone);
        EXPECT_EQ(below.Out, (std::vector<std::wstring>{base + L"`0hidden\\;" + HighSid,
                                                        base + L"`0hidden\\inner\\;" + LowSid}));
        EXPECT_TRUE(below.Err.empty()) << testing::PrintToString(below.Err);
    }
}

TEST_F(HiddenKeyScan, ShowAndSddlReadTheKeyTheNotationNames)
{
    const std::wstring base = L"HKCU\\" + scratch_.Path() + L"\\";
    for (const wchar_t* verb : {L"show", L"sddl"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(verb)));
        const Outcome twin = Run(verb, base + L"twin");
        const Outcome decoy = Run(verb, base + L"a");
        ASSERT_EQ(twin.Status, StatusDone);
        ASSERT_FALSE(twin.Out.empty());
        const Outcome hostile = Run(verb, base + L"a`0b");
        EXPECT_EQ(hostile.Status, StatusDone);
        EXPECT_EQ(hostile.Out, twin.Out) << "the DACL and label of a NUL b";
        EXPECT_NE(hostile.Out, decoy.Out);
        const Outcome hidden = Run(verb, base + L"`0hidden");
        const Outcome parent = Run(verb, base);
        EXPECT_EQ(hidden.Status, StatusDone);
        EXPECT_NE(hidden.Out, parent.Out);
        EXPECT_NE(hidden.Out, hostile.Out);
    }
    // A name the notation cannot write fails with the reason.
    const Outcome malformed = Run(L"show", base + L"a`b");
    EXPECT_EQ(malformed.Status, StatusFailed);
    EXPECT_TRUE(malformed.Out.empty());
    EXPECT_TRUE(Mentions(malformed.Err, L"Nom de cl\u00e9 incorrect"))
        << testing::PrintToString(malformed.Err);
}

TEST_F(KeyScan, AKeyThatMayNotBeListedGivesItsLineAndIsReportedUnlisted)
{
    Key(L"Closed\\Below");
    // Only the system can refuse: the key's DACL grants READ_CONTROL alone.
    const unique_hkey closed = scratch_.Open(WRITE_DAC, L"Closed");
    ASSERT_TRUE(testsupport::SetKeyDacl(closed.get(), L"D:P(A;;RC;;;WD)"));
    // Its DACL is given back however the test ends, so that the scratch key can go.
    const TScopeExit reopen(
        [&]() noexcept { testsupport::SetKeyDacl(closed.get(), L"D:P(A;CI;KA;;;WD)"); });
    if (scratch_.Open(KEY_READ, L"Closed"))
        GTEST_SKIP() << "this system does not enforce the DACLs of keys";
    // Every key's label part holds an entry; the key's own values cannot be read here.
    FakeKeyReader reader(Answers{{PartLabel, Answer::Sddl(LowLabel)}});
    const Outcome outcome = RunLine({L"scan", L"HKCU\\" + scratch_.Path(), L"--skipped"}, reader);
    EXPECT_EQ(outcome.Status, StatusDone);
    EXPECT_EQ(outcome.Out, (std::vector<std::wstring>{FullName() + L";" + LowSid,
                                                      FullName(L"Closed") + L";" + LowSid}));
    EXPECT_EQ(outcome.Err, std::vector<std::wstring>{FullName(L"Closed") +
                                                     L"\tlisting\tSous-cl\u00e9s non "
                                                     L"list\u00e9es : la cl\u00e9 ne permet que "
                                                     L"la lecture de son descripteur"});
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

// show's first two rows, of the owner and the group that the table's descriptor names.
std::vector<std::wstring> HolderRows(const Answers& parts)
{
    const auto holders = parts.find(PartHolders);
    if (holders == parts.end() || holders->second.kind != Answer::Kind::Descriptor)
        return {};
    std::vector<BYTE> descriptor = holders->second.descriptor;
    PSID owner = nullptr;
    PSID group = nullptr;
    BOOL defaulted = FALSE;
    EXPECT_TRUE(::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted));
    EXPECT_TRUE(::GetSecurityDescriptorGroup(descriptor.data(), &group, &defaulted));
    const auto lookup = LevelsUnnamed();
    return {L"Propriétaire\t" + SidAccountCell(owner, *lookup) + L"\t" + SidString(owner),
            L"Groupe\t" + SidAccountCell(group, *lookup) + L"\t" + SidString(group)};
}

std::vector<std::wstring> ExpectedRows(const ShowCase& c, TACLSpec& oracle,
                                       const std::function<void()>& load, TItemKind objectClass)
{
    const auto lookup = LevelsUnnamed();
    std::vector<std::wstring> rows = HolderRows(c.parts);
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
         {{PartHolders, Answer::Sddl(Holders)},
          {PartLabel, Answer::Sddl(LowLabel)},
          {PartSacl, Answer::Sddl(FileSacl)},
          {PartDacl, Answer::Sddl(FileDacl)}},
         {{L"Label", L"00000001", L"00000000"},
          {L"SACL", L"001F01FF", L"00000040"},
          {L"DACL", L"001F01FF", L"00000003"},
          {L"DACL", L"00000002", L"00000000"}},
         {},
         StatusDone},
        {"no label, the SACL refused",
         {{PartHolders, Answer::Sddl(Holders)},
          {PartLabel, Answer::Sddl(L"S:")},
          {PartSacl, Refused},
          {PartDacl, Answer::Sddl(FileDacl)}},
         {{L"DACL", L"001F01FF", L"00000003"}, {L"DACL", L"00000002", L"00000000"}},
         {L"la SACL"},
         StatusDone},
        {"only the DACL refused",
         {{PartHolders, Answer::Sddl(Holders)},
          {PartLabel, Answer::Sddl(HighThenLowLabel)},
          {PartSacl, Answer::Sddl(L"S:")},
          {PartDacl, Refused}},
         {{L"Label", L"00000001", L"00000000"}, {L"Label", L"00000002", L"00000000"}},
         {L"la DACL"},
         StatusDone},
        {"the owner and group refused",
         {{PartHolders, Refused},
          {PartLabel, Answer::Sddl(L"S:")},
          {PartSacl, Answer::Sddl(L"S:")},
          {PartDacl, Answer::Sddl(FileDacl)}},
         {{L"DACL", L"001F01FF", L"00000003"}, {L"DACL", L"00000002", L"00000000"}},
         {L"le propriétaire et le groupe"},
         StatusDone},
        {"every part refused",
         {{PartHolders, Refused}, {PartLabel, Refused}, {PartSacl, Refused}, {PartDacl, Refused}},
         {},
         {L"le propriétaire et le groupe", L"le label", L"la SACL", L"la DACL"},
         StatusFailed},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileReader reader(c.parts);
        const Outcome outcome = RunLine({L"show", path}, reader);
        FakeFileReader oracle(c.parts);
        EXPECT_EQ(outcome.Out, ExpectedRows(
                                   c, oracle, [&] { oracle.LoadFromFile(path); }, TItemKind::File));
        EXPECT_EQ(outcome.Err, ExpectedMessages(c));
        EXPECT_EQ(outcome.Status, c.status);
        EXPECT_EQ(reader.Log().Paths, std::vector<std::wstring>(4, path));
    }
}

TEST(ShowCommand, KeyEntriesReadAsKeyRights)
{
    ScratchKey scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    const ShowCase c{"a key",
                     {{PartHolders, Answer::Sddl(Holders)},
                      {PartLabel, Answer::Sddl(LowLabel)},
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
            c, oracle, [&] { oracle.LoadFromKey(key.get()); }, TItemKind::Key);
        EXPECT_EQ(outcome.Out, rows);
        EXPECT_NE(rows[3].find(AccessRightsText(KEY_ALL_ACCESS, TItemKind::Key)),
                  std::wstring::npos);
        EXPECT_EQ(outcome.Err, ExpectedMessages(c));
        EXPECT_EQ(outcome.Status, c.status);
    }
}

TEST(ShowCommand, EveryEntryOfAnyLayoutIsARowOfItsOwn)
{
    // Every case in the SACL and in the DACL: types of later systems, object and conditional
    // entries, unknown types, broken sizes and SIDs; each row as the window shows it.
    ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.AddFile(L"a.txt"));
    const std::wstring path = scratch.PathOf(L"a.txt");
    const std::vector<testsupport::EntryCase> cases = testsupport::EntryCases();
    const std::vector<std::vector<BYTE>> aces = testsupport::EntryCaseBytes(cases);
    const Answers parts{{PartHolders, Answer::Sddl(Holders)},
                        {PartLabel, Answer::Sddl(L"S:")},
                        {PartSacl, Answer(testsupport::SaclDescriptor(aces))},
                        {PartDacl, Answer(testsupport::DaclDescriptor(aces))}};
    FakeFileReader reader(parts);
    const Outcome outcome = RunLine({L"show", path}, reader);
    std::vector<std::wstring> expected = HolderRows(parts);
    for (const wchar_t* part : {L"SACL", L"DACL"})
        for (const testsupport::EntryCase& c : cases) {
            std::wstring tip = c.tip;
            for (size_t at = tip.find(L"\r\n"); at != std::wstring::npos; at = tip.find(L"\r\n"))
                tip.replace(at, 2, L"; ");
            expected.push_back(std::wstring(part) + L"\t" + (c.sid ? c.sid : L"\\") + L"\t" +
                               HexCell(c.mask) + L"\t" + HexCell(c.flags) + L"\t" + tip);
        }
    EXPECT_EQ(outcome.Out, expected);
    EXPECT_TRUE(outcome.Err.empty());
    EXPECT_EQ(outcome.Status, StatusDone);
}

// What identifies an entry beyond its type, flags, mask and SID: an object entry's GUIDs and
// the bytes after the SID, or after the mask when no SID can be read, in each format.
TEST(ShowCommand, AnEntrysObjectTypesAndDataAreFieldsOfItsRecord)
{
    using namespace testsupport;
    ScratchFolder scratch(L"TestFileACLCmd");
    const GUID object{0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    const GUID inherited{
        0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
    const struct {
        const char* name;
        Bytes ace;
        const wchar_t* objectType;
        const wchar_t* inheritedObjectType;
        const wchar_t* data;
    } cases[] = {
        {"a plain entry", RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-5-18"), L"",
         L"", L""},
        {"an object entry with both types",
         ObjectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 0x100, &object, &inherited, L"S-1-5-18"),
         L"{01234567-89AB-CDEF-0123-456789ABCDEF}", L"{BF967ABA-0DE6-11D0-A285-00AA003049E2}", L""},
        {"an object entry with its inherited type only",
         ObjectAce(ACCESS_DENIED_OBJECT_ACE_TYPE, 0, 0x100, nullptr, &inherited, L"S-1-5-18"), L"",
         L"{BF967ABA-0DE6-11D0-A285-00AA003049E2}", L""},
        {"a callback entry and its condition",
         RawAce(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-1-0",
                {0x61, 0x72, 0x74, 0x78, 0x00, 0xFF}),
         L"", L"",
         L"61727478"
         L"00FF"},
        {"a type without a known layout: every byte after the mask",
         AceOf(0x1F, 0, {0x01, 0x00, 0x00, 0x00, 0xAB, 0xCD}), L"", L"", L"ABCD"},
    };
    std::vector<Bytes> aces;
    for (const auto& c : cases)
        aces.push_back(c.ace);
    const Answers parts{{PartHolders, Answer::Sddl(Holders)},
                        {PartLabel, Answer::Sddl(L"S:")},
                        {PartSacl, Answer::Sddl(L"S:")},
                        {PartDacl, Answer(DaclDescriptor(aces))}};
    for (const wchar_t* format : {L"json", L"csv"}) {
        SCOPED_TRACE(ToUtf8(format));
        FakeFileReader reader(parts);
        TRegistryExt registry;
        FakeKeyReader keys;
        const auto lookup = LevelsUnnamed();
        TCommandReaders readers{reader, keys, registry, *lookup};
        TStringOut out;
        TStringOut err;
        const std::vector<std::wstring> arguments{L"show", scratch.Path(), L"--format", format};
        EXPECT_EQ(RunCommandLine(arguments, readers, out, err), StatusDone);
        std::vector<std::map<std::wstring, std::wstring>> rows;
        if (std::wstring(format) == L"csv") {
            rows = CsvObjects(ParseCsv(ToUtf8(out.Text)));
        }
        else {
            for (const JsonObject& object : ParseJsonLines(ToUtf8(out.Text))) {
                std::map<std::wstring, std::wstring>& row = rows.emplace_back();
                for (const wchar_t* field : {L"objectType", L"inheritedObjectType", L"data"})
                    row[field] = object.at(field).text;
            }
        }
        ASSERT_EQ(rows.size(), 2 + std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(rows[2 + i].at(L"objectType"), cases[i].objectType);
            EXPECT_EQ(rows[2 + i].at(L"inheritedObjectType"), cases[i].inheritedObjectType);
            EXPECT_EQ(rows[2 + i].at(L"data"), cases[i].data);
        }
    }
}

TEST(SddlCommand, EntriesTheSystemCannotWriteAreNamedOnStandardErrorAndTheRestIsWritten)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    const std::vector<testsupport::EntryCase> cases = testsupport::EntryCases();
    std::vector<std::vector<BYTE>> dacl{
        testsupport::RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-5-18")};
    for (const testsupport::EntryCase& c : cases)
        dacl.push_back(c.ace);
    FakeFileReader reader(
        {{MainParts, Answer(testsupport::DaclDescriptor(dacl))},
         {PartSacl, Answer(testsupport::SaclDescriptor(testsupport::EntryCaseBytes(cases)))},
         {PartLabel, Answer::Sddl(L"S:")}});
    const Outcome outcome = RunLine({L"sddl", scratch.Path()}, reader);
    EXPECT_EQ(outcome.Status, StatusDone);
    ASSERT_EQ(outcome.Out.size(), 1u);
    ASSERT_EQ(outcome.Err.size(), 1u);
    const std::wstring& text = outcome.Out[0];
    const std::wstring& line = outcome.Err[0];
    SCOPED_TRACE(ToUtf8(text + L"\n" + line));
    EXPECT_EQ(text.rfind(L"D:(A;;FA;;;SY)", 0), 0u) << "the plain entry comes first";
    EXPECT_EQ(line.rfind(L"Non lu : entrée ", 0), 0u);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].malformed)
            continue;
        SCOPED_TRACE(cases[i].name);
        const std::wstring type = L" (type " + AceTypeCode(cases[i].type) + L" : ";
        EXPECT_NE(line.find(L"entrée " + std::to_wstring(i + 2) + L" de la DACL" + type),
                  std::wstring::npos);
        EXPECT_NE(line.find(L"entrée " + std::to_wstring(i + 1) + L" de la SACL" + type),
                  std::wstring::npos);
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

// "C:\" is the drive's root, "C:" its current folder: with the current folder elsewhere on
// the drive, each verb reads the root. The scan is stopped at its first read, which is the
// folder it starts from, so that no whole drive is walked.
TEST(DriveRoots, EachVerbReadsTheRootNotTheDrivesCurrentFolder)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    const std::wstring root = scratch.Path().substr(0, 3);
    ASSERT_EQ(root.substr(1), L":\\");
    const testsupport::InFolder inside(scratch.Path());
    ASSERT_TRUE(inside.Entered());
    const struct {
        const wchar_t* Verb;
        int Status;
    } cases[] = {{L"show", StatusDone}, {L"sddl", StatusDone}, {L"scan", StatusFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Verb)));
        ReadLog log;
        if (std::wstring(c.Verb) == L"scan")
            log.OnRead = [] { throw std::runtime_error("the walk stops here"); };
        FakeFileReader reader({{L"", {{PartLabel, Answer::Sddl(LowLabel)}}}}, log);
        const Outcome outcome = RunLine({c.Verb, root}, reader);
        EXPECT_EQ(outcome.Status, c.Status) << testing::PrintToString(outcome.Err);
        ASSERT_FALSE(log.Paths.empty());
        EXPECT_EQ(log.Paths, std::vector<std::wstring>(log.Paths.size(), root));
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

bool UnderWow64() noexcept
{
    return true;
}

bool NotUnderWow64() noexcept
{
    return false;
}

// Under WOW64 the program says so first on standard error; its output stays what it was.
TEST(Program, UnderWow64StandardErrorSaysSoAndTheOutputStaysClean)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    const std::wstring missing = scratch.PathOf(L"absent");
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        TWow64Question question;
    } cases[] = {
        {"help, under WOW64", {L"/?"}, UnderWow64},
        {"help, native", {L"/?"}, NotUnderWow64},
        {"failure, under WOW64", {L"show", missing}, UnderWow64},
        {"failure, native", {L"show", missing}, NotUnderWow64},
        {"usage error, under WOW64", {L"list"}, UnderWow64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStringOut out, err;
        const int status = RunProgram(c.arguments, out, err, c.question);
        // The same command with the question answered no, for what else it writes.
        TStringOut nativeOut, nativeErr;
        const int nativeStatus = RunProgram(c.arguments, nativeOut, nativeErr, NotUnderWow64);
        EXPECT_EQ(status, nativeStatus);
        EXPECT_EQ(out.Text, nativeOut.Text);
        const std::wstring notice = c.question() ? std::wstring(Wow64Notice) + L"\r\n" : L"";
        EXPECT_EQ(err.Text, notice + nativeErr.Text);
    }
    TStringOut out, err;
    const std::vector<std::wstring> help{L"/?"};
    EXPECT_EQ(RunProgram(help, out, err, NotUnderWow64), StatusDone);
    EXPECT_EQ(out.Text, UsageText());
    EXPECT_EQ(err.Text, L"");
}

// The system's answer: only a 32-bit build on a system whose processor is another can be a
// WOW64 process (a 64-bit build that an ARM64 system emulates is not one).
TEST(Program, TheSystemSaysWow64OnlyForA32BitBuildOnA64BitSystem)
{
    SYSTEM_INFO native{};
    ::GetNativeSystemInfo(&native);
    const bool expected =
        sizeof(void*) == 4 && native.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL;
    EXPECT_EQ(RunsUnderWow64(), expected);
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
