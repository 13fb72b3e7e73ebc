#include "console/CommandLine.h"

#include "common/Names.h"
#include "registry/KeyNames.h"
#include "registry/Hives.h"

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

} // namespace

std::wstring Quoted(const std::wstring& text)
{
    return L"« " + text + L" »";
}

TCommand ParseCommand(std::span<const std::wstring> given)
{
    const std::vector<std::wstring> split = SplitAtQuotes(given);
    const std::span<const std::wstring> arguments(split);
    // A help form asks for the usage wherever it stands, up to "--": after it, it names an
    // item ("show -- -h" reads the item named "-h").
    for (const std::wstring& argument : arguments) {
        if (argument == L"--")
            break;
        if (IsHelp(argument))
            return {};
    }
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
           L"      être examiné, avec ce qui a échoué (open, label ou listing) et la raison\r\n"
           L"      (« élément<tab>quoi<tab>raison »).\r\n"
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
