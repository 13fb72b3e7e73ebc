#include "console/Verbs.h"

#include "common/LongPath.h"
#include "files/UFiles.h"
#include "security/AceText.h"
#include "security/EntryParts.h"
#include "security/Sddl.h"
#include "scan/LabelScan.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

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
    void Skipped(const std::wstring& item, TSkipWhat what, const Exception& reason) override
    {
        if (reportSkipped_)
            err_.Line(item + L"\t" + SkipWhatName(what) + L"\t" + reason.Message());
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
            events.Skipped(folder, TSkipWhat::Listing, EFileAccess(error));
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
    key.Path = StoredKeyPath(readers.Registry, key.Hive, key.Path);
    if (!OpenKeyItem(key, readers.Registry, err))
        return StatusFailed;
    TScanOut events(out, err, reportSkipped);
    TAccountNames names(readers.Lookup);
    TLabelScan(nullptr, &readers.Keys, &readers.Registry, names, events).Keys(key.Hive, key.Path);
    return StatusDone;
}

// An entry as one row: part, account, mask, flags and the decoded entry on one line.
std::wstring EntryRow(const TEntryPart& part, TACESpec& entry, TObjectClass objectClass,
                      TAccount& lookup)
{
    const TEntryCells cells = EntryCells(entry, objectClass, lookup, TEntryText::Line);
    return std::wstring(part.Caption) + L"\t" + cells.Account + L"\t" + cells.Mask + L"\t" +
           cells.Flags + L"\t" + cells.Text;
}

// Each part read on its own, so that a refused part loses none of the others.
int ShowParts(TACLSpec& reader, const std::function<void()>& load, TObjectClass objectClass,
              TAccount& lookup, TTextOut& out, TTextOut& err)
{
    int read = 0;
    for (const TEntryPart& part : EntryParts) {
        try {
            SetSecurityInfo(reader, part.Value);
            load();
            ++read;
            for (int i = 0; i < reader.Count(); ++i)
                out.Line(EntryRow(part, reader.GetEntry(i), objectClass, lookup));
        }
        catch (const Exception& e) {
            err.Line(L"Impossible de lire " + std::wstring(part.WithArticle) + L" : " +
                     e.Message());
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
        err.Line(L"Impossible d'écrire le fichier " + Quoted(command.OutputFile) + L" : " + reason);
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
