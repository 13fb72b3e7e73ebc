#include "console/Commands.h"

#include "common/LongPath.h"
#include "common/Names.h"
#include "files/UFiles.h"
#include "security/AceText.h"
#include "security/Sddl.h"
#include "scan/LabelScan.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct TVerbName {
    const wchar_t* Name;
    TVerb Verb;
};

constexpr TVerbName Verbs[] = {
    {L"scan", TVerb::Scan},
    {L"show", TVerb::Show},
    {L"sddl", TVerb::Sddl},
};

constexpr const wchar_t* HelpForms[] = {L"/?", L"-h", L"--help"};
constexpr const wchar_t* SkippedOption = L"--skipped";
constexpr const wchar_t* OutputOption = L"--output";
// What separates the further arguments that an escaped quote left in one argument, and what
// ends one of them.
constexpr const wchar_t* ArgumentBlanks = L" \t";
constexpr const wchar_t* ArgumentBreaks = L" \t\"";

// The parts that show lists, in the order of the window's lists, with the words that name
// each in a message.
struct TShownPart {
    BYTE Part;
    const wchar_t* Name;
    const wchar_t* InMessage;
};

constexpr TShownPart ShownParts[] = {
    {LABEL_SECURITY_INFORMATION, L"Label", L"le label"},
    {SACL_SECURITY_INFORMATION, L"SACL", L"la SACL"},
    {DACL_SECURITY_INFORMATION, L"DACL", L"la DACL"},
};

bool IsHelp(const std::wstring& argument) noexcept
{
    for (const wchar_t* form : HelpForms)
        if (SameName(argument, form))
            return true;
    return false;
}

bool IsOption(const std::wstring& argument) noexcept
{
    return argument.size() > 1 && (argument[0] == L'-' || argument[0] == L'/');
}

std::wstring Quoted(const std::wstring& text)
{
    return L"« " + text + L" »";
}

// An argument holding '"', which no name can hold, comes from a quoted path ending in "\": the
// start took that backslash and the closing quote for one quote character, and the arguments
// typed after it for part of this one. Each quote ends a name that is given back its
// backslash ("C:\" stays the drive's root, not its current folder); after the first quote the
// text falls apart at blanks into the arguments it was.
void AddArgumentsOf(const std::wstring& argument, std::vector<std::wstring>& split)
{
    const size_t quote = argument.find(L'"');
    if (quote == std::wstring::npos) {
        split.push_back(argument);
        return;
    }
    const auto addName = [&](size_t start, size_t end) {
        std::wstring& name = split.emplace_back(argument, start, end - start);
        if (!name.ends_with(L'\\'))
            name.push_back(L'\\');
    };
    addName(0, quote);
    for (size_t at = argument.find_first_not_of(ArgumentBlanks, quote + 1);
         at != std::wstring::npos; at = argument.find_first_not_of(ArgumentBlanks, at)) {
        const size_t end = argument.find_first_of(ArgumentBreaks, at);
        if (end != std::wstring::npos && argument[end] == L'"') {
            addName(at, end);
            at = end + 1;
        }
        else {
            split.push_back(argument.substr(at, end - at));
            at = end;
        }
    }
}

std::vector<std::wstring> SplitAtQuotes(std::span<const std::wstring> arguments)
{
    std::vector<std::wstring> split;
    for (const std::wstring& argument : arguments)
        AddArgumentsOf(argument, split);
    return split;
}

// The item as an absolute path without a closing "\" (but a drive's root's), as the shell
// tree gives a folder's path to the window's scan. Its names stay as typed: "foo." is not
// "foo", and "CON" is a folder's name, not the console.
std::wstring FullItemPath(const std::wstring& item)
{
    std::optional<std::wstring> full = AbsolutePath(item);
    if (!full)
        throw EFileAccess(L"Chemin incorrect " + Quoted(item) + L" : " +
                          SystemErrorText(::GetLastError()));
    std::wstring& path = *full;
    while (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':')
        path.pop_back();
    return path;
}

