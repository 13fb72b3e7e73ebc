#pragma once
// Where the console program's text goes: UTF-16 to a console, which shows any character the
// font has; UTF-8 without a byte-order mark to a file or a pipe, so that any name survives
// the trip whatever the code page; UTF-8 after a byte-order mark to the file that --output
// names, which a run replaces only when it gives its result.
#include <windows.h>

#include "common/Owned.h"

#include <functional>
#include <optional>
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

// The file that --output names, written so that a run that gives no result leaves it as it
// was: the text goes to a temporary file beside it, named after it
// ("<file>.TestFileACLCmd-<process id>.tmp", which a killed run leaves behind), and takes the
// file's place only on Replace. The text is UTF-8 after a byte-order mark: readers that
// otherwise take the ANSI code page (Windows PowerShell 5.1's Get-Content) then read every
// name right. A write that fails ends the writing; Failure tells why.
class TOutputFile final : public TTextOut {
  public:
    // Raises EFileAccess with the system's text when the file is there but could not be
    // replaced (a folder, a read-only file, a file open elsewhere without sharing) or the
    // temporary file cannot be made (a missing folder): such a failure costs no run. Without
    // byteOrderMark the text starts at once (JSON Lines, which admit none).
    explicit TOutputFile(const std::wstring& path, bool byteOrderMark = true);
    // Removes the temporary file, unless it took the file's place or a failed Replace kept it.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    void Write(std::wstring_view text) override;
    DWORD Failure() const noexcept { return failure_; } // 0 while every write went through
    bool Existed() const noexcept { return existed_; }  // a file was there when made
    const std::wstring& TemporaryPath() const noexcept { return temporary_; }

    // Puts the temporary file in the file's place: over a file that is there by ReplaceFileW,
    // which keeps that file's DACL, else by a rename. The file keeps its hidden and system
    // attributes, which the temporary file was given. Raises EFileAccess with the system's
    // text when it fails; the temporary file then stays, holding the text.
    void Replace();

  private:
    std::wstring path_;
    std::wstring temporary_;
    unique_hfile file_;
    bool existed_ = false;
    bool keep_ = false;
    DWORD failure_ = 0;
};

// Text held back until the run that writes it knows that it gives a result, so that a run
// refused part way writes nothing: in memory, and past a few MiB in a temporary file of its own
// that the system removes when it is closed.
class TSpooledOut final : public TTextOut {
  public:
    TSpooledOut() = default;
    TSpooledOut(const TSpooledOut&) = delete;
    TSpooledOut& operator=(const TSpooledOut&) = delete;

    // Raises EFileAccess when the temporary file cannot be made or written.
    void Write(std::wstring_view text) override;
    // Hands all the text held to out, in pieces that end at a line's end; raises EFileAccess
    // when the temporary file cannot be read back.
    void Release(TTextOut& out);

  private:
    void Spill();

    std::wstring held_;
    unique_hfile file_;
};

// What RunIntoFile says about the file: that it could not be written or replaced, or that a
// run that gave no result left it as it was.
enum class TOutputNote { Failed, Unchanged };
using TOutputReport =
    std::function<void(TOutputNote note, const std::wstring& message, std::optional<DWORD> code)>;

// Runs run with its output going to the file that path names (a TOutputFile). The file is
// replaced only when the run gave its result, status 0, 3 (stopped: what was found is kept)
// or 4 (diff: the differences); on any other status it stays as it was, or is not made, and report
// says so. A file that cannot be written or replaced is reported and gives status 1; a replacement
// that fails names the temporary file, which is kept. The result is the status.
int RunIntoFile(const std::wstring& path, bool byteOrderMark,
                const std::function<int(TTextOut& out)>& run, const TOutputReport& report);
