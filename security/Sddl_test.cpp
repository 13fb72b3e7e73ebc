// The descriptor's text form read through the readers, whole or in part.
#include "security/Sddl.h"

#include "security/AceText.h"
#include "security/acl2_test_support.h"
#include "testsupport/EntryCases.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <variant>

using namespace acl2test;

namespace {

constexpr BYTE MainParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION EveryPart =
    MainParts | SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

// The system's own text of a descriptor.
std::wstring SystemSddl(std::vector<BYTE> descriptor, SECURITY_INFORMATION info)
{
    LPWSTR text = nullptr;
    ULONG length = 0;
    EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor.data(), SDDL_REVISION_1, info, &text, &length));
    const unique_hlocal owner(text);
    return text ? text : L"";
}

struct Case {
    const char* name;
    std::variant<const wchar_t*, DWORD> main, sacl, label; // the object's answers, as SDDL
    const wchar_t* readable; // what of the object could be read, as SDDL
    BYTE unread;
    DWORD firstError;          // 0: every part read
    const wchar_t* unreadLine; // "{code}" stands for the system's message of that code
};

// The line with each "{code}" replaced by the system's message for code.
std::wstring WithMessages(const wchar_t* line)
{
    std::wstring text = line;
    for (size_t open = text.find(L'{'); open != std::wstring::npos; open = text.find(L'{', open)) {
        const size_t close = text.find(L'}', open);
        const std::wstring message = SystemErrorText(
            static_cast<DWORD>(std::stoul(text.substr(open + 1, close - open - 1))));
        text.replace(open, close - open + 1, message);
        open += message.size();
    }
    return text;
}

// A refusal goes as the system's: through the file reader's fetch seam, or raised with the
// general class and the status text as the registry reader does.
Answer ToAnswer(const std::variant<const wchar_t*, DWORD>& given)
{
    if (const DWORD* code = std::get_if<DWORD>(&given))
        return Answer::Error(*code);
    return Answer::Sddl(std::get<const wchar_t*>(given));
}

testsupport::Answers AnswersOf(const Case& c)
{
    return {{MainParts, ToAnswer(c.main)},
            {SACL_SECURITY_INFORMATION, ToAnswer(c.sacl)},
            {LABEL_SECURITY_INFORMATION, ToAnswer(c.label)}};
}

const wchar_t* const FileMain =
    L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(D;;WD;;;S-1-5-21-1-2-3-1001)";
const wchar_t* const KeyMain = L"O:SYG:SYD:AI(A;CIID;KA;;;BA)(A;CIID;KR;;;BU)";

const Case Cases[] = {
    {"the SACL read carries the label as well", FileMain, L"S:AI(AU;SAFA;FA;;;WD)(ML;;NW;;;HI)",
     L"S:(ML;;NW;;;HI)",
     L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(D;;WD;;;S-1-5-21-1-2-3-1001)"
     L"S:AI(AU;SAFA;FA;;;WD)(ML;;NW;;;HI)",
     0, 0, L""},
    {"the label comes from its own read", FileMain, L"S:P(AU;FA;0x1301bf;;;BU)",
     L"S:(ML;OICI;NWNR;;;LW)",
     L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(D;;WD;;;S-1-5-21-1-2-3-1001)"
     L"S:P(AU;FA;0x1301bf;;;BU)(ML;OICI;NWNR;;;LW)",
     0, 0, L""},
    {"SACL refused for want of the privilege: the label is still given", FileMain,
     DWORD{ERROR_PRIVILEGE_NOT_HELD}, L"S:(ML;;NWNRNX;;;S-1-16-16384)",
     L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(D;;WD;;;S-1-5-21-1-2-3-1001)"
     L"S:(ML;;NWNRNX;;;S-1-16-16384)",
     SACL_SECURITY_INFORMATION, ERROR_PRIVILEGE_NOT_HELD, L"Non lu : SACL ({1314})"},
    {"label refused, the SACL not", FileMain, L"S:(AU;SA;FA;;;WD)", DWORD{ERROR_NOT_SUPPORTED},
     L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(D;;WD;;;S-1-5-21-1-2-3-1001)"
     L"S:(AU;SA;FA;;;WD)",
     LABEL_SECURITY_INFORMATION, ERROR_NOT_SUPPORTED, L"Non lu : label ({50})"},
    {"SACL and label refused", FileMain, DWORD{ERROR_PRIVILEGE_NOT_HELD},
     DWORD{ERROR_ACCESS_DENIED}, FileMain, SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
     ERROR_PRIVILEGE_NOT_HELD, L"Non lu : SACL ({1314}) ; label ({5})"},
    {"owner, group and DACL refused, the SACL not", DWORD{ERROR_ACCESS_DENIED},
     L"S:(AU;SA;FA;;;WD)", L"S:(ML;;NW;;;HI)", L"S:(AU;SA;FA;;;WD)(ML;;NW;;;HI)", MainParts,
     ERROR_ACCESS_DENIED, L"Non lu : propriétaire, groupe et DACL ({5})"},
    {"nothing readable", DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_FILE_NOT_FOUND},
     DWORD{ERROR_FILE_NOT_FOUND}, L"",
     MainParts | SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, ERROR_FILE_NOT_FOUND,
     L"Non lu : propriétaire, groupe et DACL ({2}) ; SACL ({2}) ; label ({2})"},
    {"no SACL at all", KeyMain, L"", L"", KeyMain, 0, 0, L""},
    {"a null DACL", L"O:SYG:SYD:NO_ACCESS_CONTROL", L"", L"S:(ML;;NW;;;LW)",
     L"O:SYG:SYD:NO_ACCESS_CONTROLS:(ML;;NW;;;LW)", 0, 0, L""},
};