// The folder's path with each name spelled as the file system keeps it and the drive's
// letter in upper case, as the shell tree hands a path to the window's scan, so that the
// lines are the window's however the path was typed. From the first name that is not
// found (or holds a wildcard), the rest stays as given.
std::wstring StoredSpelling(const std::wstring& path)
{
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\')
        return path; // a share's path stays as given
    std::wstring spelled = path.substr(0, 3);
    if (spelled[0] >= L'a' && spelled[0] <= L'z')
        spelled[0] = static_cast<wchar_t>(spelled[0] - L'a' + L'A');
    for (size_t at = 3; at < path.size();) {
        const size_t end = std::min(path.find(L'\\', at), path.size());
        const std::wstring name = path.substr(at, end - at);
        WIN32_FIND_DATAW found;
        unique_hfind search;
        if (name.find_first_of(L"*?") == std::wstring::npos)
            search.reset(::FindFirstFileExW(SystemPath(spelled + name).c_str(), FindExInfoBasic,
                                            &found, FindExSearchNameMatch, nullptr, 0));
        if (!search)
            return spelled + path.substr(at);
        spelled += found.cFileName;
        if (end < path.size())
            spelled += L'\\';
        at = end + 1;
    }
    return spelled;
}

// The key's path below its hive with each name spelled as the registry keeps it, as the
// registry tree's nodes give it to the window's scan; from the first name that is not found,
// the rest stays as given.
std::wstring StoredSpelling(TRegistryExt& registry, HKEY hive, const std::wstring& path)
{
    std::wstring spelled;
    TStringList names;
    for (size_t at = 1; at < path.size();) {
        const size_t end = std::min(path.find(L'\\', at), path.size());
        const std::wstring name = path.substr(at, end - at);
        registry.SetRootKey(hive);
        if (!registry.OpenKey(spelled.empty() ? L"\\" : spelled, false))
            return spelled + path.substr(at - 1);
        registry.GetKeyNames(names);
        int match = 0;
        while (match < names.Count() && !SameName(names[match], name))
            ++match;
        if (match == names.Count())
            return spelled + path.substr(at - 1);
        spelled += L'\\' + names[match];
        at = end + 1;
    }
    if (spelled.empty() || path.back() == L'\\')
        spelled += L'\\';
    return spelled;
}

