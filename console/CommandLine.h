#pragma once
// The console program's command line: the arguments made into a command, the item made into
// a key where it names one, and the usage text.
#include <windows.h>

#include "common/SysError.h"
#include "console/Records.h"
#include "registry/KeyItem.h"
#include "security/Requester.h"

#include <optional>
#include <span>
#include <string>

// What the program is asked to do.
enum class TVerb { Help, Scan, Show, Sddl, Find, Access, Dump, Diff };

struct TCommand {
    TVerb Verb = TVerb::Help;
    std::wstring Item;           // a path or a key's name, as given; diff: the old dump
    std::wstring Second;         // diff: the new dump
    std::wstring Account;        // find: the SID or the account's name searched for; access:
                                 // --account, the requester (empty: the current user)
    bool ReportSkipped = false;  // scan's, find's, access's and dump's --skipped
    bool Files = false;          // scan's, find's, access's and dump's --files
    bool ExplicitOnly = false;   // scan's --explicit
    bool Recurse = false;        // access's --recurse: the item and everything below it
    bool Writable = false;       // access's --writable: only what may be written
    std::optional<DWORD> Level;  // access's --level: the requester's integrity level
    std::optional<TLogon> Logon; // access's --logon: the logon of --account's requester
    TFormat Format = TFormat::Text;
    std::wstring OutputFile; // --output: the file that gets standard output's text
};

// A command line the program does not understand; the message says what is wrong with it.
class EUsage : public Exception {
  public:
    using Exception::Exception;
};

// The exit statuses.
constexpr int StatusDone = 0;    // the command ran (help included)
constexpr int StatusFailed = 1;  // the item is missing or nothing of it could be read
constexpr int StatusUsage = 2;   // the command line is wrong
constexpr int StatusStopped = 3; // a scan or a search stopped by Ctrl+C or Ctrl+Break
constexpr int StatusDiffer = 4;  // diff: the two dumps differ

// The arguments after the program's name: a verb, then the item (find: the SID or account
// first, then the item; diff: the old dump, then the new one), options before or after them
// ("--skipped" and "--files", scan, find, access and dump; "--explicit", scan; "--recurse",
// "--writable", and "--account", "--logon" and "--level" each with its value, access, whose
// --files goes with --recurse and --logon with --account; "--format" and text, json or csv,
// json by default for dump, which has no text; "--output" and the file's name; "--" ends the
// options). "/?", "-h"
// or "--help" anywhere asks for the usage. Verbs and options ignore case. An argument holding
// '"', which no name can hold, is a quoted path whose closing backslash escaped the quote
// ("C:\Data\" --skipped arrives as C:\Data" --skipped): it is cut at the '"', its left part
// given back its closing "\" and the rest split at blanks into further arguments. Raises
// EUsage.
TCommand ParseCommand(std::span<const std::wstring> arguments);

// The usage text, lines ending in "\r\n".
std::wstring UsageText();

// An item or a file's name as messages quote it: « name ».
std::wstring Quoted(const std::wstring& text);
