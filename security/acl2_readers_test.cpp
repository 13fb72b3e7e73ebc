// Descriptor readers: decoding crafted descriptors, and reading real files, folders and keys.
#include "security/acl2_test_support.h"
#include "testsupport/RewrittenNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"
#include "testsupport/EntryCases.h"
#include "security/AceText.h"

#include <aclapi.h>

#include <cstddef>
#include <cstring>
#include <utility>

using namespace acl2test;

namespace {

constexpr BYTE Dacl = DACL_SECURITY_INFORMATION;
constexpr BYTE Sacl = SACL_SECURITY_INFORMATION;
constexpr BYTE Label = LABEL_SECURITY_INFORMATION;
constexpr BYTE OwnerOnly = OWNER_SECURITY_INFORMATION;

const wchar_t* const LabelLow = L"S:(ML;;NW;;;LW)";
const wchar_t* const LabelHigh = L"S:(ML;OICI;NWNR;;;HI)";
const wchar_t* const TwoEntryDacl = L"D:(A;OICI;FA;;;SY)(D;;FW;;;WD)";
const wchar_t* const OneEntryDacl = L"D:(A;;FR;;;BA)";
const wchar_t* const AuditSacl = L"S:(AU;SAFA;FA;;;WD)";

const std::vector<ExpectedEntry> LabelLowEntries = {{17, 0, 0x1, L"S-1-16-4096"}};
const std::vector<ExpectedEntry> LabelHighEntries = {{17, 0x3, 0x3, L"S-1-16-12288"}};
const std::vector<ExpectedEntry> TwoEntryDaclEntries = {{0, 0x3, 0x001F01FF, L"S-1-5-18"},
                                                        {1, 0, 0x00120116, L"S-1-1-0"}};
const std::vector<ExpectedEntry> OneEntryDaclEntries = {{0, 0, 0x00120089, L"S-1-5-32-544"}};
const std::vector<ExpectedEntry> AuditSaclEntries = {{2, 0xC0, 0x001F01FF, L"S-1-1-0"}};

// ---- Readers on crafted descriptors

TEST(FakeFileReader, NewReaderReadsTheDacl)
{
    FakeFileReader reader;
    EXPECT_EQ(reader.SecurityInfo(), Dacl);
    reader.Parts() = {{Dacl, DescriptorFromSddl(TwoEntryDacl)},
                      {Sacl, DescriptorFromSddl(AuditSacl)}};
    reader.LoadFromFile(L"C:\\crafted");
    EXPECT_EQ(reader.FileName(), L"C:\\crafted");
    ExpectEntries(reader, TwoEntryDaclEntries);
}

TEST(FakeFileReader, EachPartGivesItsOwnEntries)
{
    struct Case {
        BYTE part;
        const wchar_t* sddl;
        const std::vector<ExpectedEntry>& entries;
    };
    const Case cases[] = {
        {Label, LabelLow, LabelLowEntries},
        {Label, LabelHigh, LabelHighEntries},
        {Dacl, TwoEntryDacl, TwoEntryDaclEntries},
        {Sacl, AuditSacl, AuditSaclEntries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.part) << " " << c.sddl);
        FakeFileReader reader;
        reader.Parts() = {{c.part, DescriptorFromSddl(c.sddl)}};
        SetSecurityInfo(reader, c.part);
        EXPECT_EQ(reader.SecurityInfo(), c.part);
        reader.LoadFromFile(L"C:\\crafted");
        ExpectEntries(reader, c.entries);
    }
}

TEST(FakeFileReader, AbsentSaclGivesNoEntriesAfterALoadThatFoundOne)
{
    for (BYTE part : {Sacl, Label}) {
        SCOPED_TRACE(static_cast<int>(part));
        FakeFileReader reader;
        SetSecurityInfo(reader, part);
        reader.Parts() = {{part, DescriptorFromSddl(AuditSacl)}};
        reader.LoadFromFile(L"C:\\first");
        ASSERT_EQ(reader.Count(), 1);

        reader.Parts() = {{part, DescriptorFromSddl(TwoEntryDacl)}}; // no SACL in it
        EXPECT_NO_THROW(reader.LoadFromFile(L"C:\\second"));
        EXPECT_EQ(reader.Count(), 0);
        EXPECT_THROW(reader.GetEntry(0), EListError);
    }
}