// The item's absolute path when something is there; otherwise its message on err.
std::optional<std::wstring> ExistingPath(const std::wstring& item, TTextOut& err)
{
    std::wstring path = FullItemPath(item);
    if (::GetFileAttributesW(SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        err.Line(L"Impossible d'atteindre " + Quoted(path) + L" : " +
                 SystemErrorText(::GetLastError()));
        return std::nullopt;
    }
    return path;
}

// Opens the key as the registry object's current key, for use; otherwise its message on err.
HKEY OpenKeyItem(const TKeyItem& key, TRegistryExt& registry, TTextOut& err,
                 TKeyUse use = TKeyUse::List)
{
    try {
        return OpenKeyBelow(registry, key.Hive, key.Path, use);
    }
    catch (const Exception& e) {
        err.Line(e.Message() + L" " + Quoted(KeyFullName(key.Hive, key.Path)));
        return nullptr;
    }
}

// The console's side of a label scan: every item is examined, the lines go to out, and the
// items that could not be examined to err when asked for.
class TScanOut final : public TLabelScanEvents {
  public:
    TScanOut(TTextOut& out, TTextOut& err, bool reportSkipped) noexcept
        : out_(out), err_(err), reportSkipped_(reportSkipped)
    {
    }
    bool Examine(const std::wstring&) override { return true; }
    void Line(const std::wstring& line) override { out_.Line(line); }
    void Skipped(const std::wstring& item, const Exception& reason) override
    {
        if (reportSkipped_)
            err_.Line(item + L"\t" + reason.Message());
    }

  private:
    TTextOut& out_;
    TTextOut& err_;
    bool reportSkipped_;
};

int ScanFolder(const std::wstring& item, bool reportSkipped, TCommandReaders& readers,
               TTextOut& out, TTextOut& err)
{
    const std::wstring path = StoredSpelling(FullItemPath(item));
    TScanOut events(out, err, reportSkipped);
    TAccountNames names(readers.Lookup);
    TLabelScan scan(&readers.Files, nullptr, nullptr, names, events);
    std::optional<DWORD> startError;
    TFiles walker(true);
    walker.OnEntry = [&](TFiles&, const std::wstring& entry, bool isFile, bool&, bool& abortWalk) {
        scan.FolderEntry(entry, isFile, abortWalk);
    };
    walker.OnUnlisted = [&](TFiles&, const std::wstring& folder, DWORD error) {
        if (folder == path)
            startError = error;
        else
            events.Skipped(folder, EFileAccess(error));
    };
    walker.Walk(FolderScanMask(path), true, 0);
    if (startError) {
        err.Line(L"Impossible de lister le dossier " + Quoted(path) + L" : " +
                 SystemErrorText(*startError));
        return StatusFailed;
    }
    return StatusDone;
}

int ScanKey(TKeyItem key, bool reportSkipped, TCommandReaders& readers, TTextOut& out,
            TTextOut& err)
{
    key.Path = StoredSpelling(readers.Registry, key.Hive, key.Path);
    if (!OpenKeyItem(key, readers.Registry, err))
        return StatusFailed;
    TScanOut events(out, err, reportSkipped);
    TAccountNames names(readers.Lookup);
    TLabelScan(nullptr, &readers.Keys, &readers.Registry, names, events).Keys(key.Hive, key.Path);
    return StatusDone;
}

// An entry as one row: part, account, mask, flags and the decoded entry on one line.
std::wstring EntryRow(const TShownPart& part, TACESpec& entry, TObjectClass objectClass,
                      TAccount& lookup)
{
    const std::wstring account = AccountCell(entry, lookup);
    std::wstring text = AceTipText(entry, objectClass, account);
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at))
        text.replace(at, 2, L"; ");
    return std::wstring(part.Name) + L"\t" + account + L"\t" + HexCell(entry.Mask) + L"\t" +
           HexCell(entry.AceFlags) + L"\t" + text;
}

// Each part read on its own, so that a refused part loses none of the others.
int ShowParts(TACLSpec& reader, const std::function<void()>& load, TObjectClass objectClass,
              TAccount& lookup, TTextOut& out, TTextOut& err)
{
    int read = 0;
    for (const TShownPart& part : ShownParts) {
        try {
            SetSecurityInfo(reader, part.Part);
            load();
            ++read;
            for (int i = 0; i < reader.Count(); ++i)
                out.Line(EntryRow(part, reader.GetEntry(i), objectClass, lookup));
        }
        catch (const Exception& e) {
            err.Line(L"Impossible de lire " + std::wstring(part.InMessage) + L" : " + e.Message());
        }
    }
    return read > 0 ? StatusDone : StatusFailed;
}

int WriteSddl(const TDescriptorSddl& descriptor, TTextOut& out, TTextOut& err)
{
    if (!descriptor.Sddl.empty())
        out.Line(descriptor.Sddl);
    if (const std::wstring unread = UnreadLine(descriptor); !unread.empty())
        err.Line(unread);
    return descriptor.Sddl.empty() ? StatusFailed : StatusDone;
}

int Scan(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err)
{
    if (const std::optional<TKeyItem> key = KeyItem(command.Item))
        return ScanKey(*key, command.ReportSkipped, readers, out, err);
    return ScanFolder(command.Item, command.ReportSkipped, readers, out, err);
}

int Show(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err)
{
    if (const std::optional<TKeyItem> key = KeyItem(command.Item)) {
        const HKEY opened = OpenKeyItem(*key, readers.Registry, err, TKeyUse::Descriptor);
        if (!opened)
            return StatusFailed;
        return ShowParts(
            readers.Keys, [&] { readers.Keys.LoadFromKey(opened); }, TObjectClass::Key,
            readers.Lookup, out, err);
    }
    const std::optional<std::wstring> path = ExistingPath(command.Item, err);
    if (!path)
        return StatusFailed;
    return ShowParts(
        readers.Files, [&] { readers.Files.LoadFromFile(*path); }, TObjectClass::File,
        readers.Lookup, out, err);
}