// The parts whose text the system gives for what was read: the label entries travel in the
// SACL, so either read gives it.
SECURITY_INFORMATION ReadParts(BYTE unread)
{
    SECURITY_INFORMATION info = 0;
    if ((unread & MainParts) == 0)
        info |= MainParts;
    if ((~unread & (SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION)) != 0)
        info |= SACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
    return info;
}

template <typename Reader, typename Read> void CheckCases(Read read)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        reader.Parts() = AnswersOf(c);
        reader.Unlisted = Answer::Other(); // only the three reads
        const TDescriptorSddl result = read(reader);
        const std::wstring expected =
            *c.readable ? SystemSddl(DescriptorFromSddl(c.readable), ReadParts(c.unread)) : L"";
        EXPECT_EQ(result.Sddl, expected);
        EXPECT_EQ(result.Unread, c.unread);
        EXPECT_EQ(result.Message, c.firstError ? SystemErrorText(c.firstError) : std::wstring());
        EXPECT_EQ(UnreadLine(result), WithMessages(c.unreadLine));
    }
}

TEST(DescriptorSddl, FileTextMatchesTheSystemsOwnForWhatCouldBeRead)
{
    CheckCases<FakeFileReader>(
        [](FakeFileReader& reader) { return FileDescriptorSddl(reader, L"C:\\crafted"); });
}

TEST(DescriptorSddl, KeyTextMatchesTheSystemsOwnForWhatCouldBeRead)
{
    CheckCases<FakeKeyReader>(
        [](FakeKeyReader& reader) { return KeyDescriptorSddl(reader, HKEY_CURRENT_USER); });
}

TEST(DescriptorSddl, SaclKeepsItsOwnFlags)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    std::vector<BYTE> probe = DescriptorFromSddl(L"S:P");
    ASSERT_TRUE(GetSecurityDescriptorControl(probe.data(), &control, &revision));
    if ((control & SE_SACL_PROTECTED) == 0)
        GTEST_SKIP() << "this system's SDDL parser files the SACL's flags under the DACL";

    FakeKeyReader reader;
    reader.Parts() = {{MainParts, DescriptorFromSddl(L"O:SYG:SYD:(A;;KA;;;SY)")},
                      {SACL_SECURITY_INFORMATION, DescriptorFromSddl(L"S:PAI(AU;SA;KA;;;WD)")},
                      {LABEL_SECURITY_INFORMATION, DescriptorFromSddl(L"S:(ML;CI;NW;;;ME)")}};
    EXPECT_EQ(
        KeyDescriptorSddl(reader, HKEY_CURRENT_USER).Sddl,
        SystemSddl(DescriptorFromSddl(L"O:SYG:SYD:(A;;KA;;;SY)S:PAI(AU;SA;KA;;;WD)(ML;CI;NW;;;ME)"),
                   EveryPart));
}

TEST(DescriptorSddl, LeavesTheReaderCleanOnItsPart)
{
    FakeFileReader reader;
    reader.Parts() = {
        {MainParts, DescriptorFromSddl(FileMain)},
        {SACL_SECURITY_INFORMATION, Answer::Error(ERROR_PRIVILEGE_NOT_HELD)},
        {LABEL_SECURITY_INFORMATION, DescriptorFromSddl(L"S:(ML;;NW;;;HI)")},
        {DACL_SECURITY_INFORMATION, DescriptorFromSddl(L"D:(A;;FA;;;SY)(A;;FA;;;BA)")}};
    SetSecurityInfo(reader, LABEL_SECURITY_INFORMATION);
    reader.LoadFromFile(L"C:\\before");
    ASSERT_EQ(reader.Count(), 1);

    FileDescriptorSddl(reader, L"C:\\crafted");
    EXPECT_EQ(reader.SecurityInfo(), LABEL_SECURITY_INFORMATION);
    EXPECT_EQ(reader.Count(), 0);
    SetSecurityInfo(reader, DACL_SECURITY_INFORMATION);
    reader.LoadFromFile(L"C:\\after");
    EXPECT_EQ(reader.Count(), 2);
}