TEST(FakeFileReader, NullAndEmptyDaclGiveNoEntries)
{
    struct Case {
        const char* name;
        std::vector<BYTE> descriptor;
    };
    const Case cases[] = {
        {"null DACL", DaclDescriptor({}, false)},
        {"empty DACL", DaclDescriptor({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileReader reader;
        reader.Parts() = {{Dacl, c.descriptor}};
        EXPECT_NO_THROW(reader.LoadFromFile(L"C:\\crafted"));
        EXPECT_EQ(reader.Count(), 0);
    }
    // The first case really is a DACL that is present without an ACL.
    std::vector<BYTE> nullDacl = cases[0].descriptor;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = reinterpret_cast<PACL>(1);
    ASSERT_TRUE(GetSecurityDescriptorDacl(nullDacl.data(), &present, &acl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_EQ(acl, nullptr);
}

TEST(FakeFileReader, OwnerOnlyPartLocatesNoAcl)
{
    FakeFileReader reader;
    reader.Parts() = {{OwnerOnly, DescriptorFromSddl(L"O:SYD:(A;;FA;;;WD)")}};
    SetSecurityInfo(reader, OwnerOnly);
    EXPECT_NO_THROW(reader.LoadFromFile(L"C:\\crafted"));
    EXPECT_EQ(reader.Reads(), 1);
    EXPECT_GT(reader.DescriptorBytes().size(), 0u);
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_THROW(reader.GetEntry(0), EListError);
}

// The row of an entry: type, flags, mask, account (its SID) and the whole tip.
void ExpectRow(TACESpec& entry, const testsupport::EntryCase& c)
{
    EXPECT_EQ(entry.AceType, c.type);
    EXPECT_EQ(entry.AceFlags, c.flags);
    EXPECT_EQ(entry.Mask, c.mask);
    EXPECT_EQ(SidText(entry.Account().Sid()), c.sid ? std::wstring(c.sid) : std::wstring());
    // The account cell of an entry of an unknown domain is its SID.
    const std::wstring account = c.sid ? std::wstring(c.sid) : std::wstring(L"\\");
    EXPECT_EQ(AceTipText(entry, TItemKind::File, account), c.tip);
}

TEST(FakeFileReader, EveryEntryIsARowOfItsOwnWhateverItsLayout)
{
    const std::vector<testsupport::EntryCase> cases = testsupport::EntryCases();
    for (const testsupport::EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (BYTE part : {Sacl, Dacl}) {
            FakeFileReader reader;
            reader.Parts() = {{Sacl, testsupport::SaclDescriptor({c.ace})},
                              {Dacl, DaclDescriptor({c.ace})}};
            SetSecurityInfo(reader, part);
            ASSERT_NO_THROW(reader.LoadFromFile(L"C:\\crafted"));
            ASSERT_EQ(reader.Count(), 1);
            ExpectRow(reader.GetEntry(0), c);
        }
    }
}

TEST(FakeFileReader, NoEntryHidesTheOthers)
{
    // All the cases in one SACL, between two plain entries: each gives its own row, and a
    // short entry's SID is not read from the entry that follows it.
    std::vector<testsupport::EntryCase> cases = testsupport::EntryCases();
    const testsupport::EntryCase plain{
        "plain",
        RawAce(0, 0x03, 0x001F01FF, L"S-1-5-18"),
        0,
        0x03,
        0x001F01FF,
        L"S-1-5-18",
        L"Autorisation\r\nCompte : S-1-5-18\r\nDroits : F\r\nHéritage : (OI) héritage par les "
        L"fichiers, (CI) héritage par les dossiers/sous-clés",
        false};
    cases.insert(cases.begin(), plain);
    cases.push_back(plain);
    FakeFileReader reader;
    reader.Parts() = {{Sacl, testsupport::SaclDescriptor(testsupport::EntryCaseBytes(cases))}};
    SetSecurityInfo(reader, Sacl);
    ASSERT_NO_THROW(reader.LoadFromFile(L"C:\\crafted"));
    ASSERT_EQ(reader.Count(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ExpectRow(reader.GetEntry(static_cast<int>(i)), cases[i]);
    }
}

TEST(FakeFileReader, AclsThatLieAboutTheirSizesAreReadOnlyInsideTheirBlock)
{
    using testsupport::AceOf;
    using testsupport::AclOf;
    using testsupport::Bytes;
    using testsupport::DescriptorOf;
    const Bytes system = RawAce(0, 0, 0x1, L"S-1-5-18");
    const Bytes everyone = RawAce(1, 0, 0x2, L"S-1-1-0");
    Bytes pastTheBlock = DescriptorOf(AclOf({system}));
    const DWORD farAway = 0x1000; // the DACL's offset in the self-relative header
    std::memcpy(&pastTheBlock[offsetof(SECURITY_DESCRIPTOR_RELATIVE, Dacl)], &farAway,
                sizeof farAway);
    Bytes longer = everyone;
    longer[2] = 40; // its size says 40 bytes, the ACL holds 20 of it
    const std::wstring plainTip = L"Autorisation\r\nCompte : S-1-5-18\r\nDroits : ReadData\r\n"
                                  L"Héritage : aucun héritage";
    struct Case {
        const char* name;
        Bytes descriptor;
        const wchar_t* error; // the load's message, or nullptr
        std::vector<std::wstring> tips;
    };
    const Case cases[] = {
        {"ACL past the block", pastTheBlock, L"ACL hors du descripteur", {}},
        {"ACL size past the block",
         DescriptorOf(AclOf({system, everyone}, ACL_REVISION, std::nullopt, 0x4000)),
         nullptr,
         {plainTip,
          L"Refus\r\nCompte : S-1-1-0\r\nDroits : WriteData\r\nHéritage : aucun héritage"}},
        {"entry of size 0",
         DescriptorOf(AclOf({system, AceOf(0, 0, {}, 0), everyone})),
         nullptr,
         {plainTip,
          L"Autorisation\r\nCompte : aucun (le SID dépasse la fin de l'entrée)\r\nDroits : "
          L"aucun masque dans l'entrée\r\nHéritage : aucun héritage\r\nL'ACL s'arrête "
          L"ici : 1 entrée(s) annoncée(s) ensuite n'ont pu être lues"}},
        {"entry past the ACL's end",
         DescriptorOf(AclOf({system, longer})),
         nullptr,
         {plainTip, L"Refus\r\nCompte : S-1-1-0\r\nDroits : WriteData\r\nHéritage : aucun "
                    L"héritage\r\nEntrée coupée par la fin de l'ACL : 20 octets lus sur 40"}},
        {"more entries announced than held",
         DescriptorOf(AclOf({}, ACL_REVISION, 2)),
         L"L'ACL annonce 2 entrées mais n'en contient aucune",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileReader reader;
        reader.Parts() = {{Dacl, c.descriptor}};
        try {
            reader.LoadFromFile(L"C:\\crafted");
            EXPECT_EQ(c.error, nullptr) << "no exception";
        }
        catch (const EFileAccess& e) {
            EXPECT_EQ(e.Message(), c.error ? c.error : L"");
        }
        ASSERT_EQ(reader.Count(), static_cast<int>(c.tips.size()));
        for (size_t i = 0; i < c.tips.size(); ++i) {
            TACESpec& entry = reader.GetEntry(static_cast<int>(i));
            const std::wstring account =
                entry.Account().HasSid() ? SidText(entry.Account().Sid()) : std::wstring(L"\\");
            EXPECT_EQ(AceTipText(entry, TItemKind::File, account), c.tips[i]) << i;
        }
    }
}

TEST(DescriptorView, OffsetsAndSidsAreCheckedAgainstTheBlock)
{
    using testsupport::AclOf;
    using testsupport::Bytes;
    using testsupport::DescriptorOf;
    const Bytes owner = SidBytes(L"S-1-5-32-544");
    const Bytes whole = DescriptorOf(AclOf({RawAce(0, 0, 1, L"S-1-5-18")}), std::nullopt, owner,
                                     SidBytes(L"S-1-5-18"));
    const size_t ownerAt = whole.size() - 2 * 12 - 4; // S-1-5-32-544 then S-1-5-18
    const auto with = [&](size_t at, DWORD value) {
        Bytes bytes = whole;
        std::memcpy(&bytes[at], &value, sizeof value);
        return bytes;
    };
    const auto withByte = [&](size_t at, BYTE value) {
        Bytes bytes = whole;
        bytes[at] = value;
        return bytes;
    };
    const size_t ownerField = offsetof(SECURITY_DESCRIPTOR_RELATIVE, Owner);
    const size_t daclField = offsetof(SECURITY_DESCRIPTOR_RELATIVE, Dacl);
    const auto size = static_cast<DWORD>(whole.size());
    struct Case {
        const char* name;
        Bytes descriptor;
        size_t size;
        const wchar_t* error; // the message of the first raise, or nullptr
    };
    const Case cases[] = {
        {"whole", whole, whole.size(), nullptr},
        {"shorter than its header", whole, sizeof(SECURITY_DESCRIPTOR_RELATIVE) - 1,
         L"Descripteur plus court que son en-tête"},
        {"not self-relative", withByte(3, 0), whole.size(), L"Descripteur non autonome"},
        {"owner at the block's end", with(ownerField, size), whole.size(),
         L"Propriétaire hors du descripteur"},
        {"owner's count past the block", withByte(ownerAt + 1, 15), whole.size(),
         L"Propriétaire hors du descripteur"},
        {"owner cut by the block's end", whole, whole.size() - 13,
         L"Propriétaire hors du descripteur"},
        {"owner of an unknown revision", withByte(ownerAt, 2), whole.size(),
         L"Propriétaire : SID non valide"},
        {"DACL header past the block", with(daclField, size - 7), whole.size(),
         L"ACL hors du descripteur"},
        {"DACL far away", with(daclField, 0xFFFFFFFF), whole.size(), L"ACL hors du descripteur"},
    };
    ASSERT_EQ(Bytes(whole.begin() + static_cast<long>(ownerAt),
                    whole.begin() + static_cast<long>(ownerAt + owner.size())),
              owner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TDescriptorView view(c.descriptor.data(), c.size);
            EXPECT_EQ(SidText(view.Owner()), L"S-1-5-32-544");
            EXPECT_EQ(SidText(view.Group()), L"S-1-5-18");
            EXPECT_TRUE(view.Dacl().Present);
            EXPECT_FALSE(view.Sacl().Present);
            EXPECT_EQ(c.error, nullptr) << "no exception";
        }
        catch (const EFileAccess& e) {
            EXPECT_EQ(e.Message(), c.error ? c.error : L"");
        }
    }
}

TEST(FakeFileReader, OneReaderAcrossPartsAndObjectsLeavesNothingBehind)
{
    struct Object {
        const wchar_t* path;
        testsupport::Answers parts;
        std::vector<ExpectedEntry> label, dacl, sacl;
    };
    const Object objects[] = {
        {L"C:\\a",
         {{Label, DescriptorFromSddl(LabelLow)},
          {Dacl, DescriptorFromSddl(TwoEntryDacl)},
          {Sacl, DescriptorFromSddl(AuditSacl)}},
         LabelLowEntries,
         TwoEntryDaclEntries,
         AuditSaclEntries},
        {L"C:\\b",
         {{Label, DescriptorFromSddl(LabelHigh)},
          {Dacl, DescriptorFromSddl(OneEntryDacl)},
          {Sacl, DescriptorFromSddl(OneEntryDacl)}},
         LabelHighEntries,
         OneEntryDaclEntries,
         {}},
        {L"C:\\c",
         {{Label, DescriptorFromSddl(OneEntryDacl)},
          {Dacl, DaclDescriptor({}, false)},
          {Sacl, DescriptorFromSddl(AuditSacl)}},
         {},
         {},
         AuditSaclEntries},
    };
    FakeFileReader reader;
    for (int round = 0; round < 2; ++round) {
        for (const Object& object : objects) {
            reader.Parts() = object.parts;
            for (auto [part, entries] :
                 {std::pair{Label, &object.label}, std::pair{Dacl, &object.dacl},
                  std::pair{Sacl, &object.sacl}}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " object " << object.path
                                                << " part " << static_cast<int>(part));
                SetSecurityInfo(reader, part);
                EXPECT_EQ(reader.Count(), 0);
                reader.LoadFromFile(object.path);
                ExpectEntries(reader, *entries);
            }
        }
    }
}

TEST(FakeFileReader, SetSecurityInfoCleansTheReader)
{
    FakeFileReader reader;
    reader.Parts() = {{Dacl, DescriptorFromSddl(TwoEntryDacl)},
                      {Sacl, DescriptorFromSddl(AuditSacl)}};
    reader.LoadFromFile(L"C:\\crafted");
    ASSERT_EQ(reader.Count(), 2);
    SetSecurityInfo(reader, Sacl);
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.SecurityInfo(), Sacl);
    // A clean reader locates nothing, so the entries are not parsed again.
    EXPECT_THROW(reader.GetEntry(0), EListError);
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.Reads(), 1);
}

TEST(FakeFileReader, GetEntryOutsideTheEntriesRaisesAndChangesNothing)
{
    TFileACLSpec clean;
    try {
        clean.GetEntry(0);
        FAIL() << "no exception";
    }
    catch (const EListError&) {
    }
    EXPECT_EQ(clean.Count(), 0);

    FakeFileReader reader;
    reader.Parts() = {{Dacl, DescriptorFromSddl(TwoEntryDacl)}};
    reader.LoadFromFile(L"C:\\crafted");
    TACESpec* first = &reader.GetEntry(0);
    for (int index : {-1, 2, 100}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(reader.GetEntry(index), EListError);
        EXPECT_EQ(reader.Count(), 2);
        EXPECT_EQ(&reader.GetEntry(0), first);
    }
}

// ---- Generic rights

TEST(MapGenericRights, TablesOfTheThreeReaders)
{
    struct Case {
        DWORD generic;
        DWORD base;
        DWORD file;
        DWORD key;
    };
    const Case cases[] = {
        {0x80000000, 0x80000000, 0x001200A9, 0x00020019},
        {0x40000000, 0x40000000, 0x001301BF, 0x0003001F},
        {0x10000000, 0x10000000, 0x001F01FF, 0x000F003F},
        {0x00006565, 0x00006565, 0x001201BF, 0x0002001F},
        {0x20000000, 0, 0, 0},
        {0xF0000000, 0, 0, 0},
        {0x00000001, 0, 0, 0},
        {0, 0, 0, 0},
    };
    TFileACLSpec file;
    TRegACLSpec key;
    TACLSpec& fileReader = file;
    TACLSpec& keyReader = key;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.generic);
        EXPECT_EQ(file.TACLSpec::MapGenericRights(c.generic), c.base);
        EXPECT_EQ(fileReader.MapGenericRights(c.generic), c.file);
        EXPECT_EQ(keyReader.MapGenericRights(c.generic), c.key);
    }
}

// ---- Files and folders

// The raising class must be the general one, not EFileAccess, with the given message.
// The failure is of the general class, with its message and the system's code it comes from.
template <typename Call>
void ExpectGeneralFailure(Call&& call, const std::wstring& message, DWORD code)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    }
    catch (const EFileAccess& e) {
        ADD_FAILURE() << "EFileAccess instead of the general class: " << e.what();
    }
    catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_EQ(e.Code(), code);
    }
}

