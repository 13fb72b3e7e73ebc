// The window-free label scan: what it reports, in order, for folders the walker hands it and
// for keys it walks itself, over fake readers that hand out crafted label parts.
#include "scan/ItemWalk.h"

#include "security/EntryParts.h"
#include "testsupport/ClassesRegistry.h"
#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/RefusingRegistry.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"
#include "testsupport/SecurityPrivilege.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::Answer;
using testsupport::Answers;
using testsupport::FakeFileReader;
using testsupport::FakeKeyReader;
using testsupport::ReadLog;

const wchar_t* const LowLabel = L"S:(ML;;NW;;;LW)";
const wchar_t* const NoLabel = L"S:";

// The lookups of the integrity levels fail, as under Wine: a line names its level by its SID,
// on any system.
std::map<std::wstring, DWORD> UnnamedLevels()
{
    std::map<std::wstring, DWORD> failures;
    for (const wchar_t* level : {L"S-1-16-4096", L"S-1-16-8192", L"S-1-16-12288", L"S-1-16-16384"})
        failures[level] = ERROR_NONE_MAPPED;
    return failures;
}

// What the scan reports, in the order it reports it; Examine answers false at StopAt.
class EventLog final : public TWalkEvents {
  public:
    // A key is examined by its path below its hive, as the window's status shows it.
    bool Examine(const TWalkItem& item) override
    {
        const std::wstring name = item.Kind == TItemKind::Key ? ShownKeyName(item.Path) : item.Path;
        Events.push_back(L"examine " + name);
        return name != StopAt;
    }
    void Found(const TLabelFound& found) override { Events.push_back(L"line " + found.Line()); }
    void Skipped(const TWalkItem& item, TSkipWhat what, const Exception& reason) override
    {
        Events.push_back(L"skipped " + ShownItem(item) + L"\t" + SkipWhatName(what) + L"\t" +
                         reason.Message());
    }

    // The events of one kind ("examine ", "line ", "skipped "), without their kind.
    std::vector<std::wstring> Of(const std::wstring& kind) const
    {
        std::vector<std::wstring> found;
        for (const std::wstring& event : Events)
            if (event.starts_with(kind))
                found.push_back(event.substr(kind.size()));
        return found;
    }

    std::vector<std::wstring> Events;
    std::wstring StopAt;
};

std::string Narrow(const std::vector<std::wstring>& lines)
{
    std::string text;
    for (const std::wstring& line : lines)
        text += ToUtf8(line) + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------
// Folders

class FolderLabelScan : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch.Created()); }

    testsupport::ScratchFolder scratch{L"TestFileACL_scan"};
    std::map<std::wstring, int> lookups;
    testsupport::FakeAccount lookup{UnnamedLevels(), lookups};
    TAccountNames names{lookup};
    EventLog events;
    ReadLog log;
};

TEST_F(FolderLabelScan, EachEntryIsExaminedAndOnlyALabelledFolderGivesItsLine)
{
    for (const wchar_t* name : {L"labelled", L"plain", L"denied", L"broken"})
        ASSERT_TRUE(scratch.AddFolder(name));
    ASSERT_TRUE(scratch.AddFile(L"file.txt"));
    const std::wstring labelled = scratch.PathOf(L"labelled");
    const std::wstring plain = scratch.PathOf(L"plain");
    const std::wstring denied = scratch.PathOf(L"denied");
    const std::wstring file = scratch.PathOf(L"file.txt");
    FakeFileReader reader(
        {{labelled, {{LABEL_SECURITY_INFORMATION, Answer::Sddl(LowLabel)}}},
         {plain, {{LABEL_SECURITY_INFORMATION, Answer::Sddl(NoLabel)}}},
         {denied,
          {{LABEL_SECURITY_INFORMATION, Answer::Error(ERROR_ACCESS_DENIED, L"refus\u00e9")}}},
         {file, {{LABEL_SECURITY_INFORMATION, Answer::Sddl(LowLabel)}}}},
        log);
    TLabelCheck check(names, events, false);
    TItemWalk scan(&reader, nullptr, nullptr, check, events);

    for (const std::wstring& path : {labelled, plain, denied}) {
        bool abortWalk = false;
        scan.FolderEntry(path, false, abortWalk);
        EXPECT_FALSE(abortWalk) << ToUtf8(path);
    }
    bool abortWalk = false;
    scan.FolderEntry(file, true, abortWalk);
    EXPECT_FALSE(abortWalk);

    const std::vector<std::wstring> expected{
        L"examine " + labelled, L"line " + labelled + L";S-1-16-4096",          L"examine " + plain,
        L"examine " + denied,   L"skipped " + denied + L"\tlabel\trefus\u00e9", L"examine " + file,
    };
    EXPECT_EQ(events.Events, expected) << Narrow(events.Events);
    EXPECT_EQ(log.Paths, (std::vector<std::wstring>{labelled, plain, denied}))
        << "a file is examined, never read";
    EXPECT_EQ(log.Parts, std::vector<BYTE>(3, LABEL_SECURITY_INFORMATION))
        << "the scan reads the label part only";
}