int Sddl(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err)
{
    if (const std::optional<TKeyItem> key = KeyItem(command.Item)) {
        const HKEY opened = OpenKeyItem(*key, readers.Registry, err, TKeyUse::Descriptor);
        if (!opened)
            return StatusFailed;
        return WriteSddl(KeyDescriptorSddl(readers.Keys, opened), out, err);
    }
    const std::optional<std::wstring> path = ExistingPath(command.Item, err);
    if (!path)
        return StatusFailed;
    return WriteSddl(FileDescriptorSddl(readers.Files, *path), out, err);
}

} // namespace

TCommand ParseCommand(std::span<const std::wstring> given)
{
    const std::vector<std::wstring> split = SplitAtQuotes(given);
    const std::span<const std::wstring> arguments(split);
    for (const std::wstring& argument : arguments)
        if (IsHelp(argument))
            return {};
    if (arguments.empty())
        throw EUsage(L"Commande manquante : scan, show ou sddl");
    const TVerbName* verb = nullptr;
    for (const TVerbName& known : Verbs)
        if (SameName(arguments[0], known.Name))
            verb = &known;
    if (!verb)
        throw EUsage(L"Commande inconnue : " + Quoted(arguments[0]));

    TCommand command;
    command.Verb = verb->Verb;
    bool options = true;
    bool hasItem = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (options && argument == L"--") {
            options = false;
        }
        else if (options && SameName(argument, OutputOption)) {
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                throw EUsage(L"Nom de fichier manquant après " + std::wstring(OutputOption));
            ++i;
            if (!command.OutputFile.empty())
                throw EUsage(L"Un seul fichier de sortie est attendu, en trop : " +
                             Quoted(arguments[i]));
            command.OutputFile = arguments[i];
        }
        else if (options && IsOption(argument)) {
            if (command.Verb != TVerb::Scan || !SameName(argument, SkippedOption))
                throw EUsage(L"Option inconnue pour " + std::wstring(verb->Name) + L" : " +
                             Quoted(argument));
            command.ReportSkipped = true;
        }
        else if (hasItem) {
            throw EUsage(L"Un seul élément est attendu, en trop : " + Quoted(argument));
        }
        else {
            command.Item = argument;
            hasItem = true;
        }
    }
    if (command.Item.empty())
        throw EUsage(L"Élément manquant : " + std::wstring(verb->Name) +
                     L" attend un chemin ou une clé");
    return command;
}

std::wstring UsageText()
{
    std::wstring hives;
    for (const THive& hive : Hives())
        hives += (hives.empty() ? L"" : L", ") + std::wstring(hive.Abbreviation);
    return L"TestFileACLCmd : labels, SACL et DACL des dossiers, fichiers et clés du registre.\r\n"
           L"\r\n"
           L"  TestFileACLCmd scan ÉLÉMENT [--skipped]\r\n"
           L"      Les dossiers ou clés qui portent un label, ÉLÉMENT et tout ce qui est\r\n"
           L"      dessous, une ligne « élément;compte » chacun, comme « Lister les Labels ».\r\n"
           L"      --skipped : sur la sortie d'erreur, aussi chaque dossier ou clé qui n'a pu\r\n"
           L"      être examiné, avec la raison (« élément<tab>raison »).\r\n"
           L"  TestFileACLCmd show ÉLÉMENT\r\n"
           L"      Une ligne par entrée du label, de la SACL et de la DACL : partie, compte,\r\n"
           L"      masque, indicateurs et entrée décodée, séparés par des tabulations.\r\n"
           L"  TestFileACLCmd sddl ÉLÉMENT\r\n"
           L"      Le descripteur en SDDL, comme « Copier le descripteur (SDDL) ».\r\n"
           L"  TestFileACLCmd /? | -h | --help\r\n"
           L"      Cette aide.\r\n"
           L"  --output FICHIER (toute commande) : la sortie standard va dans FICHIER, créé\r\n"
           L"      ou remplacé, en UTF-8 avec BOM, que PowerShell à distance lit bien.\r\n"
           L"\r\n"
           L"ÉLÉMENT : un dossier ou un fichier (chemin relatif ou long admis), ou une clé :\r\n"
           L"  HKCU\\Software\\X ou HKEY_CURRENT_USER\\Software\\X,\r\n"
           L"  ruches : " +
           hives +
           L" ; un dossier qui porte le nom d'une ruche s'écrit .\\HKCU.\r\n"
           L"  Dans un nom de clé, en entrée comme en sortie, un caractère nul s'écrit `0\r\n"
           L"  et un accent grave `` (clés cachées : HKCU\\Software\\`0cachée).\r\n"
           L"Les options vont avant ou après l'élément ; « -- » termine les options.\r\n"
           L"\r\n"
           L"Code de sortie : 0 fait ; 1 élément introuvable ou illisible, dossier ou clé\r\n"
           L"de départ impossible à lister ou à ouvrir, fichier de sortie impossible à\r\n"
           L"écrire ; 2 ligne de commande incorrecte.\r\n";
}