template <typename Call> void ExpectMissingPath(Call&& call)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    }
    catch (const EFileAccess& e) {
        EXPECT_TRUE(e.Code() == ERROR_FILE_NOT_FOUND || e.Code() == ERROR_PATH_NOT_FOUND)
            << e.Code();
        EXPECT_EQ(e.Message(), SystemErrorText(e.Code()));
    }
}

class FileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Created()) << GetLastError();
        folder = scratch.Path();
        file = folder + L"\\file.txt";
        const unique_hfile handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(handle.get(), INVALID_HANDLE_VALUE) << GetLastError();
    }

    // Makes folders of 40 characters, one inside the other below folder, until the path
    // passes the classic limit, and a file in the last; returns the paths of both. The
    // "\\?\" form reaches so deep whatever the system's own limit for folders.
    std::pair<std::wstring, std::wstring> MakeLongPaths()
    {
        std::wstring deep = folder;
        while (deep.size() <= MAX_PATH) {
            deep += L"\\" + std::wstring(40, L'l');
            EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << GetLastError();
        }
        const std::wstring longFile = deep + L"\\file.txt";
        const unique_hfile handle(CreateFileW((L"\\\\?\\" + longFile).c_str(), GENERIC_WRITE, 0,
                                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_NE(handle.get(), INVALID_HANDLE_VALUE) << GetLastError();
        return {deep, longFile};
    }

    testsupport::ScratchFolder scratch{L"acl2_test"}; // removed with all below it
    std::wstring folder;
    std::wstring file;
};

// The DACL as the system's own security API returns it, as expected entries.
std::vector<ExpectedEntry> SystemDacl(const std::wstring& path, std::vector<std::wstring>& sids)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status =
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor);
    const unique_hlocal owner(descriptor);
    EXPECT_EQ(status, 0u);
    std::vector<ExpectedEntry> entries;
    if (status != 0 || dacl == nullptr)
        return entries;
    sids.reserve(dacl->AceCount);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        GetAce(dacl, i, reinterpret_cast<void**>(&ace));
        // Files and folders hold entries of the common layout: mask, then the SID.
        sids.push_back(SidText(&ace->SidStart));
        entries.push_back(ExpectedEntry{ace->Header.AceType, ace->Header.AceFlags, ace->Mask,
                                        sids.back().c_str()});
    }
    return entries;
}

