#include "console/Run.h"

#include "common/LongPath.h"
#include "common/Names.h"
#include "files/StoredPath.h"
#include "files/UFiles.h"

#include <sddl.h>

#include <algorithm>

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

using TProblem = TProblems::TProblem;

constexpr TFieldOf<TProblem> ProblemFields[] = {
    {L"item", [](const TProblem& p) { return p.Item ? TValue(TName{*p.Item}) : TValue(); },
     [](const TProblem& p) { return p.Skip ? std::optional(WrittenName(*p.Item)) : std::nullopt; }},
    {L"what", [](const TProblem& p) { return TValue(std::wstring(p.What)); },
     [](const TProblem& p) { return p.Skip ? std::optional(std::wstring(p.What)) : std::nullopt; }},
    {L"message", [](const TProblem& p) { return TValue(p.Message); },
     [](const TProblem& p) { return std::optional(p.Message); }},
    {L"code",
     [](const TProblem& p) {
         return p.Code ? TValue(static_cast<unsigned long long>(*p.Code)) : TValue();
     }},
};
constexpr TRecordKind<TProblem> ProblemRecords{ProblemFields, L"\t"};

// The end of a run: the summary where one is due, with note after it, and the status.
int RunEnd(int status, const TRunEvents& events, TRunWatch* watch, TProblems& problems,
           const std::wstring& note)
{
    const bool stopped = events.Stopped();
    if (watch)
        if (const std::optional<std::wstring> summary = watch->Finish(stopped))
            problems.Message(stopped ? L"stopped" : L"summary", *summary + note);
    if (status == StatusDone && stopped)
        return StatusStopped;
    return status;
}

// A walk of the folder at item and everything below it through a scan; a start that cannot
// be listed fails.
int WalkFolder(const std::wstring& path, TItemWalk& scan, TRunEvents& events, TProblems& problems,
               bool sorted)
{
    std::optional<DWORD> startError;
    TFiles walker(true);
    walker.Sorted = sorted;
    walker.OnEntry = [&](TFiles&, const std::wstring& entry, bool isFile, bool&, bool& abortWalk) {
        scan.FolderEntry(entry, isFile, abortWalk);
    };
    walker.OnUnlisted = [&](TFiles&, const std::wstring& folder, DWORD error) {
        if (folder == path)
            startError = error;
        else
            events.Skipped({TItemKind::Folder, folder}, TSkipWhat::Listing, EFileAccess(error));
    };
    walker.Walk(FolderScanMask(path), true, 0);
    if (startError) {
        problems.Message(L"error",
                         L"Impossible de lister le dossier " + Quoted(path) + L" : " +
                             SystemErrorText(*startError),
                         path, *startError);
        return StatusFailed;
    }
    return StatusDone;
}

// The folder as the scan's lines spell it.
std::wstring ScanStart(const std::wstring& item)
{
    return StoredSpelling(FullItemPath(item));
}

} // namespace

// The system's error code of a failure, where it has one.
std::optional<DWORD> CodeOf(const Exception& e)
{
    if (e.Code() != 0)
        return e.Code();
    return std::nullopt;
}

std::wstring KeyName(HKEY hive, std::wstring path)
{
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    return HiveAbbreviation(hive) + path;
}

std::wstring ItemName(const TWalkItem& item)
{
    return item.Kind == TItemKind::Key ? KeyName(item.Hive, item.Path)
                                       : SingleSeparators(item.Path);
}

TProblems::TProblems(TFormat format, TTextOut& err, const std::optional<std::wstring>& notice)
    : records_(ProblemRecords, format, err)
{
    if (notice)
        Message(L"notice", *notice);
}

void TProblems::Message(const wchar_t* what, const std::wstring& message,
                        const std::optional<std::wstring>& item, std::optional<DWORD> code)
{
    records_.Write({item ? &*item : nullptr, what, message, code, false});
}

void TProblems::Skipped(const std::wstring& item, TSkipWhat what, const Exception& reason)
{
    const std::wstring message = reason.Message();
    records_.Write({&item, SkipWhatName(what), message, CodeOf(reason), true});
}

