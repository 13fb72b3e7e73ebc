#pragma once
// What every layer of the program shares: the exception classes that carry a message and
// the system's error code, the system's message text for an error code, the raise of a
// failed Win32 call, and the one UTF-8/UTF-16 converter. Needs nothing but Win32.
#include <windows.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

// General exception class carrying a message and, where the failure has one, the system's
// error code; the window catches this class.
class Exception : public std::exception {
  public:
    explicit Exception(std::wstring message, DWORD code = 0);
    const std::wstring& Message() const;
    const char* what() const noexcept override;
    // The system's error code of the failure; 0 when it has none.
    DWORD Code() const noexcept { return code_; }
    // A failure of this general class whose message is the system's text for code.
    static Exception OfSystemError(DWORD code) noexcept { return Exception(code); }

  protected:
    // The system's text for code, made when the message is first read: a scan drops
    // thousands of failures whose text nobody reads.
    explicit Exception(DWORD code) noexcept;

  private:
    mutable std::wstring message_;
    mutable std::string utf8_;
    DWORD code_ = 0;
    mutable bool pending_ = false;
    mutable bool utf8Made_ = false;
};

// A failed Win32 call, or an entry that cannot be decoded.
class EFileAccess : public Exception {
  public:
    explicit EFileAccess(std::wstring message, DWORD code = 0) : Exception(std::move(message), code)
    {
    }
    // The system's text for code is the message.
    explicit EFileAccess(DWORD code) noexcept : Exception(code) {}
};

// The system's message for an error code, without trailing blanks, line breaks and full
// stops; "Erreur <code>" when the system has no message for it.
std::wstring SystemErrorText(DWORD code);

// A message as the system gives it made one the program shows: without the blanks, line
// breaks and full stops that end it.
std::wstring TrimmedMessage(std::wstring text);

// Raises EFileAccess with the system's text for the thread's last error when ok is false.
void CheckWin32(BOOL ok);

// Raises EFileAccess with the system's text for the thread's last error.
[[noreturn]] void RaiseLastError();

// Text between the program (UTF-16) and the places that want UTF-8 (what() of exceptions,
// Unix-side names in tests).
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