TEST_F(FileReaderTest, DaclOfFileAndFolderMatchesTheSystem)
{
    TFileACLSpec reader;
    for (const std::wstring& path : {folder, file}) {
        SCOPED_TRACE(testing::Message() << path.c_str());
        std::vector<std::wstring> sids;
        const std::vector<ExpectedEntry> expected = SystemDacl(path, sids);
        ASSERT_FALSE(expected.empty());
        reader.LoadFromFile(path);
        EXPECT_EQ(reader.FileName(), path);
        ExpectEntries(reader, expected);
        EXPECT_FALSE(reader.GetEntry(0).Account().GetFullName().empty());
    }
}

// Paths as the walker reports them: beyond the classic limit, and below a drive's root with
// the root's backslash doubled ("C:\\x"), which the system reads as one only in the
// ordinary form.
TEST_F(FileReaderTest, LongPathsAreReadAsTheWalkerReportsThem)
{
    const auto [deep, longFile] = MakeLongPaths();
    ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_EQ(deep[2], L'\\');
    const auto doubled = [](const std::wstring& path) {
        return path.substr(0, 3) + L"\\" + path.substr(3);
    };
    // Every read goes to the system through the fetch seam, which counts its calls.
    FakeFileReader reader;
    reader.Unlisted = Answer::System();
    for (const std::wstring& path : {deep, longFile}) {
        std::vector<std::wstring> sids;
        const std::vector<ExpectedEntry> expected = SystemDacl(L"\\\\?\\" + path, sids);
        ASSERT_FALSE(expected.empty());
        for (const std::wstring& form : {path, doubled(path)}) {
            SCOPED_TRACE(testing::Message()
                         << form.substr(0, 24).c_str() << "... of " << form.size());
            reader.LoadFromFile(form);
            EXPECT_EQ(reader.FileName(), form);
            ExpectEntries(reader, expected);

            // Writing back what was read reaches the same file.
            std::vector<BYTE> dacl = reader.Descriptor;
            EXPECT_NO_THROW(reader.WriteDescriptor(dacl.data()));
        }
    }
}

