#include "console/Output.h"

#include "common/LongPath.h"
#include "common/SysError.h"
#include "console/CommandLine.h"

#include <algorithm>
#include <vector>

namespace {

// Writes all of bytes; false, the thread's last error telling why, when the handle takes no more.
bool WriteAll(HANDLE handle, std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return false;
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

void WriteInChunks(std::wstring_view text,
                   const std::function<size_t(std::wstring_view chunk)>& writeChunk)
{
    while (!text.empty()) {
        size_t count = std::min(text.size(), ConsoleChunk);
        // A pair of surrogates stays in one piece.
        if (count < text.size() && count > 1 && IS_HIGH_SURROGATE(text[count - 1]))
            --count;
        const size_t written = writeChunk(text.substr(0, count));
        if (written == 0)
            return;
        text.remove_prefix(std::min(written, text.size()));
    }
}

void TTextOut::Line(std::wstring_view text)
{
    std::wstring line;
    line.reserve(text.size() + 2);
    line.append(text).append(L"\r\n");
    Write(line);
}

TStdHandleOut::TStdHandleOut(HANDLE handle) noexcept : handle_(handle)
{
    DWORD mode = 0;
    console_ = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
               ::GetConsoleMode(handle, &mode) != FALSE;
}

void TStdHandleOut::Write(std::wstring_view text)
{
    // Output that cannot be written (a closed pipe, no handle at all) is dropped: the exit
    // status still tells the outcome.
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE)
        return;
    if (console_) {
        WriteInChunks(text, [this](std::wstring_view chunk) -> size_t {
            DWORD written = 0;
            if (!::WriteConsoleW(handle_, chunk.data(), static_cast<DWORD>(chunk.size()), &written,
                                 nullptr))
                return 0;
            return written;
        });
        return;
    }
    WriteAll(handle_, ToUtf8(text));
}

namespace {

// Where the text goes until it replaces the file: beside it, so that the replacement is a
// rename on one volume, under a name that says whose it is.
std::wstring TemporaryPathOf(const std::wstring& path)
{
    return path + L".TestFileACLCmd-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
}

} // namespace

TOutputFile::TOutputFile(const std::wstring& path, bool byteOrderMark)
    : path_(path), temporary_(TemporaryPathOf(path))
{
    const std::wstring systemPath = SystemPath(path_);
    const DWORD existing = ::GetFileAttributesW(systemPath.c_str());
    existed_ = existing != INVALID_FILE_ATTRIBUTES;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (existed_) {
        // Opened as the replacement will need it (written and deleted, shared with everyone),
        // so that a folder, a read-only file or a file held open without sharing fails now,
        // before the run, and not after it.
        const unique_hfile probe(
            ::CreateFileW(systemPath.c_str(), GENERIC_WRITE | DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe)
            RaiseLastError();
        // The file stays hidden or system: the temporary file that takes its place is made so.
        if (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            attributes = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    }
    file_.reset(::CreateFileW(SystemPath(temporary_).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, attributes, nullptr));
    if (!file_)
        RaiseLastError();
    if (byteOrderMark && !WriteAll(file_.get(), "\xEF\xBB\xBF"))
        failure_ = ::GetLastError();
}

TOutputFile::~TOutputFile()
{
    file_.reset();
    if (!keep_)
        ::DeleteFileW(SystemPath(temporary_).c_str());
}

void TOutputFile::Write(std::wstring_view text)
{
    if (failure_ == 0 && !WriteAll(file_.get(), ToUtf8(text)))
        failure_ = ::GetLastError();
}

void TOutputFile::Replace()
{
    // Both functions need the temporary file closed.
    file_.reset();
    const std::wstring systemPath = SystemPath(path_);
    const std::wstring systemTemporary = SystemPath(temporary_);
    const bool replaced = ::GetFileAttributesW(systemPath.c_str()) != INVALID_FILE_ATTRIBUTES
                              ? ::ReplaceFileW(systemPath.c_str(), systemTemporary.c_str(), nullptr,
                                               0, nullptr, nullptr) != FALSE
                              : ::MoveFileExW(systemTemporary.c_str(), systemPath.c_str(),
                                              MOVEFILE_WRITE_THROUGH) != FALSE;
    // Either it is the file now, or it holds the only copy of the text.
    keep_ = true;
    if (!replaced)
        RaiseLastError();
}

namespace {

// What the spool holds in memory before it goes to its file, in characters.
constexpr size_t SpoolHeld = size_t{1} << 21;

} // namespace

void TSpooledOut::Write(std::wstring_view text)
{
    held_.append(text);
    if (held_.size() >= SpoolHeld)
        Spill();
}

void TSpooledOut::Spill()
{
    if (!file_) {
        wchar_t folder[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
        if (length == 0 || length > MAX_PATH)
            RaiseLastError();
        const std::wstring path = std::wstring(folder, length) + L"TestFileACLCmd-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L".spool";
        file_.reset(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!file_)
            RaiseLastError();
    }
    // The characters as they are: they come back as they went.
    if (!WriteAll(file_.get(), std::string_view(reinterpret_cast<const char*>(held_.data()),
                                                held_.size() * sizeof(wchar_t))))
        RaiseLastError();
    held_.clear();
}

void TSpooledOut::Release(TTextOut& out)
{
    if (file_) {
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN))
            RaiseLastError();
        std::wstring piece;
        std::vector<wchar_t> chunk(SpoolHeld);
        for (;;) {
            DWORD read = 0;
            if (!::ReadFile(file_.get(), chunk.data(),
                            static_cast<DWORD>(chunk.size() * sizeof(wchar_t)), &read, nullptr))
                RaiseLastError();
            if (read == 0)
                break;
            piece.append(chunk.data(), read / sizeof(wchar_t));
            // Whole lines only, so that no line is parted from its end or a character from its
            // pair.
            const size_t end = piece.rfind(L"\r\n");
            if (end == std::wstring::npos)
                continue;
            out.Write(std::wstring_view(piece).substr(0, end + 2));
            piece.erase(0, end + 2);
        }
        held_.insert(0, piece);
        file_.reset();
    }
    out.Write(held_);
    held_.clear();
}

int RunIntoFile(const std::wstring& path, bool byteOrderMark,
                const std::function<int(TTextOut& out)>& run, const TOutputReport& report)
{
    const auto codeOf = [](const EFileAccess& e) {
        return e.Code() != 0 ? std::optional<DWORD>(e.Code()) : std::nullopt;
    };
    std::optional<TOutputFile> file;
    try {
        file.emplace(path, byteOrderMark);
    }
    catch (const EFileAccess& e) {
        report(TOutputNote::Failed,
               L"Impossible d'\u00e9crire le fichier " + Quoted(path) + L" : " + e.Message(),
               codeOf(e));
        return StatusFailed;
    }
    const int status = run(*file);
    const std::wstring unchanged =
        file->Existed() ? L"reste tel qu'il \u00e9tait" : L"n'est pas cr\u00e9\u00e9";
    if (file->Failure() != 0) {
        report(TOutputNote::Failed,
               L"Impossible d'\u00e9crire le fichier " + Quoted(path) + L" : " +
                   SystemErrorText(file->Failure()) + L" ; il " + unchanged,
               file->Failure());
        return StatusFailed;
    }
    if (status != StatusDone && status != StatusStopped && status != StatusDiffer) {
        report(TOutputNote::Unchanged, L"Le fichier " + Quoted(path) + L" " + unchanged,
               std::nullopt);
        return status;
    }
    try {
        file->Replace();
    }
    catch (const EFileAccess& e) {
        report(TOutputNote::Failed,
               (file->Existed() ? L"Impossible de remplacer le fichier "
                                : L"Impossible de cr\u00e9er le fichier ") +
                   Quoted(path) + L" : " + e.Message() + L" ; le r\u00e9sultat reste dans " +
                   Quoted(file->TemporaryPath()),
               codeOf(e));
        return StatusFailed;
    }
    return status;
}
