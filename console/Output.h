#pragma once
// Where the console program's text goes: UTF-16 to a console, which shows any character the
// font has; UTF-8 without a byte-order mark to a file or a pipe, so that any name survives
// the trip whatever the code page.
#include <windows.h>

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
