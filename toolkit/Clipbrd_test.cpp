// The clipboard's text.
#include "toolkit/Clipbrd.h"

#include "toolkit/Handles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A hidden window of its own that owns what a test copies.
class Clipboard : public testing::Test {
  protected:
    void SetUp() override
    {
        owner_.reset(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                       ::GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(owner_) << ::GetLastError();
    }
    HWND Owner() const noexcept { return owner_.get(); }

  private:
    unique_hwnd owner_;
};

TEST_F(Clipboard, TextComesBackAsItWasPut)
{
    const std::wstring cases[] = {
        L"",
        L"SYSTEM\t001F01FF\t00000013",
        L"a\r\nb\r\n",
        L"HKCU\\Software\\Cl\u00e9\\",
        std::wstring(100000, L'x'),
    };
    for (const std::wstring& text : cases) {
        SetClipboardText(Owner(), text);
        EXPECT_EQ(ClipboardText(), text) << text.size() << " characters";
    }
}

// Windows refuses the data of a clipboard that was emptied with no window owning it.
TEST_F(Clipboard, TheCopyingWindowOwnsTheClipboard)
{
    SetClipboardText(Owner(), L"owned");
    EXPECT_EQ(::GetClipboardOwner(), Owner());
    EXPECT_EQ(ClipboardText(), L"owned");
}

} // namespace
