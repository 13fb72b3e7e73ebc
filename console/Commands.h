#pragma once
// The console program's verbs over the readers, the label scan and the entry texts that the
// main window uses: the command line made into a command, and a command run against readers
// handed in, writing to two sinks (standard output and standard error).
#include <windows.h>

#include "common/Wow64.h"
#include "console/Output.h"
#include "registry/Registr2.h"
#include "security/acl2.h"

#include <optional>
#include <span>
#include <string>

// What the program is asked to do.
enum class TVerb { Help, Scan, Show, Sddl };

struct TCommand {
    TVerb Verb = TVerb::Help;
    std::wstring Item;          // a path or a key's name, as given
    bool ReportSkipped = false; // scan's --skipped
    std::wstring OutputFile;    // --output: the file that gets standard output's text
};

// A command line the program does not understand; the message says what is wrong with it.
class EUsage : public Exception {
  public:
    using Exception::Exception;
};

// The exit statuses.
constexpr int StatusDone = 0;   // the command ran (help included)
constexpr int StatusFailed = 1; // the item is missing or nothing of it could be read
constexpr int StatusUsage = 2;  // the command line is wrong

// The arguments after the program's name: a verb, then the item, options before or after it
// ("--skipped", scan only; "--output" and the file's name; "--" ends the options). "/?", "-h"
// or "--help" anywhere asks for the usage. Verbs and options ignore case. An argument holding
// '"', which no name can hold, is a quoted path whose closing backslash escaped the quote
// ("C:\Data\" --skipped arrives as C:\Data" --skipped): it is cut at the '"', its left part
// given back its closing "\" and the rest split at blanks into further arguments. Raises
// EUsage.
TCommand ParseCommand(std::span<const std::wstring> arguments);

// The usage text, lines ending in "\r\n".
std::wstring UsageText();

// A registry key named as the command line names it: a hive of Hives() by its full name or
// abbreviation (case ignored), then nothing or "\" and the path below it, written as
// ShownKeyName writes names (a NUL as "`0", a backtick as "``").
struct TKeyItem {
    HKEY Hive;
    // Below the hive, from its first "\" ("\Software\X", "\" for the hive), the registry's
    // own names.
    std::wstring Path;
};
// The key that item names; none when it names no hive (then it is a path). A malformed
// escape in the path raises Exception, saying why.
std::optional<TKeyItem> KeyItem(const std::wstring& item);

// The readers a command reads through; the registry object must have been made after the
// security privilege was enabled, since it decides its access when made.
struct TCommandReaders {
    TFileACLSpec& Files;
    TRegACLSpec& Keys;
    TRegistryExt& Registry;
    TAccount& Lookup; // names the entries' accounts
};

// Runs a command; the result is its exit status.
int RunCommand(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err);

// Parses the arguments and runs the command; a usage error writes its message and the usage
// to err and gives StatusUsage. With --output, what the command would write to out goes to
// that file instead, and a file that cannot be written is a failure named on err.
int RunCommandLine(std::span<const std::wstring> arguments, TCommandReaders& readers, TTextOut& out,
                   TTextOut& err);

// The whole program: says on err when it runs under WOW64 (underWow64 asks), enables the
// security privilege where the user holds it, makes the system's readers, then runs the
// command line.
int RunProgram(std::span<const std::wstring> arguments, TTextOut& out, TTextOut& err,
               TWow64Question underWow64 = RunsUnderWow64);
