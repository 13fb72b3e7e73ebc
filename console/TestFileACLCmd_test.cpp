// The built console program, run in a process of its own on scratch folders and keys: its
// standard output and error through pipes, and its exit status.
#include "console/Verbs.h"
#include "console/ConsoleTestSupport.h"

#include "security/AceText.h"
#include "scan/ItemWalk.h"
#include "testsupport/CtrlBreakRun.h"
#include "testsupport/LabelLines.h"
#include "testsupport/RedirectedStart.h"
#include "testsupport/RewrittenNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace console_test;
using testsupport::ScratchFolder;
using testsupport::ScratchKey;

// What one run of the program gave, its output as bytes.
struct Ran {
    DWORD Status = 0;
    std::string Out;
    std::string Err;
};

// The program run with a command line as typed after its name. Both pipes are read while it
// runs, so that neither fills and stops it.
Ran RunBuiltLine(const std::wstring& typed)
{
    Ran ran;
    const std::wstring program = BuiltProgramPath();
    const testsupport::RedirectedProcess started = testsupport::StartRedirected(
        program, testsupport::QuotedArgument(program) + L" " + typed, CREATE_NO_WINDOW);
    EXPECT_TRUE(started.Started) << "cannot start " << testing::PrintToString(program) << ": "
                                 << started.Error;
    if (!started.Started) {
        ran.Status = MAXDWORD;
        return ran;
    }
    std::thread errReader([&] { ran.Err = ReadAll(started.Err.get()); });
    ran.Out = ReadAll(started.Out.get());
    errReader.join();
    EXPECT_EQ(::WaitForSingleObject(started.Process.get(), 60000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(started.Process.get(), &ran.Status);
    return ran;
}

Ran RunBuilt(const std::vector<std::wstring>& arguments)
{
    std::wstring typed;
    for (const std::wstring& argument : arguments)
        typed += (typed.empty() ? L"" : L" ") + testsupport::QuotedArgument(argument);
    return RunBuiltLine(typed);
}

// The text of UTF-8 bytes, which must be valid and carry no byte-order mark.
std::wstring Decoded(const std::string& bytes)
{
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF")) << "a byte-order mark";
    if (bytes.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0);
    EXPECT_GT(length, 0) << "not UTF-8";
    return FromUtf8(bytes);
}

// What the commands give in this process for the same command line, with the system's readers.
struct InProcess {
    int Status;
    std::wstring Out;
    std::wstring Err;
};

InProcess RunHere(const std::vector<std::wstring>& arguments)
{
    TStringOut out;
    TStringOut err;
    const int status = RunProgram(arguments, out, err);
    return {status, out.Text, err.Text};
}

// The program's run and the commands' run here give the same texts and status.
void ExpectSameAsHere(const std::vector<std::wstring>& arguments, const Ran& ran)
{
    const InProcess here = RunHere(arguments);
    EXPECT_EQ(static_cast<int>(ran.Status), here.Status);
    EXPECT_EQ(Decoded(ran.Out), here.Out);
    EXPECT_EQ(Decoded(ran.Err), here.Err);
}

std::wstring LinesText(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\r\n";
    return text;
}

// What the window's scan gives for folders in walk order, through the system's reader: their
// lines, and the folders it could not examine with the reason.
struct WindowScan {
    std::vector<std::wstring> Lines;
    std::vector<std::wstring> Skipped;
};

WindowScan ScanOfFolders(const std::vector<std::wstring>& folders)
{
    WindowScan scan;
    TFileACLSpec reader;
    TAccount lookup;
    TAccountNames names(lookup);
    for (const std::wstring& folder : folders) {
        try {
            if (const auto line = testsupport::FolderLabelLine(reader, folder, names))
                scan.Lines.push_back(*line);
        }
        catch (const Exception& e) {
            scan.Skipped.push_back(folder + L"\tlabel\t" + e.Message());
        }
    }
    return scan;
}

TEST(BuiltProgram, ScanOfAFolderWritesTheWindowsLinesAndWithSkippedTheRest)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    // A chain, so that the walk's order is the chain's.
    ASSERT_TRUE(scratch.AddFolder(L"A\\B"));
    ASSERT_TRUE(scratch.AddFile(L"A\\B\\f.txt"));
    const WindowScan window =
        ScanOfFolders({scratch.Path(), scratch.PathOf(L"A"), scratch.PathOf(L"A\\B")});

    const Ran plain = RunBuilt({L"scan", scratch.Path()});
    EXPECT_EQ(plain.Status, 0u);
    EXPECT_EQ(Decoded(plain.Out), LinesText(window.Lines));
    EXPECT_EQ(plain.Err, "");

    const Ran skipped = RunBuilt({L"scan", scratch.Path(), L"--skipped"});
    EXPECT_EQ(skipped.Status, 0u);
    EXPECT_EQ(Decoded(skipped.Out), LinesText(window.Lines));
    EXPECT_EQ(Decoded(skipped.Err), LinesText(window.Skipped));
}

TEST(BuiltProgram, ScanOfAKeyWritesTheWindowsLines)
{
    ScratchKey scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    ASSERT_TRUE(scratch.AddKey(L"A\\B"));
    std::vector<std::wstring> expected;
    {
        TRegACLSpec reader;
        TAccount lookup;
        TAccountNames names(lookup);
        for (const std::wstring relative : {L"", L"\\A", L"\\A\\B"}) {
            const unique_hkey key =
                scratch.Open(KEY_READ, relative.empty() ? L"" : relative.substr(1));
            ASSERT_TRUE(key);
            if (const auto line = testsupport::KeyLabelLine(
                    reader, key.get(), HKEY_CURRENT_USER, L"\\" + scratch.Path() + relative, names))
                expected.push_back(*line);
        }
    }
    for (const std::wstring& item :
         {L"HKCU\\" + scratch.Path(), L"HKEY_CURRENT_USER\\" + scratch.Path() + L"\\"}) {
        SCOPED_TRACE(testing::PrintToString(item));
        const Ran ran = RunBuilt({L"scan", item});
        EXPECT_EQ(ran.Status, 0u);
        EXPECT_EQ(Decoded(ran.Out), LinesText(expected));
        EXPECT_EQ(ran.Err, "");
    }
}

TEST(BuiltProgram, AMissingStartFailsWithStatusOneAndAMessageNamingIt)
{
    ScratchFolder folder(L"TestFileACLCmd");
    ScratchKey key(L"TestFileACLCmd");
    ASSERT_TRUE(key.Created());
    const struct {
        std::vector<std::wstring> arguments;
        std::wstring named;
    } cases[] = {
        {{L"scan", L"--skipped", folder.PathOf(L"missing")}, folder.PathOf(L"missing")},
        {{L"scan", L"HKCU\\" + key.Path() + L"\\Missing", L"--skipped"},
         KeyFullName(HKEY_CURRENT_USER, L"\\" + key.Path() + L"\\Missing")},
        {{L"show", folder.PathOf(L"missing.txt")}, folder.PathOf(L"missing.txt")},
        {{L"sddl", folder.PathOf(L"missing.txt")}, folder.PathOf(L"missing.txt")},
        {{L"show", L"HKCU\\" + key.Path() + L"\\Missing"},
         KeyFullName(HKEY_CURRENT_USER, L"\\" + key.Path() + L"\\Missing")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Ran ran = RunBuilt(c.arguments);
        EXPECT_EQ(ran.Status, 1u);
        EXPECT_EQ(ran.Out, "");
        EXPECT_NE(Decoded(ran.Err).find(c.named), std::wstring::npos) << ran.Err;
        ExpectSameAsHere(c.arguments, ran);
    }
}

TEST(BuiltProgram, ShowListsTheDaclAndSaysWhatItCouldNotRead)
{
    ScratchFolder folder(L"TestFileACLCmd");
    ScratchKey key(L"TestFileACLCmd");
    ASSERT_TRUE(key.Created());
    const std::vector<std::wstring> items{folder.Path(), L"HKCU\\" + key.Path()};
    for (const std::wstring& item : items) {
        SCOPED_TRACE(testing::PrintToString(item));
        const Ran ran = RunBuilt({L"show", item});
        EXPECT_EQ(ran.Status, 0u);
        int daclRows = 0;
        const std::vector<std::wstring> lines = LinesOf(Decoded(ran.Out));
        // The owner and the group lead, with their account and SID; then a row per entry.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with(L"Propriétaire\t")) << testing::PrintToString(lines[0]);
        EXPECT_TRUE(lines[1].starts_with(L"Groupe\t")) << testing::PrintToString(lines[1]);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::wstring& line = lines[i];
            EXPECT_EQ(std::count(line.begin(), line.end(), L'\t'), i < 2 ? 2 : 4)
                << testing::PrintToString(line);
            daclRows += line.starts_with(L"DACL\t") ? 1 : 0;
        }
        EXPECT_GT(daclRows, 0);
        // Each line on standard error names a part that could not be read.
        for (const std::wstring& line : LinesOf(Decoded(ran.Err)))
            EXPECT_TRUE(line.starts_with(L"Impossible de lire le label : ") ||
                        line.starts_with(L"Impossible de lire la SACL : "))
                << testing::PrintToString(line);
        ExpectSameAsHere({L"show", item}, ran);
    }
}

// Ctrl+Break (Ctrl+C where Wine delivers no Ctrl+Break) stops a search at its next item: what
// was found is written, the summary says the run was stopped, and the status is 3. Its standard
// error, redirected, holds no progress line.
TEST(BuiltProgram, CtrlBreakStopsASearchWithStatusThree)
{
    ScratchFolder folder(L"TestFileACLCmd");
    ASSERT_TRUE(folder.Created());
    // Enough items that the search is still running when the first one it finds arrives.
    for (int f = 0; f < 40; ++f) {
        const std::wstring sub = L"d" + std::to_wstring(f);
        ASSERT_TRUE(folder.AddFolder(sub));
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(folder.AddFile(sub + L"\\f" + std::to_wstring(i)));
    }
    const testsupport::BrokenRun run = testsupport::RunAndBreak(
        BuiltProgramPath(), L"find S-1-5-18 \"" + folder.Path() + L"\" --files",
        [](const std::string& out, const std::string&) { return out.find('\n') != out.npos; });
    ASSERT_TRUE(run.Started);
    ASSERT_TRUE(run.Sent);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Status, static_cast<DWORD>(StatusStopped)) << run.Err;
    const std::wstring out = Decoded(run.Out);
    EXPECT_NE(out.find(L"\tDACL\t"), std::wstring::npos);
    // Every row written is whole, and fewer than the items were examined.
    const std::vector<std::wstring> rows = LinesOf(out);
    EXPECT_LT(rows.size(), 4040u);
    const std::wstring err = Decoded(run.Err);
    EXPECT_NE(err.find(L"Interrompu"), std::wstring::npos) << run.Err;
    for (size_t at = err.find(L'\r'); at != std::wstring::npos; at = err.find(L'\r', at + 1))
        EXPECT_EQ(err.compare(at, 2, L"\r\n"), 0) << "a carriage return of a progress line";
}