// The count of entries written in the part of a text that starts with prefix ("D:", "S:"):
// its groups in brackets, the brackets of a condition or of quoted text inside an entry
// aside. The count holds whatever the system writes inside an entry.
size_t EntriesOfText(const std::wstring& sddl, const std::wstring& prefix)
{
    const size_t start = sddl.find(prefix);
    if (start == std::wstring::npos)
        return 0;
    size_t count = 0;
    int depth = 0;
    bool quoted = false;
    for (size_t at = start + prefix.size(); at < sddl.size(); ++at) {
        const wchar_t c = sddl[at];
        if (quoted) {
            quoted = c != L'"';
            continue;
        }
        if (c == L'"')
            quoted = true;
        else if (c == L'(' && depth++ == 0)
            ++count;
        else if (c == L')')
            --depth;
        else if (depth == 0 && c != L'P' && c != L'A' && c != L'I' && c != L'R')
            break; // the next part's prefix
    }
    return count;
}

// The count of mentions of text in line.
size_t Mentions(const std::wstring& line, const std::wstring& text)
{
    size_t count = 0;
    for (size_t at = line.find(text); at != std::wstring::npos; at = line.find(text, at + 1))
        ++count;
    return count;
}

TEST(DescriptorSddl, EntriesTheSystemCannotPutIntoTextAreNamedAndTheRestIsGiven)
{
    // Every case in the DACL and in the SACL, each between plain entries that the text must
    // keep; the label read adds its own entry to the SACL.
    const std::vector<testsupport::EntryCase> cases = testsupport::EntryCases();
    std::vector<std::vector<BYTE>> dacl{
        RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-5-18")};
    std::vector<std::vector<BYTE>> sacl{
        RawAce(SYSTEM_AUDIT_ACE_TYPE, FAILED_ACCESS_ACE_FLAG, FILE_ALL_ACCESS, L"S-1-1-0")};
    for (const testsupport::EntryCase& c : cases) {
        dacl.push_back(c.ace);
        sacl.push_back(c.ace);
    }
    dacl.push_back(RawAce(ACCESS_DENIED_ACE_TYPE, 0, FILE_WRITE_DATA, L"S-1-1-0"));
    const DWORD total = static_cast<DWORD>(dacl.size());

    FakeFileReader reader;
    reader.Parts() = {{MainParts, testsupport::DaclDescriptor(dacl)},
                      {SACL_SECURITY_INFORMATION, testsupport::SaclDescriptor(sacl)},
                      {LABEL_SECURITY_INFORMATION, Answer::Sddl(L"S:(ML;;NW;;;LW)")}};
    const TDescriptorSddl result = FileDescriptorSddl(reader, L"C:\\crafted");
    const std::wstring line = UnreadLine(result);
    SCOPED_TRACE(ToUtf8(result.Sddl + L"\n" + line));
    EXPECT_EQ(result.Unread, 0);
    EXPECT_TRUE(result.Message.empty());
    ASSERT_FALSE(result.Sddl.empty());
    // The plain entries, as the system writes each.
    for (const wchar_t* plain :
         {L"D:(A;;FA;;;SY)", L"D:(D;;0x2;;;WD)", L"S:(AU;FA;FA;;;WD)", L"S:(ML;;NW;;;LW)"}) {
        const std::wstring text = SystemSddl(DescriptorFromSddl(plain), EveryPart).substr(2);
        EXPECT_NE(result.Sddl.find(text), std::wstring::npos) << ToUtf8(text);
    }

    // Each entry is in the text or named, never both, never neither; the broken ones are
    // named with their type and why, at their place in each part.
    const size_t daclInText = EntriesOfText(result.Sddl, L"D:");
    const size_t saclInText = EntriesOfText(result.Sddl, L"S:");
    const size_t daclNamed = Mentions(line, L" de la DACL (");
    const size_t saclNamed = Mentions(line, L" de la SACL (");
    EXPECT_EQ(daclInText + daclNamed, total);
    EXPECT_EQ(saclInText + saclNamed, total); // the label's entry in place of the last
    EXPECT_EQ(result.Unconverted.size(), daclNamed + saclNamed);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].malformed)
            continue;
        SCOPED_TRACE(cases[i].name);
        const std::wstring type = L" (type " + AceTypeCode(cases[i].type) + L" : ";
        for (const wchar_t* part : {L" de la DACL", L" de la SACL"})
            EXPECT_EQ(Mentions(line, L"entrée " + std::to_wstring(i + 2) + part + type), 1u);
    }
    // Named in the order of the text: the DACL's entries, then the SACL's, each by position.
    EXPECT_TRUE(
        std::is_sorted(result.Unconverted.begin(), result.Unconverted.end(),
                       [](const TUnconvertedEntry& a, const TUnconvertedEntry& b) {
                           return std::pair(a.Part == SACL_SECURITY_INFORMATION, a.Position) <
                                  std::pair(b.Part == SACL_SECURITY_INFORMATION, b.Position);
                       }));
    EXPECT_EQ(line.rfind(L"Non lu : entrée ", 0), 0u);
}