TEST_F(FolderLabelScan, AFalseExamineStopsTheWalkBeforeTheEntryIsRead)
{
    ASSERT_TRUE(scratch.AddFolder(L"a"));
    const std::wstring a = scratch.PathOf(L"a");
    FakeFileReader reader({{L"", {{LABEL_SECURITY_INFORMATION, Answer::Sddl(LowLabel)}}}}, log);
    TLabelCheck check(names, events, false);
    TItemWalk scan(&reader, nullptr, nullptr, check, events);
    events.StopAt = a;

    bool abortWalk = false;
    scan.FolderEntry(a, false, abortWalk);
    EXPECT_TRUE(abortWalk);
    EXPECT_EQ(events.Events, std::vector<std::wstring>{L"examine " + a});
    EXPECT_TRUE(log.Paths.empty());
}

TEST_F(FolderLabelScan, WithoutAFileReaderEntriesAreOnlyExamined)
{
    TLabelCheck check(names, events, false);
    TItemWalk scan(nullptr, nullptr, nullptr, check, events);
    bool abortWalk = false;
    scan.FolderEntry(scratch.Path(), false, abortWalk);
    EXPECT_FALSE(abortWalk);
    EXPECT_EQ(events.Events, std::vector<std::wstring>{L"examine " + scratch.Path()});
}

TEST_F(FolderLabelScan, AnExceptionOfAnotherKindPassesOn)
{
    FakeFileReader reader({{L"", {{LABEL_SECURITY_INFORMATION, Answer::Other()}}}}, log);
    TLabelCheck check(names, events, false);
    TItemWalk scan(&reader, nullptr, nullptr, check, events);
    bool abortWalk = false;
    EXPECT_THROW(scan.FolderEntry(scratch.Path(), false, abortWalk), std::runtime_error);
    EXPECT_EQ(events.Of(L"skipped "), std::vector<std::wstring>{});
}

// A check that reads the parts it names, in order, and keeps how many entries each gave (-1:
// the read was refused).
class PartsCheck final : public TItemCheck {
  public:
    explicit PartsCheck(SECURITY_INFORMATION parts) noexcept : parts_(parts) {}
    SECURITY_INFORMATION Parts() const noexcept override { return parts_; }
    DWORD Check(TACLSpec& reader, const TLoad& load, const TWalkItem&, TSkipWhat&) override
    {
        for (const BYTE part : {LabelPart.Value, DaclPart.Value, SaclPart.Value})
            if (parts_ & part)
                Entries[part] = load(part) ? -1 : reader.Count();
        return 0;
    }
    std::map<BYTE, int> Entries;

  private:
    SECURITY_INFORMATION parts_;
};