// Names that the system rewrites in a path's ordinary form ("foo." read as "foo", "CON" as
// the console): each read reaches the item named, by its absolute path and by a relative one,
// and not the item beside it that the rewritten name reaches, whose DACL differs.
TEST_F(FileReaderTest, NamesTheSystemRewritesAreReadAsNamed)
{
    using namespace testsupport;
    ASSERT_TRUE(MakeRewrittenItems(folder)) << GetLastError();
    const InFolder inside(folder);
    ASSERT_TRUE(inside.Entered());
    TFileACLSpec reader;
    for (const RewrittenItem& item : RewrittenItems) {
        const std::vector<DaclEntry> own = DaclEntriesOf(folder + L"\\" + item.Name);
        std::vector<ExpectedEntry> expected;
        for (const DaclEntry& entry : own)
            expected.push_back({entry.Type, entry.Flags, entry.Mask, entry.Sid.c_str()});
        for (const std::wstring& path : {folder + L"\\" + item.Name, std::wstring(item.Name)}) {
            SCOPED_TRACE(testing::Message() << "\"" << path.c_str() << "\"");
            ASSERT_NO_THROW(reader.LoadFromFile(path));
            EXPECT_EQ(reader.FileName(), path);
            ExpectEntries(reader, expected);
        }
    }
}

