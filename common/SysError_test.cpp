// The system's messages as the program shows them.
#include "common/SysError.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimmedMessage, EndsWithoutBlanksLineBreaksOrFullStops)
{
    const struct {
        const wchar_t* raw;
        const wchar_t* shown;
    } cases[] = {
        {L"Accès refusé.\r\n", L"Accès refusé"},
        {L"Accès refusé. \r\n", L"Accès refusé"},
        {L"Accès refusé \r\n", L"Accès refusé"},
        {L"Accès refusé\t\r\n", L"Accès refusé"},
        {L"Accès refusé.\r\n \r\n", L"Accès refusé"},
        {L"Accès refusé...", L"Accès refusé"},
        {L"Accès refusé", L"Accès refusé"},
        {L"Le fichier %1 manque", L"Le fichier %1 manque"},
        {L" En tête. Au milieu.\r\n", L" En tête. Au milieu"},
        {L"!", L"!"},
        {L" .\r\n", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.raw)));
        EXPECT_EQ(TrimmedMessage(c.raw), c.shown);
    }
}

} // namespace
