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
#include "testsupport/Sddl.h"
#include "testsupport/WaitFor.h"
#include "testsupport/WineUnix.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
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

// access on unlabelled items, folders, files and keys: at Low nothing may be written; at
// Medium each item the user made is writable, as its DACL says. An account's groups come from
// the system, or the run stops saying why.
TEST(BuiltProgram, AccessAtLowWritesNowhereAndAtMediumAsTheDaclSays)
{
    ScratchFolder folder(L"TestFileACLCmd");
    ASSERT_TRUE(folder.AddFolder(L"A\\B"));
    ASSERT_TRUE(folder.AddFile(L"A\\f.txt"));
    ScratchKey key(L"TestFileACLCmd");
    ASSERT_TRUE(key.Created());
    ASSERT_TRUE(key.AddKey(L"A\\B"));
    for (const auto& [item, count] :
         {std::pair{folder.Path(), size_t{4}}, std::pair{L"HKCU\\" + key.Path(), size_t{3}}}) {
        SCOPED_TRACE(testing::PrintToString(item));
        const std::vector<std::wstring> low{L"access",     item,       L"--recurse", L"--files",
                                            L"--writable", L"--level", L"low"};
        const Ran atLow = RunBuilt(low);
        EXPECT_EQ(atLow.Status, 0u);
        EXPECT_EQ(atLow.Out, "");
        EXPECT_EQ(atLow.Err, "");
        const std::vector<std::wstring> medium{L"access",     item,       L"--recurse", L"--files",
                                               L"--writable", L"--level", L"medium"};
        const Ran atMedium = RunBuilt(medium);
        EXPECT_EQ(atMedium.Status, 0u);
        const std::vector<std::wstring> lines = LinesOf(Decoded(atMedium.Out));
        EXPECT_EQ(lines.size(), count);
        for (const std::wstring& line : lines) {
            EXPECT_NE(line.find(L"\tlabel Moyen NW, implicite\t"), std::wstring::npos)
                << testing::PrintToString(line);
            EXPECT_TRUE(line.ends_with(L"\técriture : accordée")) << testing::PrintToString(line);
        }
        ExpectSameAsHere(medium, atMedium);
    }
    const Ran account = RunBuilt({L"access", folder.Path(), L"--account", L"S-1-1-0"});
    if (account.Status == 0) {
        EXPECT_EQ(LinesOf(Decoded(account.Out)).size(), 1u);
        return;
    }
    EXPECT_EQ(account.Status, 1u);
    EXPECT_EQ(account.Out, "");
    EXPECT_TRUE(Decoded(account.Err)
                    .starts_with(L"Impossible d'obtenir les groupes du compte « S-1-1-0 » : "))
        << account.Err;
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

// A key's DACL as the system gives it, in SDDL.
std::wstring DaclText(HKEY key)
{
    DWORD size = 0;
    ::RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> descriptor(size);
    if (size == 0 ||
        ::RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size) != 0)
        return {};
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return {};
    const unique_hlocal owner(text);
    return text;
}

// Whether a key's DACL is marked auto-inherited, and its owner's SID string.
bool AutoInherited(HKEY key)
{
    return DaclText(key).starts_with(L"D:AI") || DaclText(key).starts_with(L"D:PAI");
}

std::wstring OwnerOf(HKEY key)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    const unique_hlocal descriptorOwner(descriptor);
    return SidString(owner);
}

// A DACL changed through the system's own call for it, which passes inheritable entries on to
// the key's subkeys on Windows (SetSecurityInfo); protect keeps those from above out.
DWORD ChangeDacl(HKEY key, const std::wstring& sddl, bool protect = false)
{
    const std::vector<BYTE> descriptor = testsupport::DescriptorFromSddl(sddl);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(const_cast<BYTE*>(descriptor.data()), &present, &dacl, &defaulted);
    return ::SetSecurityInfo(
        key, SE_REGISTRY_KEY,
        DACL_SECURITY_INFORMATION |
            (protect ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION),
        nullptr, nullptr, dacl, nullptr);
}