// The parts a check names are fetched in one call where the system gives them together, and
// each decoded from that block; where the whole is refused, each part is fetched alone, so a
// refused part hides none of the others. Label and audit entries share the SACL: a check that
// reads both gets the SACL in a call of its own. A part the block does not hold is fetched
// alone, so that its refusal is seen.
TEST_F(FolderLabelScan, ThePartsACheckNamesAreReadInOneCallWhereTheSystemGivesThemTogether)
{
    constexpr BYTE Label = LABEL_SECURITY_INFORMATION;
    constexpr BYTE Dacl = DACL_SECURITY_INFORMATION;
    constexpr BYTE Sacl = SACL_SECURITY_INFORMATION;
    const std::wstring both = L"D:(A;;FA;;;SY)(A;;FR;;;WD)S:(ML;;NW;;;LW)";
    const struct {
        const char* name;
        SECURITY_INFORMATION parts;
        Answers answers;
        std::vector<BYTE> reads;
        std::map<BYTE, int> entries;
    } cases[] = {
        {"one part: one call", Label, {{Label, Answer::Sddl(LowLabel)}}, {Label}, {{Label, 1}}},
        {"two parts given together: one call",
         Label | Dacl,
         {{Label | Dacl, Answer::Sddl(both)}},
         {Label | Dacl},
         {{Label, 1}, {Dacl, 2}}},
        {"the whole refused: each part alone",
         Label | Dacl,
         {{Label | Dacl, Answer::Error(ERROR_ACCESS_DENIED)},
          {Label, Answer::Error(ERROR_ACCESS_DENIED)},
          {Dacl, Answer::Sddl(L"D:(A;;FA;;;SY)")}},
         {Label | Dacl, Label, Dacl},
         {{Label, -1}, {Dacl, 1}}},
        {"the whole given without a block: each part alone",
         Label | Dacl,
         {{Label, Answer::Sddl(LowLabel)}, {Dacl, Answer::Sddl(L"D:(A;;FA;;;SY)")}},
         {Label | Dacl, Label, Dacl},
         {{Label, 1}, {Dacl, 1}}},
        {"a part missing from the block: that part alone",
         Label | Dacl,
         {{Label | Dacl, Answer::Sddl(L"D:(A;;FA;;;SY)")},
          {Label, Answer::Error(ERROR_ACCESS_DENIED)}},
         {Label | Dacl, Label},
         {{Label, -1}, {Dacl, 1}}},
        {"label and SACL: the SACL alone",
         Label | Dacl | Sacl,
         {{Label | Dacl, Answer::Sddl(both)}, {Sacl, Answer::Sddl(L"S:(AU;SA;FA;;;WD)")}},
         {Label | Dacl, Sacl},
         {{Label, 1}, {Dacl, 2}, {Sacl, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadLog caseLog;
        FakeFileReader reader({{L"", c.answers}}, caseLog);
        PartsCheck check(c.parts);
        TItemWalk scan(&reader, nullptr, nullptr, check, events);
        bool abortWalk = false;
        scan.FolderEntry(scratch.Path(), false, abortWalk);
        EXPECT_EQ(caseLog.Parts, c.reads);
        EXPECT_EQ(check.Entries, c.entries);
    }
}

TEST(FolderScanMask, TheSelectedPathFollowedByTheMaskAlways)
{
    const struct {
        const wchar_t* Path;
        const wchar_t* Mask;
    } cases[] = {
        {L"C:\\Users\\x", L"C:\\Users\\x\\*.*"},
        // A drive's root already ends with a backslash: the walker reads the two as one.
        {L"C:\\", L"C:\\\\*.*"},
        {L"", L"\\*.*"},
        {L"Poste de travail", L"Poste de travail\\*.*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderScanMask(c.Path), c.Mask) << ToUtf8(c.Path);
}

// A path that the walk of a drive's root joined ("C:\\big") is written as a path typed
// below the root; a share's and the system form's leading pair stays.
TEST(SingleSeparators, EachNameBehindOneBackslashWhateverTheStart)
{
    const struct {
        const wchar_t* Walked;
        const wchar_t* Named;
    } cases[] = {
        {L"C:\\\\big", L"C:\\big"},
        {L"C:\\\\big\\small\\f.txt", L"C:\\big\\small\\f.txt"},
        {L"C:\\", L"C:\\"},
        {L"C:\\big", L"C:\\big"},
        {L"\\\\server\\share\\\\big", L"\\\\server\\share\\big"},
        {L"\\\\?\\C:\\\\big", L"\\\\?\\C:\\big"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleSeparators(c.Walked), c.Named) << ToUtf8(c.Walked);
}

// ---------------------------------------------------------------------------------------
// Keys

// What the key reader gives each key: the label from the key's value "TestLabel" (SDDL; none:
// an empty part), a refusal when it holds "TestFailure".
Answer LabelFromValues(HKEY key, BYTE part)
{
    if (part != LABEL_SECURITY_INFORMATION)
        return Answer::Other(); // the scan reads no other part
    if (const std::wstring failure = testsupport::KeyValue(key, L"TestFailure"); !failure.empty())
        return Answer::Error(ERROR_ACCESS_DENIED, failure);
    const std::wstring sddl = testsupport::KeyValue(key, L"TestLabel");
    return Answer::Sddl(sddl.empty() ? NoLabel : sddl);
}

class KeyLabelScan : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Created());
        base = L"\\" + scratch.Path() + L"\\";
    }

    // Makes the key named name (any characters, a NUL included) below parent ("" the scratch
    // key) with the given values.
    void AddKey(const std::wstring& parent, const std::wstring& name,
                const std::map<std::wstring, std::wstring>& values = {})
    {
        const unique_hkey key = scratch.AddKeyNamed(parent, name);
        ASSERT_TRUE(key) << "error " << ::GetLastError();
        for (const auto& [value, text] : values)
            ASSERT_TRUE(testsupport::SetKeyValue(key.get(), value, text)) << ::GetLastError();
    }

    testsupport::ScratchKey scratch{L"TestFileACL_scan"};
    std::wstring base; // the scratch key's path below its hive, "\Software\<name>\"
    std::map<std::wstring, int> lookups;
    testsupport::FakeAccount lookup{UnnamedLevels(), lookups};
    TAccountNames names{lookup};
    EventLog events;
    ReadLog log;
};

// A registry whose first listing stops with an error after its first name.
class PartlyListingRegistry final : public TRegistryExt {
  public:
    LSTATUS ListKeyNames(TStringList& list) override
    {
        const LSTATUS status = TRegistryExt::ListKeyNames(list);
        if (failed_ || status != ERROR_SUCCESS || list.Count() < 2)
            return status;
        failed_ = true;
        const std::wstring first = list[0];
        list.Clear();
        list.Add(first);
        return ERROR_ACCESS_DENIED;
    }

  private:
    bool failed_ = false;
};

TEST_F(KeyLabelScan, AListingThatStopsIsReportedAndTheSubkeysListedBeforeAreWalked)
{
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"a", {{L"TestLabel", LowLabel}}));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"b", {{L"TestLabel", LowLabel}}));
    FakeKeyReader reader(LabelFromValues, &log);
    PartlyListingRegistry registry;

    TLabelCheck check(names, events, false);
    ASSERT_TRUE(TItemWalk(nullptr, &reader, &registry, check, events)
                    .Keys(HKEY_CURRENT_USER, L"\\" + scratch.Path()));

    const std::wstring full = L"HKCU" + base;
    const std::vector<std::wstring> expected{
        L"examine " + base,
        L"skipped " + full + L"\tlisting\tSous-cl\u00e9s non list\u00e9es : " +
            SystemErrorText(ERROR_ACCESS_DENIED),
        L"examine " + base + L"a\\",
        L"line " + full + L"a\\;S-1-16-4096",
    };
    EXPECT_EQ(events.Events, expected) << Narrow(events.Events);
}