TEST(DescriptorSddl, EntriesAnAclAnnouncesButEndsBeforeAreNamed)
{
    const std::vector<BYTE> acl = testsupport::AclOf(
        {RawAce(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, L"S-1-5-18")}, ACL_REVISION, 3);
    FakeFileReader reader;
    reader.Parts() = {{MainParts, testsupport::DescriptorOf(acl)},
                      {SACL_SECURITY_INFORMATION, Answer::None()},
                      {LABEL_SECURITY_INFORMATION, Answer::None()}};
    const TDescriptorSddl result = FileDescriptorSddl(reader, L"C:\\crafted");
    EXPECT_EQ(result.Sddl, L"D:(A;;FA;;;SY)");
    EXPECT_EQ(UnreadLine(result), L"Non lu : entrée 2 de la DACL (après la fin de l'ACL) ; "
                                  L"entrée 3 de la DACL (après la fin de l'ACL)");
}

// A descriptor as the system returns it for the given parts.
std::vector<BYTE> FileSecurity(const std::wstring& path, SECURITY_INFORMATION info)
{
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), info, nullptr, 0, &needed);
    std::vector<BYTE> block(needed);
    EXPECT_TRUE(GetFileSecurityW(path.c_str(), info, block.data(), needed, &needed));
    return block;
}

std::vector<BYTE> KeySecurity(HKEY key, SECURITY_INFORMATION info)
{
    DWORD needed = 0;
    RegGetKeySecurity(key, info, nullptr, &needed);
    std::vector<BYTE> block(needed);
    EXPECT_EQ(RegGetKeySecurity(key, info, block.data(), &needed), ERROR_SUCCESS);
    return block;
}

// Whatever the rights of the run (a SACL needs the security privilege; Wine stores no
// SACL or label for files), owner, group and DACL come first and as the system gives them,
// and a message comes exactly with a part left unread.
void ExpectRealObject(const TDescriptorSddl& result, const std::wstring& main)
{
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(result.Sddl.substr(0, main.size()), main);
    const std::wstring rest = result.Sddl.substr(std::min(main.size(), result.Sddl.size()));
    EXPECT_TRUE(rest.empty() || rest.rfind(L"S:", 0) == 0) << ToUtf8(rest);
    EXPECT_EQ(result.Unread & MainParts, 0);
    EXPECT_EQ(result.Message.empty(), result.Unread == 0) << ToUtf8(result.Message);
    EXPECT_EQ(UnreadLine(result).empty(), result.Unread == 0) << ToUtf8(UnreadLine(result));
}

TEST(DescriptorSddl, RealFileAndFolder)
{
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    wchar_t file[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(folder, L"sdl", 0, file), 0u);
    for (const std::wstring& path : {std::wstring(file), std::wstring(folder)}) {
        SCOPED_TRACE(ToUtf8(path));
        TFileACLSpec reader;
        ExpectRealObject(FileDescriptorSddl(reader, path),
                         SystemSddl(FileSecurity(path, MainParts), MainParts));
    }
    DeleteFileW(file);
}

TEST(DescriptorSddl, RealKey)
{
    unique_hkey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    TRegACLSpec reader;
    ExpectRealObject(KeyDescriptorSddl(reader, key.get()),
                     SystemSddl(KeySecurity(key.get(), MainParts), MainParts));
}

TEST(DescriptorSddl, MissingFileGivesNoTextAndTheSystemsMessage)
{
    const wchar_t* const path = L"C:\\no\\such\\file.txt";
    DWORD needed = 0;
    ASSERT_FALSE(GetFileSecurityW(path, MainParts, nullptr, 0, &needed));
    const DWORD code = GetLastError();
    TFileACLSpec reader;
    const TDescriptorSddl result = FileDescriptorSddl(reader, path);
    EXPECT_EQ(result.Sddl, L"");
    EXPECT_EQ(result.Unread, EveryPart);
    EXPECT_EQ(result.Message, SystemErrorText(code));
    const std::wstring message = SystemErrorText(code);
    EXPECT_EQ(UnreadLine(result), L"Non lu : propriétaire, groupe et DACL (" + message +
                                      L") ; SACL (" + message + L") ; label (" + message + L")");
}

} // namespace
