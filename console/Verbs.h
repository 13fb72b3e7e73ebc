#pragma once
// The console program's verbs over the readers, the label scan and the entry texts that the
// main window uses: a command run against readers handed in, writing to two sinks (standard
// output and standard error), and the whole program around it.
#include <windows.h>

#include "common/Wow64.h"
#include "console/CommandLine.h"
#include "console/Output.h"
#include "registry/Registr2.h"
#include "scan/ItemWalk.h"
#include "security/DescriptorRead.h"
#include "security/Requester.h"
#include "security/acl2.h"

#include <optional>
#include <span>
#include <string>

// How a long run (scan, find) is followed and stopped: the program draws a progress line on a
// console and listens to Ctrl+C; tests watch and stop a run their own way.
class TRunWatch {
  public:
    virtual ~TRunWatch() = default;
    virtual void Examined(const TWalkItem& item) = 0;
    virtual void Found() = 0;
    virtual void Skipped() = 0;
    // Whether the run is to stop before its next item.
    virtual bool StopRequested() = 0;
    // The run's end: what was drawn is erased; the summary line to write, if one is due.
    virtual std::optional<std::wstring> Finish(bool stopped) = 0;
};

// The readers a command reads through; the registry object must have been made after the
// security privilege was enabled, since it decides its access when made.
struct TCommandReaders {
    TFileACLSpec& Files;
    TRegACLSpec& Keys;
    TRegistryExt& Registry;
    TAccount& Lookup;           // names the entries' accounts, and finds a name's SID
    TRunWatch* Watch = nullptr; // none: a run is neither shown nor stopped
    // What access reads items through, and where an account's groups come from; none: the
    // system's.
    TDescriptorReader* Descriptors = nullptr;
    TGroupSource* Groups = nullptr;
};

// Runs a command; the result is its exit status.
int RunCommand(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err,
               const std::optional<std::wstring>& notice = std::nullopt);

// Parses the arguments and runs the command; a usage error writes its message and the usage
// to err and gives StatusUsage. With --output, what the command would write to out goes to
// that file instead, replaced only when the command gave its result (RunIntoFile); what
// becomes of the file is named on err. A notice comes first on err, in the command's format.
int RunCommandLine(std::span<const std::wstring> arguments, TCommandReaders& readers, TTextOut& out,
                   TTextOut& err, const std::optional<std::wstring>& notice = std::nullopt);

// The whole program: says on err when it runs under WOW64 (underWow64 asks), enables the
// security privilege where the user holds it, makes the system's readers, then runs the
// command line, a long run followed and stopped through watch.
int RunProgram(std::span<const std::wstring> arguments, TTextOut& out, TTextOut& err,
               TWow64Question underWow64 = RunsUnderWow64, TRunWatch* watch = nullptr);