TEST_F(FileReaderTest, OwnerOnlyPartOfARealFileHasNoEntries)
{
    // Every read goes to the system through the fetch seam, which counts its calls.
    FakeFileReader reader;
    reader.Unlisted = Answer::System();
    SetSecurityInfo(reader, OwnerOnly);
    EXPECT_NO_THROW(reader.LoadFromFile(file));
    EXPECT_FALSE(reader.Descriptor.empty());
    EXPECT_EQ(reader.Count(), 0);
}

TEST_F(FileReaderTest, MissingPathRaisesTheSystemText)
{
    TFileACLSpec reader;
    for (const std::wstring& path : {folder + L"\\missing.txt", folder + L"\\none\\x.txt"}) {
        SCOPED_TRACE(testing::Message() << path.c_str());
        ExpectMissingPath([&] { reader.LoadFromFile(path); });
        EXPECT_EQ(reader.Count(), 0);
    }
}

TEST_F(FileReaderTest, InvalidFunctionOnTheFirstCallRaisesTheGeneralClass)
{
    // Every read goes to the system through the fetch seam, which counts its calls.
    FakeFileReader reader;
    reader.Unlisted = Answer::System();
    reader.LoadFromFile(file);
    reader.ReadOwner();
    const std::vector<BYTE> descriptor = reader.Descriptor;
    const std::vector<BYTE> owner = reader.OwnerDescriptor;
    ASSERT_FALSE(descriptor.empty());
    ASSERT_FALSE(owner.empty());

    auto expectInvalidFunction = [&](auto&& call) {
        reader.NextFetchError = ERROR_INVALID_FUNCTION;
        reader.Fetches = 0;
        ExpectGeneralFailure(call, L"Appel de fonction incorrect", ERROR_INVALID_FUNCTION);
        EXPECT_EQ(reader.Fetches, 1) << "no call after the failed one";
    };
    expectInvalidFunction([&] { reader.LoadFromFile(file); });
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.Descriptor, descriptor);
    expectInvalidFunction([&] { reader.ReadOwner(); });
    EXPECT_EQ(reader.OwnerDescriptor, owner);
}

