#include "console/CommandLine.h"

#include "common/Names.h"
#include "registry/KeyNames.h"
#include "registry/Hives.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

struct TVerbName {
    const wchar_t* Name;
    TVerb Verb;
};

constexpr TVerbName Verbs[] = {
    {L"scan", TVerb::Scan}, {L"show", TVerb::Show},     {L"sddl", TVerb::Sddl},
    {L"find", TVerb::Find}, {L"access", TVerb::Access}, {L"dump", TVerb::Dump},
    {L"diff", TVerb::Diff},
};

struct TFormatName {
    const wchar_t* Name;
    TFormat Format;
};

constexpr TFormatName Formats[] = {
    {L"text", TFormat::Text},
    {L"json", TFormat::Json},
    {L"csv", TFormat::Csv},
};

// The options that switch something on, and the verbs that take each.
struct TSwitch {
    const wchar_t* Name;
    bool TCommand::*Field;
    std::initializer_list<TVerb> Verbs;
};

const TSwitch Switches[] = {
    {L"--skipped",
     &TCommand::ReportSkipped,
     {TVerb::Scan, TVerb::Find, TVerb::Access, TVerb::Dump}},
    {L"--files", &TCommand::Files, {TVerb::Scan, TVerb::Find, TVerb::Access, TVerb::Dump}},
    {L"--explicit", &TCommand::ExplicitOnly, {TVerb::Scan}},
    {L"--recurse", &TCommand::Recurse, {TVerb::Access}},
    {L"--writable", &TCommand::Writable, {TVerb::Access}},
};

// The options of one verb that take a value, each read strictly into the command.
struct TValueOption {
    const wchar_t* Name;
    TVerb Verb;
    void (*Set)(TCommand& command, const std::wstring& value);
};

const TValueOption ValueOptions[] = {
    {L"--account", TVerb::Access,
     [](TCommand& command, const std::wstring& value) { command.Account = value; }},
    {L"--level", TVerb::Access,
     [](TCommand& command, const std::wstring& value) {
         command.Level = ParseLevel(value);
         if (!command.Level)
             throw EUsage(L"Niveau inconnu : " + Quoted(value) +
                          L" (low, medium, high, system, S-1-16-N ou un nombre)");
     }},
    {L"--logon", TVerb::Access,
     [](TCommand& command, const std::wstring& value) {
         command.Logon = ParseLogon(value);
         if (!command.Logon)
             throw EUsage(L"Ouverture de session inconnue : " + Quoted(value) +
                          L" (interactive, network, batch ou service)");
     }},
};

constexpr const wchar_t* HelpForms[] = {L"/?", L"-h", L"--help"};
constexpr const wchar_t* OutputOption = L"--output";
constexpr const wchar_t* FormatOption = L"--format";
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

// The option with a value that argument names for the verb; none for any other.
const TValueOption* ValueOptionOf(const std::wstring& argument, TVerb verb) noexcept
{
    for (const TValueOption& option : ValueOptions)
        if (option.Verb == verb && SameName(argument, option.Name))
            return &option;
    return nullptr;
}

bool IsOption(const std::wstring& argument) noexcept
{
    return argument.size() > 1 && (argument[0] == L'-' || argument[0] == L'/');
}

