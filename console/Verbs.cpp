#include "console/Verbs.h"

#include "console/Run.h"

int RunScan(const TCommand&, TCommandReaders&, TTextOut&, TProblems&);
int RunFind(const TCommand&, TCommandReaders&, TTextOut&, TProblems&);
int RunShow(const TCommand&, TCommandReaders&, TTextOut&, TProblems&);
int RunSddl(const TCommand&, TCommandReaders&, TTextOut&, TProblems&);
int RunAccess(const TCommand&, TCommandReaders&, TTextOut&, TProblems&);
int RunDump(const TCommand&, TCommandReaders&, TTextOut&, TProblems&);
int RunDiff(const TCommand&, TCommandReaders&, TTextOut&, TProblems&);

namespace {

int RunHelp(const TCommand&, TCommandReaders&, TTextOut& out, TProblems&)
{
    out.Write(UsageText());
    return StatusDone;
}

// What runs each verb that the command line names.
struct TVerbEntry {
    TVerb Verb;
    TVerbRun Run;
};
constexpr TVerbEntry VerbTable[] = {
    {TVerb::Help, RunHelp}, {TVerb::Scan, RunScan}, {TVerb::Find, RunFind},
    {TVerb::Show, RunShow}, {TVerb::Sddl, RunSddl}, {TVerb::Access, RunAccess},
    {TVerb::Dump, RunDump}, {TVerb::Diff, RunDiff},
};

// The usage error of a command that parsed but names what cannot be used (an unknown account).
int UsageError(const EUsage& e, TTextOut& err)
{
    err.Line(e.Message());
    err.Write(UsageText());
    return StatusUsage;
}

int Run(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err,
        TProblems& problems)
{
    try {
        for (const TVerbEntry& entry : VerbTable)
            if (entry.Verb == command.Verb)
                return entry.Run(command, readers, out, problems);
    }
    catch (const EUsage& e) {
        return UsageError(e, err);
    }
    catch (const Exception& e) {
        problems.Message(L"error", e.Message(), std::nullopt, CodeOf(e));
    }
    catch (const std::exception& e) {
        problems.Message(L"error", L"Erreur inattendue : " + FromUtf8(e.what()));
    }
    return StatusFailed;
}

} // namespace

int RunCommand(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err,
               const std::optional<std::wstring>& notice)
{
    TProblems problems(command.Format, err, notice);
    return Run(command, readers, out, err, problems);
}

int RunCommandLine(std::span<const std::wstring> arguments, TCommandReaders& readers, TTextOut& out,
                   TTextOut& err, const std::optional<std::wstring>& notice)
{
    TCommand command;
    try {
        command = ParseCommand(arguments);
    }
    catch (const EUsage& e) {
        if (notice)
            err.Line(*notice);
        return UsageError(e, err);
    }
    TProblems problems(command.Format, err, notice);
    if (command.OutputFile.empty())
        return Run(command, readers, out, err, problems);
    // JSON Lines admit no byte-order mark; text and CSV get one, which spreadsheets and
    // PowerShell 5.1 need to read the names right.
    return RunIntoFile(
        command.OutputFile, command.Format != TFormat::Json,
        [&](TTextOut& file) { return Run(command, readers, file, err, problems); },
        [&](TOutputNote note, const std::wstring& message, std::optional<DWORD> code) {
            problems.Message(note == TOutputNote::Failed ? L"error" : L"output", message,
                             command.OutputFile, code);
        });
}

int RunProgram(std::span<const std::wstring> arguments, TTextOut& out, TTextOut& err,
               TWow64Question underWow64, TRunWatch* watch)
{
    try {
        std::optional<std::wstring> notice;
        if (underWow64 && underWow64())
            notice = Wow64Notice;
        try {
            TPrivilege privilege;
            privilege.EnablePrivilege(SecurityPrivilegeIndex, false);
        }
        catch (const Exception&) {
            // Without the privilege each SACL read is refused and says so.
        }
        TFileACLSpec files;
        TRegACLSpec keys;
        TRegistryExt registry; // after the privilege: its access is decided now
        TAccount lookup;
        TCommandReaders readers{files, keys, registry, lookup, watch};
        return RunCommandLine(arguments, readers, out, err, notice);
    }
    catch (const std::exception& e) {
        err.Line(L"Erreur inattendue : " + FromUtf8(e.what()));
    }
    catch (...) {
        err.Line(L"Erreur inattendue");
    }
    return StatusFailed;
}