TEST_F(KeyLabelScan, KeysInDepthFirstOrderAndAFailingKeySkippedWithItsSubkeys)
{
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"a", {{L"TestLabel", LowLabel}}));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"a", L"x"));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"b", {{L"TestFailure", L"refus\u00e9"}}));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"b", L"y", {{L"TestLabel", LowLabel}}));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"c", {{L"TestLabel", L"S:(ML;;NW;;;ME)"}}));
    FakeKeyReader reader(LabelFromValues, &log);
    TRegistryExt registry;

    TLabelCheck check(names, events, false);
    ASSERT_TRUE(TItemWalk(nullptr, &reader, &registry, check, events)
                    .Keys(HKEY_CURRENT_USER, L"\\" + scratch.Path()));

    const std::wstring full = L"HKCU" + base;
    const std::vector<std::wstring> expected{
        L"examine " + base,
        L"examine " + base + L"a\\",
        L"line " + full + L"a\\;S-1-16-4096",
        L"examine " + base + L"a\\x\\",
        L"examine " + base + L"b\\",
        L"skipped " + full + L"b\\\tlabel\trefus\u00e9",
        L"examine " + base + L"c\\",
        L"line " + full + L"c\\;S-1-16-8192",
    };
    EXPECT_EQ(events.Events, expected) << Narrow(events.Events);
}

