#pragma once
// Helpers shared by the tests of the acl2 unit: SIDs, raw ACEs and descriptors built in
// the test, and the kit's fake readers that hand such descriptors to the decoding code.
#include <windows.h>
#include <sddl.h>

#include "security/acl2.h"
#include "testsupport/FakeReaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace acl2test {

using testsupport::Answer;
using testsupport::DescriptorFromSddl;
using testsupport::FakeFileReader;
using testsupport::FakeKeyReader;

inline std::vector<BYTE> SidBytes(const wchar_t* text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid))
        throw std::runtime_error("bad SID string in test");
    const unique_hlocal owner(sid);
    const auto* first = static_cast<const BYTE*>(sid);
    return {first, first + GetLengthSid(sid)};
}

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

// An ACE in the system's layout: header, 32-bit mask, SID.
inline std::vector<BYTE> RawAce(BYTE type, BYTE flags, DWORD mask, const wchar_t* sid)
{
    const std::vector<BYTE> sidBytes = SidBytes(sid);
    const WORD size = static_cast<WORD>(8 + sidBytes.size());
    std::vector<BYTE> ace(size);
    ace[0] = type;
    ace[1] = flags;
    std::memcpy(&ace[2], &size, sizeof size);
    std::memcpy(&ace[4], &mask, sizeof mask);
    std::memcpy(&ace[8], sidBytes.data(), sidBytes.size());
    return ace;
}

// A self-relative descriptor whose DACL holds the given ACEs as they are, whatever their
// types; withAcl false gives a DACL that is present without an ACL (a null DACL).
inline std::vector<BYTE> DaclDescriptor(const std::vector<std::vector<BYTE>>& aces,
                                        bool withAcl = true)
{
    SECURITY_DESCRIPTOR_RELATIVE header{};
    header.Revision = SECURITY_DESCRIPTOR_REVISION;
    header.Control = SE_DACL_PRESENT | SE_SELF_RELATIVE;
    size_t size = sizeof header;
    ACL acl{};
    if (withAcl) {
        header.Dacl = sizeof header;
        acl.AclRevision = ACL_REVISION;
        acl.AceCount = static_cast<WORD>(aces.size());
        acl.AclSize = sizeof acl;
        for (const auto& ace : aces)
            acl.AclSize = static_cast<WORD>(acl.AclSize + ace.size());
        size += acl.AclSize;
    }
    std::vector<BYTE> descriptor(size);
    std::memcpy(descriptor.data(), &header, sizeof header);
    if (withAcl) {
        size_t at = sizeof header;
        std::memcpy(descriptor.data() + at, &acl, sizeof acl);
        at += sizeof acl;
        for (const auto& ace : aces) {
            std::memcpy(descriptor.data() + at, ace.data(), ace.size());
            at += ace.size();
        }
    }
    return descriptor;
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