TEST(BuiltProgram, SddlWritesTheDescriptorsLine)
{
    ScratchFolder folder(L"TestFileACLCmd");
    ScratchKey key(L"TestFileACLCmd");
    ASSERT_TRUE(key.Created());
    for (const std::wstring& item : {folder.Path(), L"HKCU\\" + key.Path()}) {
        SCOPED_TRACE(testing::PrintToString(item));
        const Ran ran = RunBuilt({L"sddl", item});
        EXPECT_EQ(ran.Status, 0u);
        const std::vector<std::wstring> lines = LinesOf(Decoded(ran.Out));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(L"O:")) << testing::PrintToString(lines[0]);
        EXPECT_NE(lines[0].find(L"D:"), std::wstring::npos);
        EXPECT_LE(LinesOf(Decoded(ran.Err)).size(), 1u);
        ExpectSameAsHere({L"sddl", item}, ran);
    }
}

// Items whose names the system rewrites in a path's ordinary form ("foo." as "foo", "CON" as
// the console), by their absolute and their relative paths: the program shows the DACL of the
// item named, not that of the item beside it, which differs.
TEST(BuiltProgram, ShowAndSddlReachTheItemWhoseNameTheSystemRewrites)
{
    using namespace testsupport;
    ScratchFolder folder(L"TestFileACLCmd");
    ASSERT_TRUE(MakeRewrittenItems(folder.Path())) << ::GetLastError();
    const InFolder inside(folder.Path()); // the program starts in the test's current folder
    ASSERT_TRUE(inside.Entered());
    for (const RewrittenItem* item : HostileItems()) {
        const std::wstring dacl = DaclSddlOf(folder.PathOf(item->Name));
        std::vector<std::wstring> expected;
        for (const DaclEntry& entry : DaclEntriesOf(folder.PathOf(item->Name)))
            expected.push_back(Hex8(entry.Mask) + L"\t" + Hex8(entry.Flags));
        for (const std::wstring& path : {folder.PathOf(item->Name), std::wstring(item->Name)}) {
            SCOPED_TRACE(testing::PrintToString(path));
            const Ran shown = RunBuilt({L"show", path});
            EXPECT_EQ(shown.Status, 0u) << Decoded(shown.Err);
            EXPECT_EQ(DaclCells(LinesOf(Decoded(shown.Out))), expected);

            const Ran sddl = RunBuilt({L"sddl", path});
            EXPECT_EQ(sddl.Status, 0u) << Decoded(sddl.Err);
            const std::wstring line = Decoded(sddl.Out);
            EXPECT_NE(line.find(dacl), std::wstring::npos) << line << " holds " << dacl;
        }
    }
}