// A registry that keeps the path and the rights of each open it is asked for.
class OpenLog final : public TRegistryExt {
  public:
    std::vector<std::wstring> Paths;
    std::vector<REGSAM> Rights;

  protected:
    LSTATUS OpenPath(HKEY parent, const std::wstring& path, REGSAM access, TKeyUse use,
                     unique_hkey& key) override
    {
        Paths.push_back(path);
        Rights.push_back(access);
        return TRegistryExt::OpenPath(parent, path, access, use, key);
    }
};

// A check that reads nothing and asks for the keys to be opened for use.
class OpenedFor final : public TItemCheck {
  public:
    explicit OpenedFor(TKeyUse use) noexcept : use_(use) {}
    SECURITY_INFORMATION Parts() const noexcept override { return 0; }
    DWORD Check(TACLSpec&, const TLoad&, const TWalkItem&, TSkipWhat&) override { return 0; }
    TKeyUse KeyUse() const noexcept override { return use_; }

  private:
    TKeyUse use_;
};

// Every key of the walk, the start included, is opened as its check asks: for listing, or for
// its descriptor, which asks for the SACL right where the security privilege is on.
TEST_F(KeyLabelScan, KeysAreOpenedForWhatTheCheckReads)
{
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"a"));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"a", L"b"));
    const testsupport::SecurityPrivilegeState privilege(true);
    for (const TKeyUse use : {TKeyUse::List, TKeyUse::Descriptor}) {
        SCOPED_TRACE(use == TKeyUse::List ? "list" : "descriptor");
        FakeKeyReader reader(LabelFromValues, &log);
        OpenLog registry;
        OpenedFor check(use);
        ASSERT_TRUE(TItemWalk(nullptr, &reader, &registry, check, events, false)
                        .Keys(HKEY_CURRENT_USER, L"\\" + scratch.Path()));
        EXPECT_EQ(registry.Rights, std::vector<REGSAM>(3, registry.Access(use)));
        if (use == TKeyUse::Descriptor && privilege.Applied()) {
            EXPECT_EQ(registry.Access(use), static_cast<REGSAM>(KEY_READ | ACCESS_SYSTEM_SECURITY));
        }
        EXPECT_EQ(events.Of(L"skipped "), std::vector<std::wstring>{});
    }
}

// Only the start is opened by its path; every key below it from its parent's handle by the
// name the parent listed, so that a deep key costs the registry one name, not its whole path,
// and is the very key its parent listed. The lines stay the same.
TEST_F(KeyLabelScan, KeysBelowTheStartAreOpenedFromTheirParentByTheirListedName)
{
    using namespace std::string_literals;
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"a"));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"a", L"b"));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"a\\b", L"c", {{L"TestLabel", LowLabel}}));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"n\0ul"s));
    FakeKeyReader reader(LabelFromValues, &log);
    OpenLog registry;

    TLabelCheck check(names, events, false);
    ASSERT_TRUE(TItemWalk(nullptr, &reader, &registry, check, events)
                    .Keys(HKEY_CURRENT_USER, L"\\" + scratch.Path()));

    std::vector<std::wstring> opened = registry.Paths;
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front(), L"\\" + scratch.Path() + L"\\");
    opened.erase(opened.begin());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"a", L"b", L"c", L"n\0ul"s}));
    EXPECT_EQ(events.Of(L"line "),
              (std::vector<std::wstring>{L"HKCU" + base + L"a\\b\\c\\;S-1-16-4096"}));
}

