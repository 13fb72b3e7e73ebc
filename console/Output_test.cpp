// The console program's output: UTF-8 without a byte-order mark into pipes and files, UTF-16
// into a console.
#include "console/Output.h"
#include "console/CommandLine.h"
#include "console/ConsoleTestSupport.h"

#include "common/Owned.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using console_test::FileBytes;
using console_test::ReadAll;
using console_test::WriteFileBytes;

// Greek, Han and a character outside the basic plane (a surrogate pair in UTF-16), and their
// UTF-8 bytes.
const wchar_t* const Name = L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u6f22\u5b57 \U0001F600";
const char* const NameUtf8 = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE6\xBC\xA2\xE5\xAD\x97 "
                             "\xF0\x9F\x98\x80";

// A pipe's far end and a file are written to alike: both are not consoles.
TEST(StdHandleOut, PipesAndFilesGetUtf8WithoutAByteOrderMark)
{
    const std::string expected = std::string(NameUtf8) + "\r\n" + NameUtf8 + "\r\n";
    {
        unique_handle readEnd;
        unique_handle writeEnd;
        ASSERT_TRUE(::CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 0));
        TStdHandleOut out(writeEnd.get());
        EXPECT_FALSE(out.IsConsole());
        out.Line(Name);
        out.Write(Name);
        out.Write(L"\r\n");
        writeEnd.reset();
        EXPECT_EQ(ReadAll(readEnd.get()), expected);
    }
    {
        testsupport::ScratchFolder scratch(L"TestFileACLCmd");
        const std::wstring path = scratch.PathOf(L"out.txt");
        {
            unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
            TStdHandleOut out(file.get());
            EXPECT_FALSE(out.IsConsole());
            out.Line(Name);
            out.Line(Name);
        }
        unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(ReadAll(file.get()), expected);
    }
}

// A long text reaches the pipe whole, although the pipe holds less at a time.
TEST(StdHandleOut, LongTextsArriveWhole)
{
    unique_handle readEnd;
    unique_handle writeEnd;
    ASSERT_TRUE(::CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 4096));
    std::wstring text;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        text += Name;
        expected += NameUtf8;
    }
    std::string received;
    std::thread reader([&] { received = ReadAll(readEnd.get()); });
    TStdHandleOut(writeEnd.get()).Write(text);
    writeEnd.reset();
    reader.join();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

// What cannot be written is dropped: the exit status still tells the outcome.
TEST(StdHandleOut, NoHandleOrAClosedPipeDropsTheText)
{
    unique_handle readEnd;
    unique_handle writeEnd;
    ASSERT_TRUE(::CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 0));
    readEnd.reset();
    for (HANDLE handle : {HANDLE(nullptr), INVALID_HANDLE_VALUE, writeEnd.get()}) {
        TStdHandleOut out(handle);
        EXPECT_FALSE(out.IsConsole());
        EXPECT_NO_THROW(out.Line(Name));
    }
}

// The console's own screen, when the test has one: the characters as they were, in UTF-16.
TEST(StdHandleOut, AConsoleGetsTheCharactersThemselves)
{
    unique_hfile screen(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    if (!screen)
        GTEST_SKIP() << "no console here";
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(screen.get(), &info))
        GTEST_SKIP() << "the console's screen cannot be read here";
    TStdHandleOut out(screen.get());
    ASSERT_TRUE(out.IsConsole());
    const std::wstring text = L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u6f22\u5b57";
    out.Write(L"\r");
    CONSOLE_SCREEN_BUFFER_INFO at{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen.get(), &at));
    out.Write(text);
    std::wstring shown(text.size(), L'\0');
    DWORD read = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(
        screen.get(), shown.data(), static_cast<DWORD>(shown.size()), at.dwCursorPosition, &read));
    // A wide character may take two cells; the first characters are enough to tell.
    EXPECT_EQ(shown.substr(0, 5), text.substr(0, 5));
    out.Write(L"\r\n");
}

