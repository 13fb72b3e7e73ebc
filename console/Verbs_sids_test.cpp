// The console's show over SIDs the system will not turn into text: every entry and the owner
// still show, each SID written from its own bytes, in every format.
#include "console/Verbs.h"
#include "console/ConsoleTestSupport.h"
#include "console/RecordParsers.h"

#include "security/acl2.h"
#include "testsupport/AceBytes.h"
#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/ScratchKey.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace console_test;
using testsupport::Answer;
using testsupport::Answers;
using testsupport::Bytes;

// An identifier authority of 2^32 or more, which Wine's conversion refuses.
const wchar_t* const WideSid = L"S-1-0x00012A05F200-30-40";

Bytes WideSidBytes()
{
    return testsupport::SidOf(0x12A05F200, {30, 40});
}

// SYSTEM, the wide SID and Everyone in the DACL; the wide SID owns the key, SYSTEM is its group.
Answers WideSidParts()
{
    Bytes wide;
    testsupport::Put(wide, DWORD{KEY_READ});
    testsupport::Put(wide, WideSidBytes());
    const Bytes dacl = testsupport::AclOf({testsupport::RawAce(0, 0, KEY_ALL_ACCESS, L"S-1-5-18"),
                                           testsupport::AceOf(ACCESS_ALLOWED_ACE_TYPE, 0, wide),
                                           testsupport::RawAce(0, 0, KEY_READ, L"S-1-1-0")});
    const BYTE holders = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    return {{holders, Answer(testsupport::DescriptorOf(std::nullopt, std::nullopt, WideSidBytes(),
                                                       testsupport::SidBytes(L"S-1-5-18")))},
            {LABEL_SECURITY_INFORMATION, Answer::Sddl(L"S:")},
            {SACL_SECURITY_INFORMATION, Answer::Sddl(L"S:")},
            {DACL_SECURITY_INFORMATION, Answer(testsupport::DescriptorOf(dacl))}};
}

struct ShowRun {
    int Status;
    std::wstring Out;
    std::wstring Err;
};

// show over the key in a format; the SIDs known to every system are named, the wide one is not.
ShowRun ShowWideSidKey(const std::wstring& key, const wchar_t* format)
{
    testsupport::FakeFileReader files;
    testsupport::FakeKeyReader keys(WideSidParts());
    testsupport::FakeAccount lookup;
    lookup.NameEachSid = true;
    lookup.Failures = {{WideSid, ERROR_NONE_MAPPED}};
    TRegistryExt registry;
    TCommandReaders readers{files, keys, registry, lookup};
    TStringOut out;
    TStringOut err;
    const std::vector<std::wstring> arguments{L"show", key, L"--format", format};
    const int status = RunCommandLine(arguments, readers, out, err);
    return {status, out.Text, err.Text};
}

class WideSidShow : public testing::Test {
  protected:
    testsupport::ScratchKey scratch_{L"TestFileACLCmd"};
    std::wstring Key() const { return L"HKCU\\" + scratch_.Path(); }
};

TEST_F(WideSidShow, TextShowsTheOwnerGroupAndEveryEntry)
{
    ASSERT_TRUE(scratch_.Created());
    const ShowRun run = ShowWideSidKey(Key(), L"text");
    const std::wstring system = testsupport::FakeAccountName(L"S-1-5-18");
    const std::wstring everyone = testsupport::FakeAccountName(L"S-1-1-0");
    const std::vector<std::wstring> rows = LinesOf(run.Out);
    ASSERT_EQ(rows.size(), 5u) << testing::PrintToString(run.Out);
    EXPECT_EQ(rows[0], L"Propriétaire\t" + std::wstring(WideSid) + L"\t" + WideSid);
    EXPECT_EQ(rows[1], L"Groupe\t" + system + L"\tS-1-5-18");
    const struct {
        std::wstring account;
        const wchar_t* mask;
    } entries[] = {{system, L"000F003F"}, {WideSid, L"00020019"}, {everyone, L"00020019"}};
    for (size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(rows[2 + i].starts_with(L"DACL\t" + entries[i].account + L"\t" +
                                            entries[i].mask + L"\t00000000\t"))
            << testing::PrintToString(rows[2 + i]);
    }
    EXPECT_NE(rows[3].find(L"Compte : " + std::wstring(WideSid)), std::wstring::npos);
    EXPECT_TRUE(run.Err.empty()) << testing::PrintToString(run.Err);
    EXPECT_EQ(run.Status, StatusDone);
}

TEST_F(WideSidShow, JsonAndCsvRecordsNameEachSid)
{
    ASSERT_TRUE(scratch_.Created());
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"owner", WideSid},
                                                                         {L"group", L"S-1-5-18"},
                                                                         {L"dacl", L"S-1-5-18"},
                                                                         {L"dacl", WideSid},
                                                                         {L"dacl", L"S-1-1-0"}};
    for (const wchar_t* format : {L"json", L"csv"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(format)));
        const ShowRun run = ShowWideSidKey(Key(), format);
        std::vector<std::pair<std::wstring, std::wstring>> records;
        const std::string bytes = ToUtf8(run.Out);
        if (std::wstring(format) == L"json")
            for (const JsonObject& record : ParseJsonLines(bytes))
                records.emplace_back(record.at(L"part").text, record.at(L"sid").text);
        else
            for (const auto& record : CsvObjects(ParseCsv(bytes)))
                records.emplace_back(record.at(L"part"), record.at(L"sid"));
        EXPECT_EQ(records, expected);
        EXPECT_EQ(run.Status, StatusDone);
    }
}

TEST_F(WideSidShow, AnOwnerOutsideItsBlockIsNamedAndTheEntriesStillShow)
{
    ASSERT_TRUE(scratch_.Created());
    Answers parts = WideSidParts();
    // The owner's offset points past the end of the block the system handed back.
    Bytes holders = testsupport::DescriptorOf(std::nullopt, std::nullopt, WideSidBytes(),
                                              testsupport::SidBytes(L"S-1-5-18"));
    const DWORD past = static_cast<DWORD>(holders.size());
    std::memcpy(holders.data() + offsetof(SECURITY_DESCRIPTOR_RELATIVE, Owner), &past, sizeof past);
    parts.insert_or_assign(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                           Answer(holders));
    testsupport::FakeFileReader files;
    testsupport::FakeKeyReader keys(parts);
    testsupport::FakeAccount lookup;
    lookup.NameEachSid = true;
    TRegistryExt registry;
    TCommandReaders readers{files, keys, registry, lookup};
    TStringOut out;
    TStringOut err;
    const std::vector<std::wstring> arguments{L"show", Key()};
    const int status = RunCommandLine(arguments, readers, out, err);
    const std::vector<std::wstring> rows = LinesOf(out.Text);
    ASSERT_EQ(rows.size(), 3u) << testing::PrintToString(out.Text);
    for (const std::wstring& row : rows)
        EXPECT_TRUE(row.starts_with(L"DACL\t")) << testing::PrintToString(row);
    EXPECT_TRUE(err.Text.starts_with(L"Impossible de lire le propriétaire et le groupe"))
        << testing::PrintToString(err.Text);
    EXPECT_EQ(status, StatusDone);
}

} // namespace
