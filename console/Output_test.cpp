// The console program's output: UTF-8 without a byte-order mark into pipes and files, UTF-16
// into a console.
#include "console/Output.h"
#include "console/ConsoleTestSupport.h"

#include "common/Owned.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using console_test::ReadAll;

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
            unique_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
            TStdHandleOut out(file.get());
            EXPECT_FALSE(out.IsConsole());
            out.Line(Name);
            out.Line(Name);
        }
        unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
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
    unique_handle screen(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
    if (screen.get() == INVALID_HANDLE_VALUE) {
        screen.release();
        GTEST_SKIP() << "no console here";
    }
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

} // namespace
