#include "common/SysError.h"

#include "common/Owned.h"

Exception::Exception(std::wstring message, DWORD code) : message_(std::move(message)), code_(code)
{
}

Exception::Exception(DWORD code) noexcept : code_(code), pending_(true) {}

const std::wstring& Exception::Message() const
{
    if (pending_) {
        message_ = SystemErrorText(code_);
        pending_ = false;
    }
    return message_;
}

const char* Exception::what() const noexcept
{
    try {
        if (!utf8Made_) {
            utf8_ = ToUtf8(Message());
            utf8Made_ = true;
        }
    }
    catch (...) {
        // No memory for the text: what() must not fail, the message stays readable.
    }
    return utf8_.c_str();
}

void RaiseLastError()
{
    throw EFileAccess(GetLastError());
}

void CheckWin32(BOOL ok)
{
    if (!ok)
        RaiseLastError();
}

std::wstring SystemErrorText(DWORD code)
{
    // The system allocates the text so that long messages come back whole.
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const unique_hlocal owner(reinterpret_cast<HLOCAL>(buffer));

    std::wstring text;
    if (length != 0 && buffer != nullptr)
        text = TrimmedMessage(std::wstring(buffer, length));
    if (text.empty())
        return L"Erreur " + std::to_wstring(code);
    return text;
}

std::wstring TrimmedMessage(std::wstring text)
{
    while (!text.empty() && (text.back() <= L' ' || text.back() == L'.'))
        text.pop_back();
    return text;
}

std::string ToUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring FromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring result(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
    return result;
}
