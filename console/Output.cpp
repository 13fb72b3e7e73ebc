#include "console/Output.h"

#include "common/LongPath.h"
#include "common/SysError.h"

#include <algorithm>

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

TFileOut::TFileOut(const std::wstring& path, bool byteOrderMark)
{
    const std::wstring systemPath = SystemPath(path);
    // The system refuses to replace a hidden or system file unless asked with its attributes.
    const DWORD existing = ::GetFileAttributesW(systemPath.c_str());
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY) &&
        (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        attributes = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    const HANDLE file = ::CreateFileW(systemPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        RaiseLastError();
    file_.reset(file);
    if (byteOrderMark && !WriteAll(file_.get(), "\xEF\xBB\xBF"))
        RaiseLastError();
}

void TFileOut::Write(std::wstring_view text)
{
    if (failure_ == 0 && !WriteAll(file_.get(), ToUtf8(text)))
        failure_ = ::GetLastError();
}