TEST_F(KeyLabelScan, AFalseExamineStopsTheWholeWalkThere)
{
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"a", {{L"TestLabel", LowLabel}}));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"a", L"x", {{L"TestLabel", LowLabel}}));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"b", {{L"TestLabel", LowLabel}}));
    FakeKeyReader reader(LabelFromValues, &log);
    TRegistryExt registry;
    events.StopAt = base + L"a\\x\\";

    TLabelCheck check(names, events, false);
    EXPECT_FALSE(TItemWalk(nullptr, &reader, &registry, check, events)
                     .Keys(HKEY_CURRENT_USER, L"\\" + scratch.Path()));

    const std::vector<std::wstring> examined{base, base + L"a\\", base + L"a\\x\\"};
    EXPECT_EQ(events.Of(L"examine "), examined) << "nothing after the stop, b neither";
    EXPECT_EQ(events.Of(L"line "), std::vector<std::wstring>{L"HKCU" + base + L"a\\;S-1-16-4096"});
    EXPECT_EQ(log.Keys.size(), 2u) << "the scratch key and a are read, x is not";
}

TEST_F(KeyLabelScan, WithoutAKeyReaderOnlyTheStartIsExamined)
{
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"a", {{L"TestLabel", LowLabel}}));
    TLabelCheck check(names, events, false);
    EXPECT_TRUE(TItemWalk(nullptr, nullptr, nullptr, check, events)
                    .Keys(HKEY_CURRENT_USER, L"\\" + scratch.Path()));
    EXPECT_EQ(events.Events, std::vector<std::wstring>{L"examine " + base});
}

TEST_F(KeyLabelScan, KeysNamedWithANulAreNamedAsWrittenOutAndReadThroughTheirOwnOpen)
{
    using namespace std::string_literals;
    // Each key's real name below the scratch key, as the lines show it, and its label's level:
    // "a" NUL "b" beside its decoy "a", NUL "hidden" (whose decoy is the scratch key itself,
    // which the registry's path functions read in its place) with a subkey, "a`0b" of a real
    // backtick, and a name with control characters.
    const struct {
        std::wstring Parent, Name, Shown;
        const wchar_t* Level;
    } keys[] = {
        {L"", L"a", L"a", L"S-1-16-4096"},
        {L"", L"a\0b"s, L"a`0b", L"S-1-16-8192"},
        {L"", L"\0hidden"s, L"`0hidden", L"S-1-16-12288"},
        {L"\0hidden"s, L"inner", L"`0hidden\\inner", L"S-1-16-4096"},
        {L"", L"a`0b", L"a``0b", L"S-1-16-16384"},
        // A tab and a line break, which would split the memo's line, in their code form.
        {L"", L"a\tb\r\nc", L"a`u0009b`u000D`u000Ac", L"S-1-16-8192"},
    };
    std::vector<std::wstring> examined{base};
    std::vector<std::wstring> lines;
    for (const auto& key : keys) {
        ASSERT_NO_FATAL_FAILURE(
            AddKey(key.Parent, key.Name,
                   {{L"TestLabel", L"S:(ML;;NW;;;" + std::wstring(key.Level) + L")"}}));
        examined.push_back(base + key.Shown + L"\\");
        lines.push_back(L"HKCU" + base + key.Shown + L"\\;" + key.Level);
    }
    FakeKeyReader reader(LabelFromValues, &log);
    TRegistryExt registry;

    TLabelCheck check(names, events, false);
    ASSERT_TRUE(TItemWalk(nullptr, &reader, &registry, check, events)
                    .Keys(HKEY_CURRENT_USER, L"\\" + scratch.Path()));

    std::vector<std::wstring> seen = events.Of(L"examine ");
    std::sort(seen.begin(), seen.end());
    std::sort(examined.begin(), examined.end());
    EXPECT_EQ(seen, examined);
    std::vector<std::wstring> found = events.Of(L"line ");
    std::sort(found.begin(), found.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(found, lines);
    EXPECT_EQ(events.Of(L"skipped "), std::vector<std::wstring>{}) << Narrow(events.Events);
    // The label scan opens no key with the right to its SACL, which is audited per key.
    EXPECT_EQ(registry.CurrentAccess(), static_cast<REGSAM>(KEY_READ));
}

// Below HKEY_CLASSES_ROOT, a key whose name holds a NUL is the user's classes' where both
// halves hold it, whichever half its parent's handle stands for: the scratch key stands for
// the machine's classes, where the walk's start is found, and another for the user's.
TEST_F(KeyLabelScan, BelowTheClassesAKeyNamedWithANulIsTheUsersWhereBothHalvesHoldIt)
{
    using namespace std::string_literals;
    ASSERT_NO_FATAL_FAILURE(AddKey(L"", L"plain"));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"plain", L"p\0u"s, {{L"TestLabel", L"S:(ML;;NW;;;ME)"}}));
    ASSERT_NO_FATAL_FAILURE(AddKey(L"plain", L"p\0m"s, {{L"TestLabel", L"S:(ML;;NW;;;HI)"}}));
    testsupport::ScratchKey user{L"TestFileACL_scan_user"};
    ASSERT_TRUE(user.Created());
    const unique_hkey users = user.AddKeyNamed(L"", L"plain");
    ASSERT_TRUE(users);
    const unique_hkey usersOwn = testsupport::CreateKeyNamed(users.get(), L"p\0u"s);
    ASSERT_TRUE(usersOwn);
    ASSERT_TRUE(testsupport::SetKeyValue(usersOwn.get(), L"TestLabel", LowLabel));
    FakeKeyReader reader(LabelFromValues, &log);
    testsupport::ClassesRegistry registry(user.Key(), scratch.Key());

    TLabelCheck check(names, events, false);
    ASSERT_TRUE(
        TItemWalk(nullptr, &reader, &registry, check, events).Keys(HKEY_CLASSES_ROOT, L"\\plain"));

    std::vector<std::wstring> lines = events.Of(L"line ");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"HKCR\\plain\\p`0m\\;S-1-16-12288",
                                                L"HKCR\\plain\\p`0u\\;S-1-16-4096"}))
        << Narrow(events.Events);
}

