// The clipboard's text.
#include "toolkit/Clipbrd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Clipboard, TextComesBackAsItWasPut)
{
    const std::wstring cases[] = {
        L"",
        L"SYSTEM\t001F01FF\t00000013",
        L"a\r\nb\r\n",
        L"HKCU\\Software\\Cl\u00e9\\",
        std::wstring(100000, L'x'),
    };
    for (const std::wstring& text : cases) {
        SetClipboardText(text);
        EXPECT_EQ(ClipboardText(), text) << text.size() << " characters";
    }
}

} // namespace