// The pieces a console gets: none longer than a console takes, none ending inside a pair of
// surrogates (the console would show two broken halves), and all of them the text again.
TEST(ConsoleChunks, NoPieceEndsInsideASurrogatePairAndThePiecesAreTheText)
{
    const std::wstring pair = L"\U0001F600";
    const std::wstring pairs = [&] {
        std::wstring text;
        for (size_t i = 0; i < ConsoleChunk + 10; ++i)
            text += pair;
        return text;
    }();
    const struct {
        const char* Name;
        std::wstring Text;
    } cases[] = {
        {"a line whose first boundary falls inside a pair",
         std::wstring(ConsoleChunk - 1, L'a') + pair + L"b\r\n"},
        {"a pair that ends at the boundary", std::wstring(ConsoleChunk - 2, L'a') + pair + L"b"},
        {"a pair that starts at the boundary", std::wstring(ConsoleChunk, L'a') + pair},
        {"pairs only, every boundary inside one", L"a" + pairs + L"\r\n"},
        {"pairs only, boundaries between them", pairs},
        {"a short line", L"a" + pair + L"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::wstring> chunks;
        WriteInChunks(c.Text, [&](std::wstring_view chunk) {
            chunks.emplace_back(chunk);
            return chunk.size();
        });
        std::wstring joined;
        for (size_t i = 0; i < chunks.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_FALSE(chunks[i].empty());
            EXPECT_LE(chunks[i].size(), ConsoleChunk);
            if (i + 1 < chunks.size()) {
                EXPECT_FALSE(IS_HIGH_SURROGATE(chunks[i].back())) << "a pair parted";
            }
            joined += chunks[i];
        }
        EXPECT_EQ(joined, c.Text);
        EXPECT_GE(chunks.size(), c.Text.size() / ConsoleChunk) << "no piece wasted";
    }
}

// A console that takes part of a piece gets the rest next; one that takes nothing ends it.
TEST(ConsoleChunks, WhatTheConsoleDidNotTakeComesNextAndNothingTakenEnds)
{
    const std::wstring text = std::wstring(ConsoleChunk - 1, L'a') + L"\U0001F600b";
    std::wstring taken;
    WriteInChunks(text, [&](std::wstring_view chunk) {
        const size_t count = std::min<size_t>(chunk.size(), 1000);
        taken += chunk.substr(0, count);
        return count;
    });
    EXPECT_EQ(taken, text);

    int calls = 0;
    WriteInChunks(text, [&](std::wstring_view) {
        ++calls;
        return size_t{0};
    });
    EXPECT_EQ(calls, 1);
}

// What RunIntoFile said, each note with its message.
struct Notes {
    std::vector<std::pair<TOutputNote, std::wstring>> Said;
    TOutputReport Report()
    {
        return [this](TOutputNote note, const std::wstring& message, std::optional<DWORD>) {
            Said.emplace_back(note, message);
        };
    }
};

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The name that a run's text has until it replaces the file.
std::wstring TemporaryOf(const std::wstring& path)
{
    return path + L".TestFileACLCmd-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
}

// The file is replaced only by a run that gave its result, 0, 3 (stopped, what was found
// kept) or 4 (diff: the differences); after 1 or 2 it stays as it was, or none appears, and the
// note says so. The text goes to a temporary file beside it meanwhile, which never outlives the
// run.
TEST(OutputFile, IsReplacedOnlyWhenTheRunGaveItsResult)
{
    const struct {
        int Status;
        bool Replaced;
    } statuses[] = {{StatusDone, true},
                    {StatusFailed, false},
                    {StatusUsage, false},
                    {StatusStopped, true},
                    {StatusDiffer, true}};
    testsupport::ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    const std::string earlier = "earlier result\r\n";
    for (const auto& s : statuses) {
        for (const bool existed : {true, false}) {
            for (const bool mark : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "status " << s.Status << (existed ? ", a file there" : ", no file")
                             << (mark ? ", mark" : ""));
                const std::wstring path = scratch.PathOf(L"sortie " + std::wstring(Name) + L".txt");
                ::DeleteFileW(path.c_str());
                if (existed) {
                    ASSERT_TRUE(WriteFileBytes(path, earlier));
                }
                Notes notes;
                bool ran = false;
                const int status = RunIntoFile(
                    path, mark,
                    [&](TTextOut& out) {
                        ran = true;
                        out.Line(Name);
                        // Meanwhile the text is beside the file, under a name that says whose.
                        EXPECT_TRUE(Exists(TemporaryOf(path)));
                        EXPECT_EQ(FileBytes(path), existed ? earlier : "");
                        return s.Status;
                    },
                    notes.Report());
                EXPECT_TRUE(ran);
                EXPECT_EQ(status, s.Status);
                EXPECT_FALSE(Exists(TemporaryOf(path))) << "the temporary file is gone";
                const std::string written =
                    (mark ? "\xEF\xBB\xBF" : "") + std::string(NameUtf8) + "\r\n";
                if (s.Replaced) {
                    EXPECT_EQ(FileBytes(path), written);
                    EXPECT_TRUE(notes.Said.empty());
                    continue;
                }
                EXPECT_EQ(Exists(path), existed);
                if (existed) {
                    EXPECT_EQ(FileBytes(path), earlier);
                }
                ASSERT_EQ(notes.Said.size(), 1u);
                EXPECT_EQ(notes.Said[0].first, TOutputNote::Unchanged);
                EXPECT_EQ(notes.Said[0].second, L"Le fichier \u00ab " + path + L" \u00bb " +
                                                    (existed ? L"reste tel qu'il \u00e9tait"
                                                             : L"n'est pas cr\u00e9\u00e9"));
            }
        }
    }
}