// The item's absolute path, spelled as a scan spells it, when something is there; otherwise
// its message.
std::optional<std::wstring> ExistingPath(const std::wstring& item, TProblems& problems)
{
    std::wstring path = FullItemPath(item);
    if (::GetFileAttributesW(SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        problems.Message(
            L"error", L"Impossible d'atteindre " + Quoted(path) + L" : " + SystemErrorText(error),
            path, error);
        return std::nullopt;
    }
    return StoredSpelling(path);
}

// Opens the key as the registry object's current key, for use; otherwise its message.
HKEY OpenKeyItem(const TKeyItem& key, TRegistryExt& registry, TProblems& problems, TKeyUse use)
{
    try {
        return OpenKeyBelow(registry, key.Hive, key.Path, use);
    }
    catch (const Exception& e) {
        const std::optional<DWORD> code = CodeOf(e);
        problems.Message(L"error",
                         std::wstring(KeyOpenFailureText) + L" " +
                             Quoted(KeyFullName(key.Hive, key.Path)) +
                             (code ? L" : " + SystemErrorText(*code) : std::wstring()),
                         KeyName(key.Hive, key.Path), code);
        return nullptr;
    }
}

TSkipWhat SkipWhatOf(SECURITY_INFORMATION parts) noexcept
{
    if (parts & DACL_SECURITY_INFORMATION)
        return TSkipWhat::Dacl;
    if (parts & SACL_SECURITY_INFORMATION)
        return TSkipWhat::Sacl;
    if (parts & LABEL_SECURITY_INFORMATION)
        return TSkipWhat::Label;
    return TSkipWhat::Owner;
}

TRunEvents::TRunEvents(TFoundOut found, TProblems& problems, bool reportSkipped,
                       TRunWatch* watch) noexcept
    : found_(std::move(found)), problems_(problems), reportSkipped_(reportSkipped), watch_(watch)
{
}

bool TRunEvents::Examine(const TWalkItem& item)
{
    if (watch_ && watch_->StopRequested()) {
        stopped_ = true;
        return false;
    }
    if (follower_)
        follower_->Reached(item);
    if (watch_)
        watch_->Examined(item);
    return true;
}

void TRunEvents::Found(const TLabelFound& found)
{
    if (watch_)
        watch_->Found();
    if (found_)
        found_(ItemName(found.Item), found);
}

void TRunEvents::Skipped(const TWalkItem& item, TSkipWhat what, const Exception& reason)
{
    if (follower_)
        follower_->Failed(item, what, reason);
    if (what == TSkipWhat::Listing && start_ && item.Kind == start_->Kind &&
        item.Hive == start_->Hive && item.Path == start_->Path) {
        startUnlisted_ = CodeOf(reason).value_or(0);
        return;
    }
    if (watch_)
        watch_->Skipped();
    if (reportSkipped_)
        problems_.Skipped(ItemName(item), what, reason);
}

int Walk(const TCommand& command, TCommandReaders& readers, TRunEvents::TFoundOut found,
         TProblems& problems, const TCheckMaker& makeCheck, const std::wstring& note, bool sorted)
{
    if (std::optional<TKeyItem> key = KeyOfName(command.Item)) {
        key->Path = StoredKeyPath(readers.Registry, key->Hive, key->Path);
        TRunEvents events(found, problems, command.ReportSkipped, readers.Watch);
        const std::unique_ptr<TItemCheck> check = makeCheck(events);
        // Opened here, as the check will read it, so that a start that does not open fails the
        // run; the walk reads it through this open.
        if (!OpenKeyItem(*key, readers.Registry, problems, check->KeyUse()))
            return StatusFailed;
        std::wstring start = key->Path;
        if (start.empty() || start.back() != L'\\')
            start += L'\\';
        events.SetStart({TItemKind::Key, start, key->Hive});
        TItemWalk(nullptr, &readers.Keys, &readers.Registry, *check, events, false, sorted)
            .Keys(key->Hive, key->Path, true);
        int status = StatusDone;
        if (const std::optional<DWORD> unlisted = events.StartUnlisted()) {
            problems.Message(
                L"error",
                L"Impossible de lister la cl\u00e9 " + Quoted(KeyFullName(key->Hive, start)) +
                    L" : " +
                    (*unlisted ? SystemErrorText(*unlisted) : std::wstring(DescriptorOnlyKeyText)),
                KeyName(key->Hive, start), *unlisted ? unlisted : std::optional<DWORD>());
            status = StatusFailed;
        }
        return RunEnd(status, events, readers.Watch, problems, note);
    }
    const std::wstring path = ScanStart(command.Item);
    TRunEvents events(found, problems, command.ReportSkipped, readers.Watch);
    const std::unique_ptr<TItemCheck> check = makeCheck(events);
    TItemWalk scan(&readers.Files, nullptr, nullptr, *check, events, command.Files);
    return RunEnd(WalkFolder(path, scan, events, problems, sorted), events, readers.Watch, problems,
                  note);
}

std::vector<BYTE> GivenSid(const std::wstring& given, TAccount& lookup)
{
    if (given.size() > 2 && (given[0] == L'S' || given[0] == L's') && given[1] == L'-') {
        PSID sid = nullptr;
        if (!::ConvertStringSidToSidW(given.c_str(), &sid))
            throw EUsage(L"SID incorrect : " + Quoted(given) + L" : " +
                         SystemErrorText(::GetLastError()));
        const unique_hlocal owner(sid);
        const auto* bytes = static_cast<const BYTE*>(sid);
        return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
    }
    try {
        return lookup.SidOfName(given);
    }
    catch (const Exception& e) {
        throw EUsage(L"Compte inconnu : " + Quoted(given) + L" : " + e.Message());
    }
}
