// Errors, accounts and single entries of the acl2 unit.
#include "security/acl2_test_support.h"
#include "testsupport/EntryCases.h"
#include "testsupport/FakeAccount.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

using namespace acl2test;

namespace {

std::wstring RawSystemText(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const unique_hlocal owner(reinterpret_cast<HLOCAL>(buffer));
    return length ? std::wstring(buffer, length) : std::wstring();
}

bool EndsClean(const std::wstring& text)
{
    return !text.empty() && text.back() >= 33 && text.back() != L'.';
}

// ---- CheckWin32, SystemErrorText, FreeAndClear

TEST(CheckWin32, TrueDoesNothingWhateverTheLastError)
{
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_NO_THROW(CheckWin32(TRUE));
    EXPECT_NO_THROW(CheckWin32(42));
}

TEST(CheckWin32, FalseRaisesTheSystemTextOfTheLastError)
{
    SetLastError(ERROR_ACCESS_DENIED);
    try {
        CheckWin32(FALSE);
        FAIL() << "no exception";
    }
    catch (const EFileAccess& e) {
        EXPECT_EQ(e.Code(), 5u);
        EXPECT_EQ(e.Message(), SystemErrorText(5));
        EXPECT_TRUE(EndsClean(e.Message())) << e.what();
        EXPECT_EQ(RawSystemText(5).rfind(e.Message(), 0), 0u) << "not the system's text";
    }
}

TEST(SystemErrorText, StripsTrailingControlsAndFullStops)
{
    for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER,
                       ERROR_NONE_MAPPED, ERROR_NO_SUCH_PRIVILEGE}) {
        SCOPED_TRACE(code);
        const std::wstring raw = RawSystemText(code);
        const std::wstring text = SystemErrorText(code);
        ASSERT_FALSE(raw.empty());
        EXPECT_TRUE(EndsClean(text));
        ASSERT_EQ(raw.rfind(text, 0), 0u) << "not a prefix of the system's text";
        // What was cut holds only blanks, line breaks and full stops.
        for (wchar_t c : raw.substr(text.size()))
            EXPECT_TRUE(c < 33 || c == L'.') << static_cast<int>(c);
        EXPECT_LT(text.size(), raw.size()) << "the system's text ends with a line break";
    }
}

TEST(SystemErrorText, CodeWithoutMessageNamesTheCode)
{
    struct Case {
        DWORD code;
        const wchar_t* text;
    };
    for (const Case& c :
         {Case{0x2000FFFF, L"Erreur 536936447"}, Case{0xE0001234, L"Erreur 3758101044"}}) {
        ASSERT_TRUE(RawSystemText(c.code).empty()) << "the system has a message for it";
        EXPECT_EQ(SystemErrorText(c.code), c.text);
    }
}

TEST(SystemErrorText, LongMessageComesBackWhole)
{
    for (DWORD code = 0; code < 16000; ++code) {
        const std::wstring raw = RawSystemText(code);
        if (raw.size() <= 300)
            continue;
        const std::wstring text = SystemErrorText(code);
        EXPECT_GE(text.size(), raw.size() - 8) << code;
        EXPECT_EQ(raw.rfind(text, 0), 0u) << code;
        return;
    }
    GTEST_SKIP() << "this system has no message longer than 300 characters";
}

TEST(FreeAndClear, ReleasesBlocksAndLeavesThemEmpty)
{
    std::vector<BYTE> block(64, 1);
    FreeAndClear(block);
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(block.capacity(), 0u);
    FreeAndClear(block);
    EXPECT_TRUE(block.empty());

    auto owned = std::make_unique<std::vector<BYTE>>(16);
    FreeAndClear(owned);
    EXPECT_EQ(owned, nullptr);
    FreeAndClear(owned);
    EXPECT_EQ(owned, nullptr);
}

TEST(Exception, CarriesMessageAndUtf8)
{
    const EFileAccess e(L"Cl\u00e9 introuvable", 2);
    EXPECT_EQ(e.Message(), L"Cl\u00e9 introuvable");
    EXPECT_STREQ(e.what(), "Cl\xC3\xA9 introuvable");
    EXPECT_EQ(e.Code(), 2u);
    EXPECT_EQ(EFileAccess(L"x").Code(), 0u);
}