// An argument holding '"', which no path can hold, comes from a quoted path ending in "\": the
// start took that backslash and the closing quote for one quote character, and the arguments
// typed after it for part of this one. Each quote ends a name that is given back its
// backslash ("C:\" stays the drive's root, not its current folder); after the first quote the
// text falls apart at blanks into the arguments it was.
void AddArgumentsOf(const std::wstring& argument, std::vector<std::wstring>& split)
{
    // Such a quote ends the argument or comes before a blank; a quote followed by anything
    // else is part of a key's name, which may hold one (HKCU\Software\say "hi"\).
    size_t quote = argument.find(L'"');
    while (quote != std::wstring::npos && quote + 1 < argument.size() &&
           std::wstring_view(ArgumentBlanks).find(argument[quote + 1]) == std::wstring_view::npos)
        quote = argument.find(L'"', quote + 1);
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
        throw EUsage(L"Commande manquante : scan, find, show, sddl, access, dump ou diff");
    const TVerbName* verb = nullptr;
    for (const TVerbName& known : Verbs)
        if (SameName(arguments[0], known.Name))
            verb = &known;
    if (!verb)
        throw EUsage(L"Commande inconnue : " + Quoted(arguments[0]));

    TCommand command;
    command.Verb = verb->Verb;
    // A dump is for programs: JSON unless CSV is asked for.
    if (command.Verb == TVerb::Dump)
        command.Format = TFormat::Json;
    bool options = true;
    bool formatGiven = false;
    std::vector<const TValueOption*> valuesGiven;
    std::vector<std::wstring> operands;
    // The value that follows an option, which must be there.
    const auto valueOf = [&](size_t& i, const wchar_t* option) -> const std::wstring& {
        if (i + 1 == arguments.size() || arguments[i + 1].empty())
            throw EUsage(std::wstring(option == OutputOption ? L"Nom de fichier manquant"
                                                             : L"Valeur manquante") +
                         L" après " + option);
        return arguments[++i];
    };
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (options && argument == L"--") {
            options = false;
        }
        else if (options && SameName(argument, OutputOption)) {
            const std::wstring& file = valueOf(i, OutputOption);
            if (!command.OutputFile.empty())
                throw EUsage(L"Un seul fichier de sortie est attendu, en trop : " + Quoted(file));
            command.OutputFile = file;
        }
        else if (options && SameName(argument, FormatOption)) {
            const std::wstring& name = valueOf(i, FormatOption);
            const TFormatName* format = nullptr;
            for (const TFormatName& known : Formats)
                if (SameName(name, known.Name))
                    format = &known;
            if (!format)
                throw EUsage(L"Format inconnu : " + Quoted(name) + L" (text, json ou csv)");
            if (formatGiven && command.Format != format->Format)
                throw EUsage(L"Un seul format est attendu, en trop : " + Quoted(name));
            if (command.Verb == TVerb::Dump && format->Format == TFormat::Text)
                throw EUsage(L"Format impossible pour dump : " + Quoted(name) + L" (json ou csv)");
            command.Format = format->Format;
            formatGiven = true;
        }
        else if (const TValueOption* valued =
                     options ? ValueOptionOf(argument, command.Verb) : nullptr) {
            const std::wstring& value = valueOf(i, valued->Name);
            if (std::find(valuesGiven.begin(), valuesGiven.end(), valued) != valuesGiven.end())
                throw EUsage(L"Une seule valeur est attendue après " + std::wstring(valued->Name) +
                             L", en trop : " + Quoted(value));
            valuesGiven.push_back(valued);
            valued->Set(command, value);
        }
        else if (options && IsOption(argument)) {
            const TSwitch* option = nullptr;
            for (const TSwitch& known : Switches)
                if (SameName(argument, known.Name) &&
                    std::find(known.Verbs.begin(), known.Verbs.end(), command.Verb) !=
                        known.Verbs.end())
                    option = &known;
            if (!option)
                throw EUsage(L"Option inconnue pour " + std::wstring(verb->Name) + L" : " +
                             Quoted(argument));
            command.*option->Field = true;
        }
        else {
            operands.push_back(argument);
        }
    }
    if (command.Verb == TVerb::Diff) {
        if (operands.size() > 2)
            throw EUsage(L"Deux dumps sont attendus, en trop : " + Quoted(operands[2]));
        if (operands.size() < 2)
            throw EUsage(L"Dump manquant : diff attend deux dumps, l'ancien puis le nouveau");
        command.Item = operands[0];
        command.Second = operands[1];
        return command;
    }
    // find names what it looks for before the item.
    const size_t expected = command.Verb == TVerb::Find ? 2 : 1;
    if (operands.size() > expected)
        throw EUsage(L"Un seul élément est attendu, en trop : " + Quoted(operands[expected]));
    if (operands.size() == expected) {
        command.Item = operands.back();
        if (command.Verb == TVerb::Find)
            command.Account = operands.front();
    }
    if (command.Verb == TVerb::Find && command.Account.empty())
        throw EUsage(L"SID ou compte manquant : find attend un SID ou un compte, puis un "
                     L"chemin ou une clé");
    if (command.Item.empty())
        throw EUsage(L"Élément manquant : " + std::wstring(verb->Name) +
                     L" attend un chemin ou une clé");
    if (command.Verb == TVerb::Access && command.Files && !command.Recurse)
        throw EUsage(L"--files ne va qu'avec --recurse");
    if (command.Logon && command.Account.empty())
        throw EUsage(L"--logon ne va qu'avec --account : les groupes du jeton courant sont connus");
    return command;
}

