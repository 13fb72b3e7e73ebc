#pragma once
// Helpers shared by the tests of the acl2 unit: the kit's entries and descriptors built byte
// by byte, and its fake readers that hand such descriptors to the decoding code.
#include <windows.h>
#include <sddl.h>

#include "security/acl2.h"
#include "testsupport/AceBytes.h"
#include "testsupport/FakeReaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace acl2test {

using testsupport::Answer;
using testsupport::DaclDescriptor;
using testsupport::DescriptorFromSddl;
using testsupport::FakeFileReader;
using testsupport::FakeKeyReader;
using testsupport::RawAce;
using testsupport::SidBytes;

inline std::wstring SidText(PSID sid)
{
    if (sid == nullptr)
        return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return L"(invalid)";
    const unique_hlocal owner(text);
    return text;
}

// What one decoded entry should show.
struct ExpectedEntry {
    BYTE type;
    BYTE flags;
    DWORD mask;
    const wchar_t* sid; // nullptr: no SID
};

inline void ExpectEntries(TACLSpec& reader, const std::vector<ExpectedEntry>& expected)
{
    ASSERT_EQ(reader.Count(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        TACESpec& entry = reader.GetEntry(static_cast<int>(i));
        EXPECT_EQ(entry.AceType, expected[i].type);
        EXPECT_EQ(entry.AceFlags, expected[i].flags);
        EXPECT_EQ(entry.Mask, expected[i].mask);
        EXPECT_EQ(entry.Account().HasSid(), expected[i].sid != nullptr);
        EXPECT_EQ(SidText(entry.Account().Sid()),
                  expected[i].sid ? std::wstring(expected[i].sid) : std::wstring());
    }
}

} // namespace acl2test