// One code per failure, whichever class carries it and however it is caught.
TEST(Exception, CarriesOneCodeInEveryClass)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        DWORD code;
    };
    const Case cases[] = {
        {"own text", [] { throw Exception(L"x"); }, 0},
        {"own text and code", [] { throw Exception(L"x", ERROR_INVALID_FUNCTION); },
         ERROR_INVALID_FUNCTION},
        {"system's code", [] { throw Exception::OfSystemError(ERROR_ACCESS_DENIED); },
         ERROR_ACCESS_DENIED},
        {"file access, own text", [] { throw EFileAccess(L"x"); }, 0},
        {"file access, own text and code", [] { throw EFileAccess(L"x", ERROR_INVALID_SID); },
         ERROR_INVALID_SID},
        {"file access, system's code", [] { throw EFileAccess(ERROR_FILE_NOT_FOUND); },
         ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            ADD_FAILURE() << "no exception";
        }
        catch (const Exception& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
    }
}

TEST(Exception, FromACodeCarriesTheSystemsTextWhenRead)
{
    for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_PRIVILEGE_NOT_HELD}) {
        SCOPED_TRACE(code);
        try {
            throw EFileAccess(code);
        }
        catch (const Exception& caught) {
            const Exception copy = caught; // as an exception_ptr or a handler's copy holds it
            for (const Exception* e : {&caught, &copy}) {
                EXPECT_EQ(e->Message(), SystemErrorText(code));
                EXPECT_EQ(std::string(e->what()), ToUtf8(SystemErrorText(code)));
            }
            EXPECT_EQ(dynamic_cast<const EFileAccess&>(caught).Code(), code);
        }
    }
}

// ---- TAccount

class AccountTest : public ::testing::Test {
  protected:
    void Give(const wchar_t* sid)
    {
        sid_ = SidBytes(sid);
        account.SetSid(sid_.data());
    }

    // Counts the lookups and records the counts handed to each; with Answer set it answers
    // like the system would, from the test instead of the account database.
    testsupport::FakeAccount account;

  private:
    std::vector<BYTE> sid_;
};

TEST_F(AccountTest, NewAccountShowsABackslashWithoutLookup)
{
    EXPECT_FALSE(account.HasSid());
    EXPECT_EQ(account.Sid(), nullptr);
    EXPECT_EQ(account.GetFullName(), L"\\");
    EXPECT_EQ(account.Calls(), 0);
}

TEST_F(AccountTest, SetSidKeepsAPrivateCopy)
{
    std::vector<BYTE> sid = SidBytes(L"S-1-5-32-544");
    account.SetSid(sid.data());
    std::fill(sid.begin(), sid.end(), BYTE{0});
    ASSERT_TRUE(account.HasSid());
    EXPECT_EQ(SidText(account.Sid()), L"S-1-5-32-544");
}

TEST_F(AccountTest, WellKnownSidJoinsDomainAndName)
{
    Give(L"S-1-5-18");
    const std::wstring full = account.GetFullName();
    EXPECT_FALSE(account.Name().empty());
    EXPECT_FALSE(account.Domain().empty());
    EXPECT_EQ(full, account.Domain() + L"\\" + account.Name());
    EXPECT_EQ(account.SidNameUse(), SidTypeWellKnownGroup);
    // Both names came back, so they are cached.
    const int calls = account.Calls();
    EXPECT_EQ(account.GetFullName(), full);
    EXPECT_EQ(account.Calls(), calls);
}

TEST_F(AccountTest, NameWithoutDomainShowsBehindABackslashAndIsLookedUpAgain)
{
    Give(L"S-1-1-0"); // Everyone: the system gives it no domain
    const std::wstring full = account.GetFullName();
    EXPECT_TRUE(account.Domain().empty());
    ASSERT_FALSE(account.Name().empty());
    EXPECT_EQ(full, L"\\" + account.Name());
    const int calls = account.Calls();
    EXPECT_EQ(account.GetFullName(), full);
    EXPECT_GT(account.Calls(), calls);
}