std::wstring UsageText()
{
    std::wstring hives;
    for (const THive& hive : Hives())
        hives += (hives.empty() ? L"" : L", ") + std::wstring(hive.Abbreviation);
    return L"TestFileACLCmd : labels, SACL et DACL des dossiers, fichiers et clés du registre.\r\n"
           L"\r\n"
           L"  TestFileACLCmd scan ÉLÉMENT [--skipped] [--files] [--explicit]\r\n"
           L"      Les dossiers ou clés qui portent un label, ÉLÉMENT et tout ce qui est\r\n"
           L"      dessous, une ligne « élément;compte » chacun, comme « Lister les Labels ».\r\n"
           L"      --skipped : sur la sortie d'erreur, aussi chaque élément qui n'a pu\r\n"
           L"      être examiné, avec ce qui a échoué (open, label, listing ou dacl) et la\r\n"
           L"      raison (« élément<tab>quoi<tab>raison »).\r\n"
           L"      --files : les fichiers aussi. --explicit : seulement les labels posés sur\r\n"
           L"      l'élément même, pas ceux qu'il hérite.\r\n"
           L"  TestFileACLCmd find SID-OU-COMPTE ÉLÉMENT [--skipped] [--files]\r\n"
           L"      Chaque entrée du label, de la DACL ou de la SACL (si elle se lit) qui\r\n"
           L"      nomme ce SID, dans ÉLÉMENT et tout ce qui est dessous : l'élément, puis\r\n"
           L"      les colonnes de show. Un compte est d'abord traduit en SID ; un SID se\r\n"
           L"      cherche tel quel, même s'il ne se traduit plus.\r\n"
           L"  TestFileACLCmd show ÉLÉMENT\r\n"
           L"      Le propriétaire et le groupe, puis une ligne par entrée du label, de la\r\n"
           L"      SACL et de la DACL : partie, compte, masque, indicateurs et entrée décodée,\r\n"
           L"      séparés par des tabulations.\r\n"
           L"  TestFileACLCmd sddl ÉLÉMENT\r\n"
           L"      Le descripteur en SDDL, comme « Copier le descripteur (SDDL) ».\r\n"
           L"  TestFileACLCmd access ÉLÉMENT [--account SID-OU-COMPTE [--logon TYPE]]\r\n"
           L"                 [--level NIVEAU] [--recurse [--files]] [--writable] [--skipped]\r\n"
           L"      Ce que le demandeur peut faire de l'élément : chaque droit accordé,\r\n"
           L"      refusé (par quelle entrée de la DACL, ou par la stratégie du label) ou\r\n"
           L"      indéterminé (pourquoi), et à part ce qu'ajouteraient ses privilèges.\r\n"
           L"      Demandeur : l'utilisateur courant tel que le porte le jeton du programme,\r\n"
           L"      au niveau --level (low, medium, high, system, S-1-16-N ou un nombre ;\r\n"
           L"      par défaut celui du jeton) ; avec --account, ce compte et ses groupes\r\n"
           L"      tels que Windows les donne, au niveau medium par défaut, les groupes\r\n"
           L"      d'ouverture de session indéterminés sauf si --logon TYPE (interactive,\r\n"
           L"      network, batch ou service) dit lequel. Les jetons restreints et\r\n"
           L"      AppContainer ne sont pas modélisés.\r\n"
           L"      --recurse : ÉLÉMENT et tout ce qui est dessous, comme scan ; --files :\r\n"
           L"      les fichiers aussi. --writable : seulement les éléments où un droit\r\n"
           L"      d'écriture est accordé, ou indéterminé (marqué ainsi). --skipped : sur la\r\n"
           L"      sortie d'erreur, aussi chaque partie qui n'a pu être lue.\r\n"
           L"  TestFileACLCmd dump ÉLÉMENT [--files] [--skipped]\r\n"
           L"      Le descripteur entier de chaque dossier (--files : et fichier) ou clé,\r\n"
           L"      ÉLÉMENT et tout ce qui est dessous, un enregistrement par élément (json\r\n"
           L"      par défaut, ou csv), puis un enregistrement de fin : de quoi comparer\r\n"
           L"      avec diff. Les enfants viennent dans l'ordre de leurs noms.\r\n"
           L"  TestFileACLCmd diff ANCIEN NOUVEAU\r\n"
           L"      Ce qui a changé entre deux dumps du même élément (json ou csv, de\r\n"
           L"      n'importe quelle machine) : élément, changement, partie, ancien, nouveau,\r\n"
           L"      entrée, nombre. Les entrées héritées que seule une modification plus haut\r\n"
           L"      a changées sont comptées sous l'élément modifié.\r\n"
           L"  TestFileACLCmd /? | -h | --help\r\n"
           L"      Cette aide.\r\n"
           L"  --format text|json|csv (toute commande ; dump : json ou csv) : text, les\r\n"
           L"      lignes ci-dessus (par défaut) ; json, un objet par ligne (JSON Lines) ;\r\n"
           L"      csv, une ligne d'en-tête puis un enregistrement par ligne. En json et\r\n"
           L"      csv la sortie d'erreur donne aussi des enregistrements : item, what,\r\n"
           L"      message, code.\r\n"
           L"  --output FICHIER (toute commande) : la sortie standard va dans FICHIER, créé\r\n"
           L"      ou remplacé, en UTF-8 avec BOM (sans BOM en json), que PowerShell à\r\n"
           L"      distance lit bien. FICHIER n'est remplacé que si la commande donne son\r\n"
           L"      résultat (code 0, 3 ou 4) ; sinon il reste tel qu'il était.\r\n"
           L"\r\n"
           L"ÉLÉMENT : un dossier ou un fichier (chemin relatif ou long admis), ou une clé :\r\n"
           L"  HKCU\\Software\\X ou HKEY_CURRENT_USER\\Software\\X,\r\n"
           L"  ruches : " +
           hives +
           L" ; un dossier qui porte le nom d'une ruche s'écrit .\\HKCU.\r\n"
           L"  Dans un nom de clé, en entrée comme en sortie, un caractère nul s'écrit `0,\r\n"
           L"  un accent grave ``, un caractère de contrôle (tabulation : `u0009) et une\r\n"
           L"  demi-paire UTF-16 isolée `u suivi de leurs 4 chiffres hexadécimaux (clés\r\n"
           L"  cachées : HKCU\\Software\\`0cachée) ; en sortie text et csv, les noms de\r\n"
           L"  fichiers s'écrivent de même.\r\n"
           L"Les options vont avant ou après l'élément ; « -- » termine les options.\r\n"
           L"Sur une console, scan, find, access --recurse, dump et diff montrent leur\r\n"
           L"avancement sur la sortie d'erreur ; Ctrl+C ou Ctrl+Attn les arrête à l'élément\r\n"
           L"suivant, ce qui est trouvé reste écrit (un dump arrêté le dit dans son\r\n"
           L"enregistrement de fin).\r\n"
           L"\r\n"
           L"Code de sortie : 0 fait ; 1 élément introuvable ou illisible, dossier ou clé\r\n"
           L"de départ impossible à lister ou à ouvrir, groupes du compte de --account\r\n"
           L"impossibles à obtenir, fichier de sortie impossible à écrire, dumps\r\n"
           L"impossibles à comparer ; 2 ligne de commande incorrecte (compte inconnu\r\n"
           L"compris) ; 3 arrêté par Ctrl+C ou Ctrl+Attn ; 4 diff : les dumps diffèrent\r\n"
           L"(le fichier de --output est alors remplacé, comme pour 0).\r\n";
}