// The SID string of the token's user.
std::wstring TokenUserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const unique_handle owner(token);
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!::GetTokenInformation(token, ::TokenUser, buffer, sizeof buffer, &size))
        return {};
    return SidString(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// dump, changes made through the system, dump again: diff gives exactly those changes, the
// entry that a key passes on to the key below it counted under it; a dump in json and one in
// csv of the same tree compare equal; and what is not a whole dump of the same tree in order
// is refused.
TEST(BuiltProgram, DiffOfTwoDumpsOfAKeyTreeGivesTheChangesMadeBetweenThem)
{
    ScratchKey scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    for (const wchar_t* key : {L"A\\B\\C\\D", L"A\\E\\X", L"F", L"G\\H"})
        ASSERT_TRUE(scratch.AddKey(key));
    // Each key's DACL as Windows gives a tree whose root's entries reach everything below it.
    const std::wstring inherited = L"(A;CIID;KA;;;SY)(A;CIID;KA;;;BA)(A;CIID;KR;;;BU)";
    const struct {
        const wchar_t* key;
        std::wstring dacl;
    } tree[] = {
        {L"", L"D:PAI(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)"},
        {L"A", L"D:AI" + inherited},
        {L"A\\B", L"D:AI" + inherited},
        {L"A\\B\\C", L"D:AI" + inherited},
        {L"A\\B\\C\\D", L"D:AI" + inherited},
        {L"A\\E", L"D:AI" + inherited},
        {L"A\\E\\X", L"D:AI" + inherited},
        {L"F", L"D:AI(A;;KR;;;WD)" + inherited},
        {L"G", L"D:AI" + inherited},
        {L"G\\H", L"D:AI" + inherited},
    };
    for (const auto& key : tree) {
        const unique_hkey opened = scratch.Open(WRITE_DAC | READ_CONTROL, key.key);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(testsupport::SetKeyDacl(opened.get(), key.dacl)) << key.dacl;
    }
    ScratchFolder files(L"TestFileACLCmd");
    const std::wstring start = L"HKCU\\" + scratch.Path();
    const std::wstring name = L"HKCU\\" + scratch.Path() + L"\\";
    const std::wstring before = files.PathOf(L"avant.jsonl");
    const std::wstring beforeCsv = files.PathOf(L"avant.csv");
    const std::wstring after = files.PathOf(L"apr\u00e8s.jsonl");
    for (const auto& [file, format] : {std::pair(before, L"json"), std::pair(beforeCsv, L"csv")}) {
        const Ran dumped = RunBuilt({L"dump", start, L"--format", format, L"--output", file});
        ASSERT_EQ(dumped.Status, 0u) << dumped.Err;
    }
    const Ran same = RunBuilt({L"diff", before, beforeCsv});
    EXPECT_EQ(same.Status, 0u) << same.Err;
    EXPECT_EQ(same.Out, "");

    // An entry added to C, which passes it on to D.
    const unique_hkey c = scratch.Open(WRITE_DAC | READ_CONTROL, L"A\\B\\C");
    const unique_hkey d = scratch.Open(WRITE_DAC | READ_CONTROL, L"A\\B\\C\\D");
    ASSERT_TRUE(c && d);
    const bool cWasAutoInherited = AutoInherited(c.get());
    ASSERT_EQ(ChangeDacl(c.get(), L"D:AI(A;CI;KR;;;BG)" + inherited), 0u);
    const std::wstring passedOn = L"(A;CIID;KR;;;BG)";
    if (DaclText(d.get()).find(passedOn) == std::wstring::npos) {
        // Wine does not pass an inheritable entry on to the existing subkeys: D is given it as
        // Windows does, after the entries of C that reach it.
        std::printf("[   NOTE   ] SetSecurityInfo did not pass the entry on to the subkey; set "
                    "as Windows does\n");
        ASSERT_TRUE(testsupport::SetKeyDacl(d.get(), L"D:AI" + passedOn + inherited));
    }
    const bool cIsAutoInherited = AutoInherited(c.get());
    // An entry removed from F.
    const unique_hkey f = scratch.Open(WRITE_DAC | READ_CONTROL, L"F");
    ASSERT_TRUE(f);
    const bool fWasAutoInherited = AutoInherited(f.get());
    ASSERT_EQ(ChangeDacl(f.get(), L"D:AI" + inherited), 0u);
    const bool fIsAutoInherited = AutoInherited(f.get());
    // G's inheritance protected, the entries it had from above kept as its own.
    const unique_hkey g = scratch.Open(WRITE_DAC | READ_CONTROL, L"G");
    ASSERT_TRUE(g);
    const bool gWasAutoInherited = AutoInherited(g.get());
    const std::wstring own = L"(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)";
    ASSERT_EQ(ChangeDacl(g.get(), L"D:P" + own, true), 0u);
    if (!DaclText(g.get()).starts_with(L"D:P")) {
        // Wine does not mark the DACL protected, which SetSecurityInfo's page documents for
        // PROTECTED_DACL_SECURITY_INFORMATION: G is marked as Windows marks it.
        std::printf("[   NOTE   ] SetSecurityInfo did not protect the DACL; protected as "
                    "documented\n");
        ASSERT_TRUE(
            testsupport::SetKeyDacl(g.get(), (gWasAutoInherited ? L"D:PAI" : L"D:P") + own));
    }
    const bool gIsAutoInherited = AutoInherited(g.get());
    // E's owner: the token's user, or the Administrators where it owns E already.
    const unique_hkey e = scratch.Open(WRITE_OWNER | READ_CONTROL, L"A\\E");
    ASSERT_TRUE(e);
    const bool eWasAutoInherited = AutoInherited(e.get());
    const std::wstring oldOwner = OwnerOf(e.get());
    const std::wstring newOwner = oldOwner == TokenUserSid() ? L"S-1-5-32-544" : TokenUserSid();
    {
        PSID sid = nullptr;
        ASSERT_TRUE(::ConvertStringSidToSidW(newOwner.c_str(), &sid));
        const unique_hlocal sidOwner(sid);
        if (::SetSecurityInfo(e.get(), SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, sid, nullptr,
                              nullptr, nullptr) != ERROR_SUCCESS)
            GTEST_SKIP() << "this token may not give the key that owner";
    }
    // The owner's change may mark the DACL afresh (Wine clears its auto-inherited mark): the
    // dump says what the system keeps.
    const bool eIsAutoInherited = AutoInherited(e.get());
    // A key added, one deleted.
    ASSERT_TRUE(scratch.AddKey(L"F\\Nouvelle"));
    ASSERT_TRUE(testsupport::DeleteKeyTree(e.get(), L"X"));

    const Ran dumped = RunBuilt({L"dump", start, L"--output", after});
    ASSERT_EQ(dumped.Status, 0u) << dumped.Err;
    const Ran diff = RunBuilt({L"diff", before, after});
    EXPECT_EQ(diff.Status, 4u) << diff.Err;
    std::printf("%s", diff.Out.c_str());
    const auto line = [&](const std::wstring& key, const wchar_t* change, const wchar_t* part,
                          const std::wstring& old, const std::wstring& now,
                          const std::wstring& entry = {}, const std::wstring& count = {}) {
        return name + key + L"\t" + change + L"\t" + part + L"\t" + old + L"\t" + now + L"\t" +
               entry + L"\t" + count;
    };
    const std::wstring everyone = L"(A;;0x00020019;;;S-1-1-0)";
    const std::wstring inheritedEntries[] = {L"(A;CIID;0x000F003F;;;S-1-5-18)",
                                             L"(A;CIID;0x000F003F;;;S-1-5-32-544)",
                                             L"(A;CIID;0x00020019;;;S-1-5-32-545)"};
    std::vector<std::wstring> expected;
    // The auto-inherited mark of a key's DACL, where the system changed it.
    const auto marked = [&](const wchar_t* key, bool was, bool is) {
        if (was != is)
            expected.push_back(line(key, L"autoInherited", L"dacl", was ? L"true" : L"false",
                                    is ? L"true" : L"false"));
    };
    marked(L"A\\B\\C\\", cWasAutoInherited, cIsAutoInherited);
    expected.push_back(
        line(L"A\\B\\C\\", L"entryAdded", L"dacl", L"", L"", L"(A;CI;0x00020019;;;S-1-5-32-546)"));
    expected.push_back(line(L"A\\B\\C\\", L"inherited", L"dacl", L"",
                            L"(A;CIID;0x00020019;;;S-1-5-32-546)", L"", L"1"));
    expected.push_back(line(L"A\\E\\", L"owner", L"owner", oldOwner, newOwner));
    marked(L"A\\E\\", eWasAutoInherited, eIsAutoInherited);
    expected.push_back(line(L"A\\E\\X\\", L"removed", L"", L"key", L""));
    marked(L"F\\", fWasAutoInherited, fIsAutoInherited);
    expected.push_back(line(L"F\\", L"entryRemoved", L"dacl", L"", L"", everyone));
    expected.push_back(line(L"F\\Nouvelle\\", L"added", L"", L"", L"key"));
    expected.push_back(line(L"G\\", L"protected", L"dacl", L"false", L"true"));
    marked(L"G\\", gWasAutoInherited, gIsAutoInherited);
    for (const std::wstring& entry : inheritedEntries)
        expected.push_back(line(L"G\\", L"entryRemoved", L"dacl", L"", L"", entry));
    for (std::wstring entry : inheritedEntries)
        expected.push_back(line(L"G\\", L"entryAdded", L"dacl", L"", L"",
                                entry.replace(entry.find(L"CIID"), 4, L"CI")));
    EXPECT_EQ(LinesOf(Decoded(diff.Out)), expected);
    EXPECT_EQ(diff.Err, "");

    // What diff refuses, each with its message and status 1.
    const std::string whole = FileBytes(before);
    std::vector<std::string> lines;
    for (size_t at = 0; at < whole.size();) {
        const size_t end = whole.find('\n', at);
        lines.push_back(whole.substr(at, end + 1 - at));
        at = end + 1;
    }
    ASSERT_GE(lines.size(), 5u);
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts)
            text += part;
        return text;
    };
    std::vector<std::string> swapped = lines;
    std::swap(swapped[2], swapped[swapped.size() - 2]);
    std::string stopped = whole;
    stopped.replace(stopped.rfind("\"complete\":true"), 15, "\"complete\":false");
    const std::wstring other = files.PathOf(L"autre.jsonl");
    ASSERT_EQ(RunBuilt({L"dump", start + L"\\A", L"--output", other}).Status, 0u);
    const struct {
        const char* name;
        std::string bytes;
        std::wstring says;
    } refused[] = {
        {"not a dump", "bonjour\r\n", L"ni JSON Lines ni CSV"},
        {"cut short", joined({lines.begin(), lines.end() - 1}), L"pas d'enregistrement de fin"},
        {"stopped", stopped, L"arrêté"},
        {"another start", FileBytes(other), L"ne partent pas du même élément"},
        {"out of order", joined(swapped), L"n'est pas à sa place"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const std::wstring bad = files.PathOf(L"mauvais.jsonl");
        ASSERT_TRUE(WriteFileBytes(bad, r.bytes));
        const Ran ran = RunBuilt({L"diff", before, bad});
        EXPECT_EQ(ran.Status, 1u);
        EXPECT_EQ(ran.Out, "");
        EXPECT_NE(Decoded(ran.Err).find(r.says), std::wstring::npos) << ran.Err;
        std::printf("[ REFUSED  ] %s: %s", r.name, ran.Err.c_str());
    }
}

