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

// A folder's or key's children in one order on any system: case ignored first, then the code
// units, each pair either way round.
TEST(CompareNames, OrdersCaseBlindThenByCodeUnits)
{
    const struct {
        const wchar_t* Before;
        const wchar_t* After;
    } cases[] = {
        {L"a", L"B"}, // case ignored: a before B, where code units put B first
        {L"B", L"c"},
        {L"A", L"a"}, // the same but for case: by code units
        {L"Data", L"data"},
        {L"", L"a"}, // a shorter name first
        {L"abc", L"abcd"},
        {L"a b", L"a.b"},  // a blank before punctuation
        {L"a", L"_x"},     // "_" comes after every letter once case is ignored
        {L"z", L"\u00e9"}, // beyond ASCII by code unit, no locale
        {L"\u00c9", L"\u00e9"},
        {L"\u039a", L"\u4e2d"},
        {L"\u4e2d", L"\U0001F600"}, // a pair of surrogates by its code units, from D800
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Before)) + " / " +
                     testing::PrintToString(std::wstring(c.After)));
        EXPECT_LT(CompareNames(c.Before, c.After), 0);
        EXPECT_GT(CompareNames(c.After, c.Before), 0);
        EXPECT_EQ(CompareNames(c.Before, c.Before), 0);
    }
}

} // namespace