TEST_F(KeyLabelScan, AKeyThatMayNotBeListedGivesItsLabelAndIsReportedUnlisted)
{
    ASSERT_TRUE(scratch.AddKey(L"closed\\below"));
    ASSERT_TRUE(scratch.AddKey(L"open"));
    // Every key's label part holds an entry: a key's values cannot be read through a handle
    // that may only read its descriptor.
    FakeKeyReader reader(Answers{{LABEL_SECURITY_INFORMATION, Answer::Sddl(LowLabel)}});
    testsupport::RefusingRegistry registry(base + L"closed");

    TLabelCheck check(names, events, false);
    ASSERT_TRUE(TItemWalk(nullptr, &reader, &registry, check, events)
                    .Keys(HKEY_CURRENT_USER, L"\\" + scratch.Path()));

    const std::wstring low = L"S-1-16-4096";
    std::vector<std::wstring> lines = events.Of(L"line ");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"HKCU" + base + L";" + low,
                                                L"HKCU" + base + L"closed\\;" + low,
                                                L"HKCU" + base + L"open\\;" + low}));
    EXPECT_EQ(
        events.Of(L"skipped "),
        std::vector<std::wstring>{L"HKCU" + base +
                                  L"closed\\\tlisting\tSous-cl\u00e9s non list\u00e9es : "
                                  L"la cl\u00e9 ne permet que la lecture de son descripteur"});
    EXPECT_EQ(std::count(events.Events.begin(), events.Events.end(),
                         L"examine " + base + L"closed\\below\\"),
              0)
        << "the keys below one that may not be listed are not reached";
    // Every open asked for the listing rights first, the refused one then for its descriptor.
    for (const REGSAM access : registry.Asked)
        EXPECT_TRUE(access == KEY_READ || access == READ_CONTROL) << std::hex << access;
    EXPECT_EQ(
        std::count(registry.Asked.begin(), registry.Asked.end(), static_cast<REGSAM>(READ_CONTROL)),
        1);
}

} // namespace