TEST(BuiltProgram, UsageErrorsGiveStatusTwoAndTheUsageOnStandardError)
{
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"scan", L"C:\\", L"--bogus"}, {L"list", L"C:\\"}, {}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Ran ran = RunBuilt(arguments);
        EXPECT_EQ(ran.Status, 2u);
        EXPECT_EQ(ran.Out, "");
        const std::wstring err = Decoded(ran.Err);
        EXPECT_TRUE(err.ends_with(UsageText())) << ran.Err;
    }
    const Ran help = RunBuilt({L"/?"});
    EXPECT_EQ(help.Status, 0u);
    EXPECT_EQ(Decoded(help.Out), UsageText());
    EXPECT_EQ(help.Err, "");
}

// Greek and Han: outside every single-byte code page. The label, where the system stores one,
// puts the name on standard output; where labels cannot be read, the scan's skipped lines put
// it on standard error; a missing item's message always does.
TEST(BuiltProgram, NamesOutsideTheCodePageSurviveThePipes)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    const std::wstring name = L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u6f22\u5b57";
    ASSERT_TRUE(scratch.AddFolder(name));
    const std::wstring folder = scratch.PathOf(name);
    // An inherited label, so that the folder made below it carries one too.
    PSECURITY_DESCRIPTOR label = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"S:(ML;OICI;NW;;;LW)", SDDL_REVISION_1, &label, nullptr));
    const unique_hlocal labelOwner(label);
    ::SetFileSecurityW(folder.c_str(), LABEL_SECURITY_INFORMATION, label);
    ASSERT_TRUE(scratch.AddFolder(name + L"\\" + name));

    const WindowScan window = ScanOfFolders({folder, folder + L"\\" + name});
    ASSERT_FALSE(window.Lines.empty() && window.Skipped.empty()) << "the name goes nowhere";
    const Ran scan = RunBuilt({L"scan", L"--skipped", folder});
    EXPECT_EQ(scan.Status, 0u);
    EXPECT_EQ(Decoded(scan.Out), LinesText(window.Lines));
    EXPECT_EQ(Decoded(scan.Err), LinesText(window.Skipped));
    for (const std::wstring& line : LinesOf(Decoded(scan.Out) + Decoded(scan.Err)))
        EXPECT_NE(line.find(name), std::wstring::npos) << testing::PrintToString(line);

    const std::wstring missing = folder + L"\\" + name + L"\\" + name;
    const Ran show = RunBuilt({L"show", missing});
    EXPECT_EQ(show.Status, 1u);
    EXPECT_NE(Decoded(show.Err).find(missing), std::wstring::npos) << show.Err;
}

