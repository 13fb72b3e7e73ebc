#include "common/Names.h"

#include <gtest/gtest.h>

namespace {

TEST(SameName, IgnoresCaseButNothingElse)
{
    const struct {
        const wchar_t* A;
        const wchar_t* B;
        bool Same;
    } cases[] = {
        {L"Software", L"Software", true},
        {L"Software", L"SOFTWARE", true},
        {L"windows", L"Windows", true},
        {L"\u03ba\u03bb\u03b5\u03b9\u03b4\u03af", L"\u039a\u039b\u0395\u0399\u0394\u038a", true},
        {L"Cl\u00e9", L"CL\u00c9", true},
        {L"\u4e2d\u6587", L"\u4e2d\u6587", true},
        {L"", L"", true},
        {L"a", L"", false},
        {L"abc", L"abcd", false},
        {L"Cl\u00e9", L"Cle", false}, // accents count
        {L"a;b", L"a;c", false},
        {L"\u4e2d\u6587", L"\u6587\u4e2d", false},
        {L"e\u0301", L"\u00e9", false}, // no normalisation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameName(c.A, c.B), c.Same) << testing::PrintToString(std::wstring(c.A)) << " / "
                                              << testing::PrintToString(std::wstring(c.B));
        EXPECT_EQ(SameName(c.B, c.A), c.Same) << "either way";
    }
}

} // namespace