// Folders and files, whose DACL Wine makes from their Unix mode: a mode that leaves out the
// others takes the Everyone entry away, and diff gives exactly that, for each item changed.
TEST(BuiltProgram, DiffOfTwoDumpsOfAFolderTreeGivesTheModesChanged)
{
    ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.AddFolder(L"X\\Y\\Z"));
    ASSERT_TRUE(scratch.AddFolder(L"X\\W"));
    ASSERT_TRUE(scratch.AddFile(L"X\\Y\\f.txt"));
    ASSERT_TRUE(scratch.AddFile(L"X\\g.txt"));
    if (testsupport::UnixName(scratch.Path()).empty())
        GTEST_SKIP() << "a DACL made from a Unix mode is Wine's; the key tree covers Windows";
    ScratchFolder files(L"TestFileACLCmd");
    const std::wstring before = files.PathOf(L"avant.jsonl");
    const std::wstring beforeCsv = files.PathOf(L"avant.csv");
    const std::wstring after = files.PathOf(L"apr\u00e8s.csv");
    for (const auto& [file, format] : {std::pair(before, L"json"), std::pair(beforeCsv, L"csv")})
        ASSERT_EQ(
            RunBuilt({L"dump", scratch.Path(), L"--files", L"--format", format, L"--output", file})
                .Status,
            0u);
    const Ran same = RunBuilt({L"diff", beforeCsv, before});
    EXPECT_EQ(same.Status, 0u) << same.Err;
    EXPECT_EQ(same.Out, "");

    const std::wstring y = scratch.PathOf(L"X\\Y");
    const std::wstring f = scratch.PathOf(L"X\\Y\\f.txt");
    const auto hasEveryone = [](const std::wstring& path) {
        for (const testsupport::DaclEntry& entry : testsupport::DaclEntriesOf(path))
            if (entry.Sid == L"S-1-1-0")
                return true;
        return false;
    };
    ASSERT_TRUE(hasEveryone(y) && hasEveryone(f));
    ASSERT_TRUE(testsupport::StartUnixProgram(L"/bin/chmod 700", {y}));
    ASSERT_TRUE(testsupport::StartUnixProgram(L"/bin/chmod 600", {f}));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !hasEveryone(y) && !hasEveryone(f); }));

    ASSERT_EQ(
        RunBuilt({L"dump", scratch.Path(), L"--files", L"--format", L"csv", L"--output", after})
            .Status,
        0u);
    const Ran diff = RunBuilt({L"diff", before, after});
    EXPECT_EQ(diff.Status, 4u) << diff.Err;
    std::printf("%s", diff.Out.c_str());
    const std::vector<std::wstring> changes = LinesOf(Decoded(diff.Out));
    ASSERT_EQ(changes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(changes[i].starts_with((i == 0 ? y : f) + L"\tentryRemoved\tdacl\t\t\t("))
            << testing::PrintToString(changes[i]);
        EXPECT_TRUE(changes[i].ends_with(L";;;S-1-1-0)\t")) << testing::PrintToString(changes[i]);
    }
}

} // namespace
