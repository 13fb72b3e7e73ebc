// Two builds of the console program run on the same command lines, over a tree of hostile
// names made here: their statuses, standard outputs, --output files and standard errors are
// compared byte for byte. A restructuring of the program must change none of them.
//
//   ConsoleCompare <old TestFileACLCmd.exe> <new TestFileACLCmd.exe>
//
// Prints one line per command line (same, or what differs) and the count; exits 1 when any
// differs.
#include <windows.h>

#include "common/Owned.h"
#include "testsupport/RedirectedStart.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Everything a pipe gives until its writer ends.
std::string ReadAll(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

std::string FileBytes(const std::wstring& path)
{
    const unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    if (!file)
        return "<no file>";
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

struct TRun {
    DWORD Status = 0;
    std::string Out;
    std::string Err;
    std::string File; // the --output file's bytes, when asked for
};

TRun Run(const std::wstring& program, const std::vector<std::wstring>& arguments,
         const std::wstring& outputFile)
{
    std::wstring line = testsupport::QuotedArgument(program);
    for (const std::wstring& argument : arguments)
        line += L" " + testsupport::QuotedArgument(argument);
    if (!outputFile.empty()) {
        ::DeleteFileW(outputFile.c_str());
        line += L" --output " + testsupport::QuotedArgument(outputFile);
    }
    testsupport::RedirectedProcess started =
        testsupport::StartRedirected(program, line, CREATE_NO_WINDOW);
    TRun run;
    if (!started.Started) {
        run.Status = 0xFFFFFFFF;
        run.Err = "<did not start: " + std::to_string(started.Error) + ">";
        return run;
    }
    std::string err;
    std::thread errReader([&] { err = ReadAll(started.Err.get()); });
    run.Out = ReadAll(started.Out.get());
    errReader.join();
    run.Err = err;
    ::WaitForSingleObject(started.Process.get(), INFINITE);
    ::GetExitCodeProcess(started.Process.get(), &run.Status);
    if (!outputFile.empty())
        run.File = FileBytes(outputFile);
    return run;
}

std::string Narrow(const std::wstring& text)
{
    std::string bytes;
    for (const wchar_t c : text)
        bytes += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return bytes;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fputs("ConsoleCompare <old TestFileACLCmd.exe> <new TestFileACLCmd.exe>\n", stderr);
        return 2;
    }
    const std::wstring oldProgram = argv[1];
    const std::wstring newProgram = argv[2];

    // Folders and files with names the path functions rewrite, beside the names they become.
    testsupport::ScratchFolder folder(L"ConsoleCompare");
    const std::wstring root = folder.Path();
    for (const wchar_t* name : {L"foo.", L"foo", L"Bar ", L"bar", L"CON", L"aux.txt", L"a\\b\\c"})
        folder.AddFolder(name);
    for (const wchar_t* name : {L"foo.", L"CON", L"aux.txt"})
        ::CreateDirectoryW((L"\\\\?\\" + root + L"\\" + name).c_str(), nullptr);
    folder.AddFile(L"a\\file.txt");
    folder.AddFile(L"a\\b\\other.txt");

    // Keys with a NUL, a tab, a line break, a backtick and a quote in their names.
    testsupport::ScratchKey key(L"ConsoleCompare");
    key.AddKey(L"A\\B\\C");
    key.AddKeyNamed(L"", std::wstring(L"\0hidden", 7));
    key.AddKeyNamed(L"A", L"tab\there");
    key.AddKeyNamed(L"A", L"line\r\nbreak");
    key.AddKeyNamed(L"A", L"back`tick");
    key.AddKeyNamed(L"A\\B", L"say \"hi\"");
    const std::wstring keyItem = L"HKCU\\" + key.Path();

    std::vector<std::vector<std::wstring>> lines;
    for (const wchar_t* format : {L"text", L"json", L"csv"}) {
        for (const std::wstring& item : {root, keyItem, root + L"\\FOO.", root + L"\\con",
                                         root + L"\\AUX.TXT", keyItem + L"\\`0hidden"}) {
            lines.push_back({L"scan", item, L"--format", format});
            lines.push_back({L"scan", item, L"--format", format, L"--skipped", L"--files"});
            lines.push_back({L"scan", item, L"--format", format, L"--explicit"});
            lines.push_back({L"find", L"S-1-1-0", item, L"--format", format, L"--skipped"});
            lines.push_back(
                {L"find", L"S-1-5-32-544", item, L"--format", format, L"--files", L"--skipped"});
            lines.push_back({L"show", item, L"--format", format});
            lines.push_back({L"sddl", item, L"--format", format});
        }
        lines.push_back({L"show", root + L"\\missing", L"--format", format});
        lines.push_back({L"scan", keyItem + L"\\missing", L"--format", format});
        lines.push_back({L"find", L"NoSuchAccount-1", root, L"--format", format});
    }
    lines.push_back({L"scan"});
    lines.push_back({L"/?"});

    int differing = 0;
    int index = 0;
    for (const std::vector<std::wstring>& arguments : lines) {
        for (const bool toFile : {false, true}) {
            ++index;
            const std::wstring oldFile = toFile ? root + L"\\..\\ConsoleCompare-old.out" : L"";
            const std::wstring newFile = toFile ? root + L"\\..\\ConsoleCompare-new.out" : L"";
            const TRun before = Run(oldProgram, arguments, oldFile);
            const TRun after = Run(newProgram, arguments, newFile);
            std::string differs;
            if (before.Status != after.Status)
                differs +=
                    " status " + std::to_string(before.Status) + "/" + std::to_string(after.Status);
            if (before.Out != after.Out)
                differs += " stdout";
            if (before.File != after.File)
                differs += " file";
            // The file's own name differs between the two runs in the messages that name it.
            std::string oldErr = before.Err;
            std::string newErr = after.Err;
            for (std::string* err : {&oldErr, &newErr})
                for (const char* name : {"ConsoleCompare-old.out", "ConsoleCompare-new.out"})
                    for (size_t at = err->find(name); at != std::string::npos;
                         at = err->find(name, at))
                        err->replace(at, std::char_traits<char>::length(name), "OUT");
            if (oldErr != newErr)
                differs += " stderr";
            std::wstring shown;
            for (const std::wstring& argument : arguments)
                shown += L" " + argument;
            std::printf("%3d %s%s: %s\n", index, Narrow(shown).c_str(), toFile ? " --output" : "",
                        differs.empty() ? "same" : differs.c_str());
            if (!differs.empty())
                ++differing;
        }
    }
    ::DeleteFileW((root + L"\\..\\ConsoleCompare-old.out").c_str());
    ::DeleteFileW((root + L"\\..\\ConsoleCompare-new.out").c_str());
    std::printf("%d command lines, %d differ\n", index, differing);
    return differing == 0 ? 0 : 1;
}
