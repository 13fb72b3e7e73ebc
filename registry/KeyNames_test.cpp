// The one way key names are written for people and read back from what they type.
#include "registry/KeyNames.h"

#include "common/SysError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(KeyNames, EveryNameIsShownSoThatItReadsBackAsItself)
{
    const struct {
        const char* Case;
        std::wstring Name;
        std::wstring Shown;
    } cases[] = {
        {"plain", L"Software", L"Software"},
        {"empty", L"", L""},
        {"NUL first", L"\0hidden"s, L"`0hidden"},
        {"NUL inside", L"a\0b"s, L"a`0b"},
        {"NUL alone", L"\0"s, L"`0"},
        {"two NULs", L"\0\0"s, L"`0`0"},
        {"a real backtick and zero", L"a`0b", L"a``0b"},
        {"a backtick before a NUL", L"`\0"s, L"```0"},
        {"lone backtick", L"`", L"``"},
        {"two backticks", L"``", L"````"},
        {"a path keeps its separators", L"\\A\\b\0c\\`\\"s, L"\\A\\b`0c\\``\\"},
        {"outside the code page", L"\u0394\u4e2d\0\u00e9"s, L"\u0394\u4e2d`0\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(ShownKeyName(c.Name), c.Shown);
        EXPECT_EQ(KeyNameOfShown(c.Shown), c.Name);
    }
    // A name written "`0" and a name that holds a NUL never show alike.
    EXPECT_NE(ShownKeyName(L"a`0b"), ShownKeyName(L"a\0b"s));
}

// Written for UTF-8, a lone surrogate takes the notation's form; a pair stays the character it
// makes; each reads back as itself.
TEST(KeyNames, WrittenNamesCarryLoneSurrogatesAndReadBackAsThemselves)
{
    const struct {
        const char* Case;
        std::wstring Name;
        std::wstring Written;
    } cases[] = {
        {"plain and NUL as shown", L"a\0b`"s, L"a`0b``"},
        {"lone low surrogate",
         L"a\xDC00"
         L"b",
         L"a`uDC00b"},
        {"lone high surrogate last", L"a\xD834", L"a`uD834"},
        {"a pair stays whole", L"\xD834\xDD1E", L"\xD834\xDD1E"},
        {"two highs then a low: the first is lone", L"\xD834\xD834\xDD1E", L"`uD834\xD834\xDD1E"},
        {"low before high: both lone", L"\xDD1E\xD834", L"`uDD1E`uD834"},
        {"a real backtick and u", L"`uDC00", L"``uDC00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(WrittenName(c.Name), c.Written);
        EXPECT_EQ(KeyNameOfShown(c.Written), c.Name);
    }
    // Lower-case digits are read too.
    EXPECT_EQ(KeyNameOfShown(L"`udc00"), L"\xDC00");
}

// The edges of the "`u" form: the control characters from U+0001 to U+001F take it wherever a
// name is shown, so that a tab or a line break never splits a line; NUL keeps its own form,
// U+0020 and U+007F stay themselves, a lone surrogate takes it only where UTF-8 carries the
// text, and a pair never. Each form reads back, in either case of digits.
TEST(KeyNames, ControlCharactersTakeTheCodeFormOnEveryLineAndReadBack)
{
    const struct {
        const char* Case;
        std::wstring Name;
        std::wstring Shown;
        std::wstring Written;
    } cases[] = {
        {"U+0000", L"a\0b"s, L"a`0b", L"a`0b"},
        {"U+0001",
         L"a\x01"
         L"b",
         L"a`u0001b", L"a`u0001b"},
        {"tab", L"a\tb", L"a`u0009b", L"a`u0009b"},
        {"line feed", L"a\nb", L"a`u000Ab", L"a`u000Ab"},
        {"carriage return and line feed", L"\r\n", L"`u000D`u000A", L"`u000D`u000A"},
        {"U+001F",
         L"a\x1F"
         L"b",
         L"a`u001Fb", L"a`u001Fb"},
        {"U+0020", L"a b", L"a b", L"a b"},
        {"U+007F",
         L"a\x7F"
         L"b",
         L"a\x7F"
         L"b",
         L"a\x7F"
         L"b"},
        {"lone high surrogate",
         L"a\xD800"
         L"b",
         L"a\xD800"
         L"b",
         L"a`uD800b"},
        {"lone low surrogate", L"a\xDFFF", L"a\xDFFF", L"a`uDFFF"},
        {"a pair", L"\xD834\xDD1E", L"\xD834\xDD1E", L"\xD834\xDD1E"},
        {"a real backtick and u", L"`u0009", L"``u0009", L"``u0009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(ShownKeyName(c.Name), c.Shown);
        EXPECT_EQ(WrittenName(c.Name), c.Written);
        EXPECT_EQ(KeyNameOfShown(c.Shown), c.Name);
        EXPECT_EQ(KeyNameOfShown(c.Written), c.Name);
    }
    EXPECT_EQ(KeyNameOfShown(L"`u001f`u000a"), L"\x1F\n");
}

TEST(KeyNames, AMalformedEscapeIsRefusedWithItsPlaceNotGuessed)
{
    const struct {
        const char* Case;
        std::wstring Shown;
        size_t Position;
    } cases[] = {
        {"lone backtick", L"`", 1},
        {"closing backtick", L"abc`", 4},
        {"backtick before another letter", L"a`1b", 2},
        {"escaped backtick then a lone one", L"```", 3},
        {"backtick before a separator", L"a`\\b", 2},
        {"u of a character that is no surrogate", L"`u0041", 1},
        {"u of NUL, which is written `0", L"`u0000", 1},
        {"u of a blank", L"a`u0020", 2},
        {"u of DEL", L"`u007F", 1},
        {"u with three digits", L"a`uDC0", 2},
        {"u with a letter past F", L"`uDG00", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        try {
            KeyNameOfShown(c.Shown);
            ADD_FAILURE() << "no exception";
        }
        catch (const Exception& e) {
            EXPECT_NE(e.Message().find(L"\u00ab " + c.Shown + L" \u00bb"), std::wstring::npos);
            EXPECT_NE(e.Message().find(L"(position " + std::to_wstring(c.Position) + L")"),
                      std::wstring::npos);
        }
    }
}

} // namespace
