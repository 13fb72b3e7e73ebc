#pragma once
// Where the console program's text goes: UTF-16 to a console, which shows any character the
// font has; UTF-8 without a byte-order mark to a file or a pipe, so that any name survives
// the trip whatever the code page; UTF-8 after a byte-order mark to the file that --output
// names.
#include <windows.h>

#include "common/Owned.h"

#include <functional>
#include <string>
#include <string_view>

// A sink of text. Line writes the text and a line break in one piece, so that lines of two
// sinks sharing one place stay whole.
class TTextOut {
  public:
    virtual ~TTextOut() = default;
    virtual void Write(std::wstring_view text) = 0;
    void Line(std::wstring_view text);
};

// WriteConsoleW takes a bounded amount at a time on older systems.
constexpr size_t ConsoleChunk = 8192;

// Hands text to writeChunk in pieces of at most ConsoleChunk characters, never parting a
// surrogate pair, so that no character is torn between two writes. writeChunk returns how
// many characters of its piece were taken; 0 ends the writing.
void WriteInChunks(std::wstring_view text,
                   const std::function<size_t(std::wstring_view chunk)>& writeChunk);

// A standard handle (output or error), its kind learnt once.
class TStdHandleOut final : public TTextOut {
  public:
    explicit TStdHandleOut(HANDLE handle) noexcept;
    void Write(std::wstring_view text) override;
    bool IsConsole() const noexcept { return console_; }

  private:
    HANDLE handle_;
    bool console_;
};

// The file that the program's output goes to instead of standard output, created or replaced
// when made. Its text is UTF-8 after a byte-order mark: readers that otherwise take the ANSI
// code page (Windows PowerShell 5.1's Get-Content) then read every name right. A write that
// fails ends the writing; Failure tells why.
class TFileOut final : public TTextOut {
  public:
    // Raises EFileAccess with the system's text when the file cannot be created. Without
    // byteOrderMark the text starts at once (JSON Lines, which admit none).
    explicit TFileOut(const std::wstring& path, bool byteOrderMark = true);
    void Write(std::wstring_view text) override;
    DWORD Failure() const noexcept { return failure_; } // 0 while every write went through

  private:
    unique_handle file_;
    DWORD failure_ = 0;
};