// A replacement that fails after the run (the file taken by another program meanwhile, or
// made and taken where there was none) gives status 1 and names the temporary file, which
// keeps the text.
TEST(OutputFile, AReplacementThatFailsKeepsTheTextInTheTemporaryFile)
{
    testsupport::ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "a file there, held meanwhile" : "no file, one made and held");
        const std::wstring path = scratch.PathOf(existed ? L"tenu.txt" : L"fait ailleurs.txt");
        if (existed) {
            ASSERT_TRUE(WriteFileBytes(path, "earlier"));
        }
        unique_hfile holder;
        Notes notes;
        const int status = RunIntoFile(
            path, false,
            [&](TTextOut& out) {
                out.Line(L"result");
                holder.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
                return StatusDone;
            },
            notes.Report());
        ASSERT_TRUE(holder) << "the file is held";
        EXPECT_EQ(status, StatusFailed);
        const std::wstring temporary = TemporaryOf(path);
        EXPECT_EQ(FileBytes(temporary), "result\r\n");
        ASSERT_EQ(notes.Said.size(), 1u);
        EXPECT_EQ(notes.Said[0].first, TOutputNote::Failed);
        const std::wstring& message = notes.Said[0].second;
        EXPECT_TRUE(message.starts_with((existed ? L"Impossible de remplacer le fichier \u00ab "
                                                 : L"Impossible de cr\u00e9er le fichier \u00ab ") +
                                        path + L" \u00bb : "))
            << testing::PrintToString(message);
        EXPECT_TRUE(
            message.ends_with(L" ; le r\u00e9sultat reste dans \u00ab " + temporary + L" \u00bb"))
            << testing::PrintToString(message);
        holder.reset();
        EXPECT_EQ(FileBytes(path), existed ? "earlier" : "");
    }
}

// A file there that could not be replaced (a folder, a file open elsewhere without sharing), or
// a folder that is missing, fails before the run.
TEST(OutputFile, AFileThatCannotBeReplacedFailsBeforeTheRun)
{
    testsupport::ScratchFolder scratch(L"TestFileACLCmd");
    ASSERT_TRUE(scratch.Created());
    const std::wstring held = scratch.PathOf(L"tenu.txt");
    ASSERT_TRUE(WriteFileBytes(held, "kept"));
    unique_hfile holder(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    for (const std::wstring& path : {scratch.PathOf(L"absent\\sortie.txt"), scratch.Path(), held}) {
        SCOPED_TRACE(testing::PrintToString(path));
        Notes notes;
        bool ran = false;
        const int status = RunIntoFile(
            path, true,
            [&](TTextOut&) {
                ran = true;
                return StatusDone;
            },
            notes.Report());
        EXPECT_EQ(status, StatusFailed);
        EXPECT_FALSE(ran);
        ASSERT_EQ(notes.Said.size(), 1u);
        EXPECT_EQ(notes.Said[0].first, TOutputNote::Failed);
        EXPECT_TRUE(notes.Said[0].second.starts_with(
            L"Impossible d'\u00e9crire le fichier \u00ab " + path + L" \u00bb : "));
        EXPECT_FALSE(Exists(TemporaryOf(path)));
    }
    holder.reset();
    EXPECT_EQ(FileBytes(held), "kept");
}

} // namespace