std::optional<TKeyItem> KeyItem(const std::wstring& item)
{
    const size_t cut = item.find(L'\\');
    const HKEY hive = HiveOfName(std::wstring_view(item).substr(0, cut));
    if (!hive)
        return std::nullopt;
    if (cut == std::wstring::npos)
        return TKeyItem{hive, L"\\"};
    // The whole item is read back, so that a refusal names it as typed: no hive's name holds
    // a backtick.
    return TKeyItem{hive, KeyNameOfShown(item).substr(cut)};
}

int RunCommand(const TCommand& command, TCommandReaders& readers, TTextOut& out, TTextOut& err)
{
    try {
        switch (command.Verb) {
        case TVerb::Help:
            out.Write(UsageText());
            return StatusDone;
        case TVerb::Scan:
            return Scan(command, readers, out, err);
        case TVerb::Show:
            return Show(command, readers, out, err);
        case TVerb::Sddl:
            return Sddl(command, readers, out, err);
        }
    }
    catch (const Exception& e) {
        err.Line(e.Message());
    }
    catch (const std::exception& e) {
        err.Line(L"Erreur inattendue : " + FromUtf8(e.what()));
    }
    return StatusFailed;
}

int RunCommandLine(std::span<const std::wstring> arguments, TCommandReaders& readers, TTextOut& out,
                   TTextOut& err)
{
    TCommand command;
    try {
        command = ParseCommand(arguments);
    }
    catch (const EUsage& e) {
        err.Line(e.Message());
        err.Write(UsageText());
        return StatusUsage;
    }
    if (command.OutputFile.empty())
        return RunCommand(command, readers, out, err);

    const auto unwritable = [&](const std::wstring& reason) {
        err.Line(L"Impossible d'écrire le fichier " + Quoted(command.OutputFile) + L" : " +
                 reason);
        return StatusFailed;
    };
    // Made before the command runs, so that a file that cannot be written costs no scan.
    std::optional<TFileOut> file;
    try {
        file.emplace(command.OutputFile);
    }
    catch (const Exception& e) {
        return unwritable(e.Message());
    }
    const int status = RunCommand(command, readers, *file, err);
    if (file->Failure() != 0)
        return unwritable(SystemErrorText(file->Failure()));
    return status;
}

int RunProgram(std::span<const std::wstring> arguments, TTextOut& out, TTextOut& err,
               TWow64Question underWow64)
{
    try {
        if (underWow64 && underWow64())
            err.Line(Wow64Notice);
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
        TCommandReaders readers{files, keys, registry, lookup};
        return RunCommandLine(arguments, readers, out, err);
    }
    catch (const std::exception& e) {
        err.Line(L"Erreur inattendue : " + FromUtf8(e.what()));
    }
    catch (...) {
        err.Line(L"Erreur inattendue");
    }
    return StatusFailed;
}
