// The console program's output: UTF-8 without a byte-order mark into pipes and files, UTF-16
// into a console.
#include "console/Output.h"
#include "console/ConsoleTestSupport.h"

#include "common/Owned.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

} // namespace