// The block kept from the last read is tried first: one call when it has room, the size
// asked and a second call only when it has not; any other failure of the first call is the
// read's, with the system's text for it.
TEST_F(FileReaderTest, TheKeptBlockIsReadIntoFirst)
{
    // Every read goes to the system through the fetch seam, which counts its calls.
    FakeFileReader reader;
    reader.Unlisted = Answer::System();
    reader.LoadFromFile(file);
    EXPECT_EQ(reader.Fetches, 2) << "no block yet: the size, then the read";
    const int count = reader.Count();
    ASSERT_GT(count, 0);

    reader.Fetches = 0;
    reader.LoadFromFile(file);
    EXPECT_EQ(reader.Fetches, 1) << "the kept block has room";
    EXPECT_EQ(reader.Count(), count);

    reader.Descriptor.resize(8); // too small for any descriptor with a DACL
    reader.Fetches = 0;
    reader.LoadFromFile(file);
    EXPECT_EQ(reader.Fetches, 2);
    EXPECT_EQ(reader.Count(), count);

    const struct {
        DWORD Error;
    } failures[] = {{ERROR_ACCESS_DENIED}, {ERROR_PRIVILEGE_NOT_HELD}, {ERROR_SHARING_VIOLATION}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.Error);
        reader.NextFetchError = failure.Error;
        reader.Fetches = 0;
        try {
            reader.LoadFromFile(file);
            ADD_FAILURE() << "no exception";
        }
        catch (const EFileAccess& e) {
            EXPECT_EQ(e.Code(), failure.Error);
            EXPECT_EQ(e.Message(), SystemErrorText(failure.Error));
        }
        EXPECT_EQ(reader.Fetches, 1) << "no call after the failed one";
        EXPECT_EQ(reader.Count(), 0);
    }
}

// The scan's load: a plain refusal comes back as its code, with no entry left from the read
// before it; what LoadFromFile raises otherwise is raised all the same, and the next read is
// whole again.
TEST_F(FileReaderTest, APlainRefusalIsReturnedInsteadOfRaisedWhenAsked)
{
    FakeFileReader reader;
    reader.Unlisted = Answer::System();
    ASSERT_EQ(reader.LoadFromFileUnlessRefused(file), 0u);
    const int count = reader.Count();
    ASSERT_GT(count, 0);

    for (const DWORD error :
         {ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD, ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(error);
        reader.NextFetchError = error;
        reader.Fetches = 0;
        EXPECT_EQ(reader.LoadFromFileUnlessRefused(file), error);
        EXPECT_EQ(reader.Fetches, 1) << "no call after the refused one";
        EXPECT_EQ(reader.Count(), 0) << "nothing of the read before";
        EXPECT_EQ(reader.LoadFromFileUnlessRefused(file), 0u);
        EXPECT_EQ(reader.Count(), count);
    }

    ExpectMissingPath([&] { reader.LoadFromFile(folder + L"\\missing.txt"); });
    EXPECT_EQ(reader.LoadFromFileUnlessRefused(folder + L"\\missing.txt"),
              DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(reader.Count(), 0);

    reader.NextFetchError = ERROR_INVALID_FUNCTION;
    ExpectGeneralFailure([&] { reader.LoadFromFileUnlessRefused(file); },
                         L"Appel de fonction incorrect", ERROR_INVALID_FUNCTION);
    reader.NextFetchError = ERROR_ACCESS_DENIED;
    EXPECT_THROW(reader.LoadFromFile(file), EFileAccess) << "a plain load still raises";
}

TEST_F(FileReaderTest, OwnerReadAndWrites)
{
    // Every read goes to the system through the fetch seam, which counts its calls.
    FakeFileReader reader;
    reader.Unlisted = Answer::System();
    reader.LoadFromFile(file);
    reader.ReadOwner();
    const int count = reader.Count();
    ASSERT_GT(count, 0);
    PSID ownerSid = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(reader.OwnerDescriptor.data(), &ownerSid, &defaulted));
    EXPECT_NE(ownerSid, nullptr);

    // Writing back what was read changes nothing and raises nothing.
    std::vector<BYTE> dacl = reader.Descriptor;
    std::vector<BYTE> owner = reader.OwnerDescriptor;
    EXPECT_NO_THROW(reader.WriteDescriptor(dacl.data()));
    EXPECT_NO_THROW(reader.WriteOwner(owner.data()));
    reader.LoadFromFile(file);
    EXPECT_EQ(reader.Count(), count);

    TFileACLSpec missing;
    ExpectMissingPath([&] { missing.LoadFromFile(folder + L"\\missing.txt"); });
    ExpectMissingPath([&] { missing.WriteDescriptor(dacl.data()); });
    ExpectMissingPath([&] { missing.WriteOwner(owner.data()); });
}

// ---- Registry keys

class KeyReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch.Created()); }

    unique_hkey Open(REGSAM access)
    {
        unique_hkey key = scratch.Open(access);
        EXPECT_TRUE(key);
        return key;
    }

    testsupport::ScratchKey scratch{L"acl2_test"};
};