TEST_F(AccountTest, CountOfOneIsWidenedToTwoBeforeTheSecondCall)
{
    account.Answer = testsupport::FakeAccount::Names{L"Everyone", L"", SidTypeWellKnownGroup};
    Give(L"S-1-1-0");
    EXPECT_EQ(account.GetFullName(), L"\\Everyone");
    ASSERT_EQ(account.CountsPassed.size(), 2u);
    EXPECT_EQ(account.CountsPassed[0], std::make_pair(DWORD{0}, DWORD{0}));
    EXPECT_EQ(account.CountsPassed[1], std::make_pair(DWORD{9}, DWORD{2}));

    account.Answer = testsupport::FakeAccount::Names{L"", L"HOST", SidTypeDomain};
    account.CountsPassed.clear();
    EXPECT_EQ(account.GetFullName(), L"HOST\\");
    ASSERT_EQ(account.CountsPassed.size(), 2u);
    EXPECT_EQ(account.CountsPassed[1], std::make_pair(DWORD{2}, DWORD{5}));
    EXPECT_EQ(account.SidNameUse(), SidTypeDomain);
}

TEST_F(AccountTest, NameHoldingABackslashStandsAlone)
{
    account.Answer = testsupport::FakeAccount::Names{L"SERVICE\\agent", L"HOST", SidTypeUser};
    Give(L"S-1-5-80-1-2-3-4-5");
    EXPECT_EQ(account.GetFullName(), L"SERVICE\\agent");
    EXPECT_EQ(account.Domain(), L"HOST");
    EXPECT_EQ(account.SidNameUse(), SidTypeUser);
}

TEST_F(AccountTest, ForgettingTheSidKeepsTheDomainAndStopsLookups)
{
    Give(L"S-1-5-18");
    account.GetFullName();
    const std::wstring domain = account.Domain();
    const int calls = account.Calls();

    account.SetSid(nullptr);
    EXPECT_FALSE(account.HasSid());
    EXPECT_EQ(account.Sid(), nullptr);
    EXPECT_TRUE(account.Name().empty());
    EXPECT_EQ(account.Domain(), domain);
    EXPECT_EQ(account.GetFullName(), domain + L"\\");
    EXPECT_EQ(account.Calls(), calls);
}

TEST_F(AccountTest, NewSidForcesANewLookup)
{
    Give(L"S-1-5-18");
    account.GetFullName();
    const int calls = account.Calls();
    Give(L"S-1-5-32-544");
    EXPECT_TRUE(account.Name().empty());
    const std::wstring full = account.GetFullName();
    EXPECT_GT(account.Calls(), calls);
    EXPECT_EQ(full, account.Domain() + L"\\" + account.Name());
}

TEST_F(AccountTest, UnmappedSidRaisesTheSystemText)
{
    Give(L"S-1-5-21-1-2-3-4444");
    try {
        account.GetFullName();
        FAIL() << "no exception";
    }
    catch (const EFileAccess& e) {
        EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_NONE_MAPPED));
        EXPECT_EQ(e.Message(), SystemErrorText(ERROR_NONE_MAPPED));
    }
    EXPECT_EQ(account.SidNameUse(), 0);
    EXPECT_TRUE(account.Name().empty());
    EXPECT_TRUE(account.HasSid());
}

TEST_F(AccountTest, InvalidSidIsRefusedWithACode)
{
    Give(L"S-1-5-18");
    BYTE bad[12] = {9, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}; // unknown revision
    try {
        account.SetSid(bad);
        FAIL() << "no exception";
    }
    catch (const EFileAccess& e) {
        EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_INVALID_SID));
        EXPECT_EQ(e.Message(), SystemErrorText(ERROR_INVALID_SID));
    }
    EXPECT_FALSE(account.HasSid());
    EXPECT_TRUE(account.Name().empty());
}

// ---- TACESpec

TEST(ACESpec, NewEntryKeepsItsKindAndNothingElse)
{
    for (int kind : {0, 2, 3, 17, 18, 0x1F, 255}) {
        SCOPED_TRACE(kind);
        TACESpec entry(static_cast<BYTE>(kind));
        EXPECT_EQ(entry.AceType, kind);
        EXPECT_EQ(entry.AceFlags, 0);
        EXPECT_EQ(entry.Mask, 0u);
        EXPECT_FALSE(entry.Account().HasSid());
    }
}

