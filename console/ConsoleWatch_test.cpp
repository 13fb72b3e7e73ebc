// The program's watch: text written beside the progress line takes its place, and the summary
// comes on a console, or on a redirected standard error only for a stopped run.
#include "console/ConsoleWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class TScreen final : public TProgressConsole {
  public:
    explicit TScreen(std::vector<std::wstring>& writes) : writes_(writes) {}
    int Width() override { return 60; }
    void Write(std::wstring_view text) override { writes_.emplace_back(text); }

  private:
    std::vector<std::wstring>& writes_;
};

// Text that lands on the same screen.
class TScreenSink final : public TTextOut {
  public:
    explicit TScreenSink(std::vector<std::wstring>& writes) : writes_(writes) {}
    void Write(std::wstring_view text) override { writes_.emplace_back(text); }

  private:
    std::vector<std::wstring>& writes_;
};

TEST(ConsoleWatch, TextBesideTheLineErasesItFirstAndTheSummaryFollowsTheRun)
{
    std::vector<std::wstring> screen;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    TConsoleWatch watch(std::make_unique<TScreen>(screen), [&] { return now; });
    TScreenSink sink(screen);
    TBesideProgress beside(sink, watch);
    watch.Examined({TItemKind::Folder, L"C:\\a"});
    now += 300ms;
    watch.Examined({TItemKind::Folder, L"C:\\b"});
    ASSERT_EQ(screen.size(), 1u) << "one line drawn";
    ASSERT_TRUE(screen[0].starts_with(L"\r"));
    const size_t drawn = screen[0].size() - 1;
    beside.Line(L"C:\\b;S-1-16-4096");
    ASSERT_EQ(screen.size(), 3u);
    EXPECT_EQ(screen[1], L"\r" + std::wstring(drawn, L' ') + L"\r");
    EXPECT_EQ(screen[2], L"C:\\b;S-1-16-4096\r\n");
    // Nothing left to erase: the next text goes as it is.
    beside.Line(L"x");
    EXPECT_EQ(screen.size(), 4u);
    const std::optional<std::wstring> summary = watch.Finish(false);
    ASSERT_TRUE(summary);
    EXPECT_NE(summary->find(L"Examinés : 2"), std::wstring::npos)
        << testing::PrintToString(*summary);
}

TEST(ConsoleWatch, ARedirectedRunGetsASummaryOnlyWhenStopped)
{
    TConsoleWatch finished(nullptr);
    finished.Examined({TItemKind::Folder, L"C:\\a"});
    EXPECT_FALSE(finished.Finish(false));
    TConsoleWatch stopped(nullptr);
    const std::optional<std::wstring> summary = stopped.Finish(true);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->starts_with(L"Interrompu")) << testing::PrintToString(*summary);
}

} // namespace