TEST_F(KeyReaderTest, DaclMatchesTheSystem)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(scratch.Key(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor),
              0u);
    const unique_hlocal owner(descriptor);
    ASSERT_NE(dacl, nullptr);

    TRegACLSpec reader;
    reader.LoadFromKey(scratch.Key());
    EXPECT_EQ(reader.KeyHandle(), scratch.Key());
    ASSERT_EQ(reader.Count(), dacl->AceCount);
    ASSERT_GT(reader.Count(), 0);
    for (int i = 0; i < reader.Count(); ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, static_cast<DWORD>(i), reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(reader.GetEntry(i).AceType, ace->Header.AceType);
        EXPECT_EQ(reader.GetEntry(i).Mask, ace->Mask);
        EXPECT_TRUE(EqualSid(reader.GetEntry(i).Account().Sid(), &ace->SidStart));
    }
}

TEST_F(KeyReaderTest, WrittenDaclIsReadBack)
{
    const unique_hkey key = Open(READ_CONTROL | WRITE_DAC);
    std::vector<BYTE> descriptor = DescriptorFromSddl(L"D:(A;CI;KA;;;WD)(A;;KR;;;SY)");
    TRegACLSpec reader;
    reader.LoadFromKey(key.get());
    reader.WriteDescriptor(descriptor.data());
    reader.LoadFromKey(key.get());
    ExpectEntries(reader, {{0, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS, L"S-1-1-0"},
                           {0, 0, KEY_READ, L"S-1-5-18"}});
}

TEST_F(KeyReaderTest, HandleWithoutTheNeededAccessRaisesTheGeneralClass)
{
    const unique_hkey key = Open(KEY_SET_VALUE);
    std::vector<BYTE> descriptor = DescriptorFromSddl(L"D:(A;;KA;;;WD)");
    TRegACLSpec reader;
    const std::wstring denied = SystemErrorText(ERROR_ACCESS_DENIED);
    ExpectGeneralFailure([&] { reader.LoadFromKey(key.get()); }, denied, ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.Count(), 0);
    ExpectGeneralFailure([&] { reader.ReadOwner(); }, denied, ERROR_ACCESS_DENIED);
    ExpectGeneralFailure([&] { reader.WriteDescriptor(descriptor.data()); }, denied,
                         ERROR_ACCESS_DENIED);
}

TEST_F(KeyReaderTest, ReadsTheOwnerIntoItsOwnBlock)
{
    FakeKeyReader reader;
    reader.Unlisted = Answer::System();
    reader.LoadFromKey(scratch.Key());
    reader.ReadOwner();
    ASSERT_FALSE(reader.OwnerDescriptor.empty());
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(reader.OwnerDescriptor.data(), &sid, &defaulted));
    EXPECT_NE(sid, nullptr);
    EXPECT_GT(reader.Count(), 0) << "the owner read leaves the entries alone";
}

} // namespace