TEST(ACESpec, DecodesEveryTypeOfTheCommonLayoutWithItsOwnCopyOfTheSid)
{
    for (BYTE type :
         {0x00, 0x01, 0x02, 0x03, 0x09, 0x0A, 0x0D, 0x0E, 0x11, 0x12, 0x13, 0x14, 0x15}) {
        SCOPED_TRACE(static_cast<int>(type));
        std::vector<BYTE> ace = RawAce(type, 0xC3, 0x801F01FF, L"S-1-5-32-544");
        TACESpec entry(0);
        entry.LoadFromAce(ace.data());
        std::fill(ace.begin(), ace.end(), BYTE{0}); // the entry must hold its own copy
        EXPECT_EQ(entry.AceType, type);
        EXPECT_EQ(entry.AceFlags, 0xC3);
        EXPECT_EQ(entry.Mask, 0x801F01FFu);
        EXPECT_EQ(SidText(entry.Account().Sid()), L"S-1-5-32-544");
    }
}

TEST(ACESpec, ReadsNothingPastTheBytesItIsGiven)
{
    // An entry whose header claims more than the caller can vouch for is read only as far
    // as the bytes given: its SID is then incomplete, and no account is shown.
    const std::vector<BYTE> ace = RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, L"S-1-5-32-544");
    for (size_t available : {size_t{4}, size_t{8}, size_t{12}, size_t{16}, ace.size() - 1}) {
        SCOPED_TRACE(available);
        TACESpec entry(0);
        entry.LoadFromAce(ace.data(), available);
        EXPECT_EQ(entry.HasMask, available >= 8);
        EXPECT_EQ(entry.Mask, available >= 8 ? 0x1u : 0u);
        EXPECT_FALSE(entry.Account().HasSid());
        EXPECT_EQ(entry.AccountState, TAceAccount::Truncated);
        EXPECT_EQ(entry.Readable, available);
        EXPECT_EQ(entry.AceSize, ace.size());
    }
    TACESpec whole(0);
    whole.LoadFromAce(ace.data(), ace.size() + 100); // more than the entry: its own size rules
    EXPECT_EQ(whole.AccountState, TAceAccount::Read);
    EXPECT_EQ(whole.Readable, ace.size());
    EXPECT_EQ(whole.DataAfterSid, 0u);
}

TEST(ACESpec, ALoadForgetsTheEntryBefore)
{
    const std::vector<BYTE> object =
        testsupport::ObjectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 0x1, &testsupport::ObjectGuid,
                               &testsupport::InheritedGuid, L"S-1-5-18", {1, 2, 3, 4});
    const std::vector<BYTE> unknown = testsupport::AceOf(0x1F, 0, {});
    TACESpec entry(0);
    entry.LoadFromAce(object.data());
    ASSERT_TRUE(entry.ObjectType && entry.InheritedObjectType);
    ASSERT_EQ(entry.DataAfterSid, 4u);
    entry.LoadFromAce(unknown.data());
    EXPECT_EQ(entry.AceType, 0x1F);
    EXPECT_FALSE(entry.HasMask);
    EXPECT_EQ(entry.Mask, 0u);
    EXPECT_FALSE(entry.ObjectType || entry.InheritedObjectType);
    EXPECT_EQ(entry.DataAfterSid, 0u);
    EXPECT_FALSE(entry.Account().HasSid());
    EXPECT_EQ(entry.AccountState, TAceAccount::NotInLayout);
}

TEST(ACESpec, MaskLowByteKeepsOnlyTheLowEightBits)
{
    struct Case {
        DWORD mask;
        WORD low;
    };
    for (const Case& c : {Case{0x001F01FF, 0xFF}, Case{0x10000000, 0}, Case{0x00120089, 0x89},
                          Case{0xFFFFFF00, 0}}) {
        TACESpec entry(0);
        entry.Mask = c.mask;
        EXPECT_EQ(entry.MaskLowByte(), c.low) << std::hex << c.mask;
    }
}

} // namespace
