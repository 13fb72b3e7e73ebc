#include "console/Output.h"

#include "common/SysError.h"

#include <algorithm>

namespace {

// WriteConsoleW takes a bounded amount at a time on older systems.
constexpr size_t ConsoleChunk = 8192;

bool IsHighSurrogate(wchar_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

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
        while (!text.empty()) {
            size_t count = std::min(text.size(), ConsoleChunk);
            // A pair of surrogates stays in one piece.
            if (count < text.size() && count > 1 && IsHighSurrogate(text[count - 1]))
                --count;
            DWORD written = 0;
            if (!::WriteConsoleW(handle_, text.data(), static_cast<DWORD>(count), &written,
                                 nullptr) ||
                written == 0)
                return;
            text.remove_prefix(std::min<size_t>(written, text.size()));
        }
        return;
    }
    const std::string bytes = ToUtf8(text);
    std::string_view left = bytes;
    while (!left.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle_, left.data(), static_cast<DWORD>(left.size()), &written,
                         nullptr) ||
            written == 0)
            return;
        left.remove_prefix(written);
    }
}