// --output: the file, named outside the code page, gets the bytes that the pipe gets after a
// byte-order mark, and standard output nothing.
TEST(BuiltProgram, TheOutputFileGetsThePipesBytesAfterAByteOrderMark)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    const std::wstring name = L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u6f22\u5b57";
    ASSERT_TRUE(scratch.AddFolder(name));
    const std::wstring file = scratch.PathOf(name + L"\\sortie " + name + L".txt");
    for (const std::vector<std::wstring>& command :
         {std::vector<std::wstring>{L"show", scratch.PathOf(name)}, {L"sddl", scratch.Path()}}) {
        SCOPED_TRACE(testing::PrintToString(command));
        const Ran piped = RunBuilt(command);
        ASSERT_EQ(piped.Status, 0u);
        ASSERT_FALSE(piped.Out.empty());
        std::vector<std::wstring> arguments = command;
        arguments.insert(arguments.begin() + 1, {L"--output", file});
        const Ran written = RunBuilt(arguments);
        EXPECT_EQ(written.Status, 0u);
        EXPECT_EQ(written.Out, "");
        EXPECT_EQ(written.Err, piped.Err);
        EXPECT_EQ(FileBytes(file), "\xEF\xBB\xBF" + piped.Out);
    }

    const std::wstring unwritable = scratch.PathOf(L"absent\\sortie.txt");
    const Ran failed = RunBuilt({L"sddl", scratch.Path(), L"--output", unwritable});
    EXPECT_EQ(failed.Status, 1u);
    EXPECT_EQ(failed.Out, "");
    EXPECT_NE(Decoded(failed.Err).find(unwritable), std::wstring::npos) << failed.Err;
}

// A quoted folder with a closing backslash, as cmd.exe and Windows PowerShell pass it: the
// escaped quote does not swallow the options after it.
TEST(BuiltProgram, AQuotedFolderWithAClosingBackslashKeepsTheOptionsAfterIt)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.AddFolder(L"Mes donn\u00e9es\\A"));
    const std::wstring folder = scratch.PathOf(L"Mes donn\u00e9es");
    const Ran expected = RunBuilt({L"scan", folder, L"--skipped"});
    ASSERT_EQ(expected.Status, 0u);
    const Ran ran = RunBuiltLine(L"scan \"" + folder + L"\\\" --skipped");
    EXPECT_EQ(ran.Status, 0u) << ran.Err;
    EXPECT_EQ(ran.Out, expected.Out);
    EXPECT_EQ(ran.Err, expected.Err);
}

} // namespace
