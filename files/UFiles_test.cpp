#include "files/UFiles.h"
#include "files/FolderLinks.h"
#include "security/acl2.h"
#include "testsupport/RewrittenNames.h"
#include "common/ScopeExit.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/WaitFor.h"
#include "testsupport/WineUnix.h"

#include <gtest/gtest.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Report {
    std::wstring Path;
    bool IsFile;

    bool operator==(const Report& other) const = default;
    bool operator<(const Report& other) const
    {
        return Path != other.Path ? Path < other.Path : IsFile < other.IsFile;
    }
};

void PrintTo(const Report& report, std::ostream* os)
{
    *os << (report.IsFile ? "file " : "folder ") << testing::PrintToString(report.Path);
}

Report Folder(std::wstring path)
{
    return {std::move(path), false};
}
Report File(std::wstring path)
{
    return {std::move(path), true};
}

std::vector<Report> Sorted(std::vector<Report> reports)
{
    std::sort(reports.begin(), reports.end());
    return reports;
}

// The "\\?\" form, so that the tests can make and remove folders deeper than the classic limit.
std::wstring Long(const std::wstring& path)
{
    return L"\\\\?\\" + path;
}

// Names in a folder in the order the system's search returns them, "." and ".." left out.
std::vector<std::wstring> SearchOrder(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    unique_hfind search(::FindFirstFileW(Long(folder + L"\\*").c_str(), &found));
    if (!search)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search.get(), &found));
    return names;
}

using testsupport::StartUnixProgram;
using testsupport::UnixName;
using testsupport::WaitFor;

// A scratch folder of its own below the temporary folder for each test.
class WalkTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Created()); }

    std::wstring MakeFolder(const std::wstring& relative, DWORD attributes = 0)
    {
        const std::wstring path = root_ + L"\\" + relative;
        EXPECT_TRUE(::CreateDirectoryW(Long(path).c_str(), nullptr)) << ::GetLastError();
        if (attributes)
            ::SetFileAttributesW(Long(path).c_str(), attributes);
        return path;
    }

    std::wstring MakeFile(const std::wstring& relative, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
    {
        const std::wstring path = root_ + L"\\" + relative;
        const unique_hfile file(::CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, attributes, nullptr));
        EXPECT_TRUE(file) << ::GetLastError();
        return path;
    }

    // The tree F: the files x and z and the folder B holding the file y.
    std::wstring MakeTreeF()
    {
        const std::wstring f = MakeFolder(L"F");
        MakeFile(L"F\\x");
        MakeFolder(L"F\\B");
        MakeFile(L"F\\B\\y");
        MakeFile(L"F\\z");
        return f;
    }

    static std::vector<Report> Walked(TFiles& walker, const std::wstring& maskPath, bool recursive,
                                      BYTE folderOrder)
    {
        std::vector<Report> reports;
        walker.OnEntry = [&reports](TFiles&, const std::wstring& path, bool isFile, bool&, bool&) {
            reports.push_back({path, isFile});
        };
        walker.Walk(maskPath, recursive, folderOrder);
        return reports;
    }

    static std::vector<Report> Walked(const std::wstring& maskPath, bool recursive,
                                      BYTE folderOrder)
    {
        TFiles walker(true);
        return Walked(walker, maskPath, recursive, folderOrder);
    }

    testsupport::ScratchFolder scratch_{L"UFiles_test"};
    const std::wstring root_ = scratch_.Path();
};

TEST_F(WalkTest, FolderOrdersAndRecursion)
{
    struct Case {
        const char* name;
        BYTE folderOrder;
        bool recursive;
        bool folderFirst;               // F reported before its contents
        bool folderLast;                // F reported after its contents
        std::vector<Report> reportsOfB; // what B gives where the search meets it
    };
    const std::wstring f = MakeTreeF();
    const std::wstring b = f + L"\\B";
    const Case cases[] = {
        {"before contents", 0, true, true, false, {Folder(b), File(b + L"\\y")}},
        {"after contents", 1, true, false, true, {File(b + L"\\y"), Folder(b)}},
        {"files only", 2, true, false, false, {File(b + L"\\y")}},
        {"any other order: files only", 200, true, false, false, {File(b + L"\\y")}},
        {"not recursive, before", 0, false, true, false, {Folder(b)}},
        {"not recursive, after", 1, false, false, true, {Folder(b)}},
        {"not recursive, files only", 2, false, false, false, {}},
    };
    const std::vector<std::wstring> order = SearchOrder(f);
    ASSERT_EQ(order.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Report> expected;
        if (c.folderFirst)
            expected.push_back(Folder(f));
        for (const std::wstring& name : order) {
            if (name == L"B")
                expected.insert(expected.end(), c.reportsOfB.begin(), c.reportsOfB.end());
            else
                expected.push_back(File(f + L"\\" + name));
        }
        if (c.folderLast)
            expected.push_back(Folder(f));
        EXPECT_EQ(Walked(f + L"\\*.*", c.recursive, c.folderOrder), expected);
    }
}

TEST_F(WalkTest, MaskPathSplitsAtItsLastBackslashOrColon)
{
    const std::wstring f = MakeTreeF();
    const std::wstring drive = root_.substr(0, 2); // "C:"
    struct Case {
        std::wstring maskPath;
        Report first;
    };
    const Case cases[] = {
        {f + L"\\*.*", Folder(f)},         {f + L"\\B\\y", Folder(f + L"\\B")},
        {drive + L"\\*.*", Folder(drive)}, {drive + L"*.*", Folder(drive)},
        {L"\\*.*", Folder(L"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.maskPath));
        TFiles walker(true);
        std::vector<Report> reports;
        walker.OnEntry = [&reports](TFiles&, const std::wstring& path, bool isFile, bool&,
                                    bool& abortWalk) {
            reports.push_back({path, isFile});
            abortWalk = true;
        };
        walker.Walk(c.maskPath, true, 0);
        EXPECT_EQ(reports, std::vector<Report>{c.first});
    }
}

TEST_F(WalkTest, MaskPathWithoutFolderSearchesTheCurrentFolder)
{
    const std::wstring f = MakeTreeF();
    wchar_t previous[MAX_PATH + 1];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH + 1, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(f.c_str()));
    const std::vector<Report> reports = Walked(L"*.*", true, 2);
    ::SetCurrentDirectoryW(previous);
    EXPECT_EQ(Sorted(reports), (std::vector<Report>{File(L"B\\y"), File(L"x"), File(L"z")}));
}

TEST_F(WalkTest, MaskSelectsFilesAndSubfoldersAlike)
{
    const std::wstring m = MakeFolder(L"M");
    MakeFile(L"M\\a.txt");
    MakeFile(L"M\\b.log");
    MakeFolder(L"M\\S");
    MakeFile(L"M\\S\\s.txt");
    MakeFolder(L"M\\T.txt");
    MakeFile(L"M\\T.txt\\t.txt");
    MakeFile(L"M\\T.txt\\t.log");

    EXPECT_EQ(Sorted(Walked(m + L"\\*.txt", true, 0)),
              Sorted({Folder(m), File(m + L"\\a.txt"), Folder(m + L"\\T.txt"),
                      File(m + L"\\T.txt\\t.txt")}));
}

TEST_F(WalkTest, HiddenSystemAndReadOnlyEntriesAreReported)
{
    const std::wstring h = MakeFolder(L"H");
    MakeFile(L"H\\hidden", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(L"H\\system", FILE_ATTRIBUTE_SYSTEM);
    MakeFile(L"H\\readonly", FILE_ATTRIBUTE_READONLY);
    MakeFolder(L"H\\HS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    MakeFile(L"H\\HS\\inner", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    EXPECT_EQ(Sorted(Walked(h + L"\\*.*", true, 0)),
              Sorted({Folder(h), File(h + L"\\hidden"), File(h + L"\\system"),
                      File(h + L"\\readonly"), Folder(h + L"\\HS"), File(h + L"\\HS\\inner")}));
}

// The flags are checked against the walk of F without flags, whose order the test above
// pins down.
TEST_F(WalkTest, SkipFolderAndAbortWalk)
{
    enum Outcome {
        Unchanged,         // the flag has no effect
        WithoutContents,   // the trigger's contents are missing, the rest is there
        EndsAtTrigger,     // nothing after the trigger
        EndsAtTriggerThenF // nothing after the trigger but F itself
    };
    struct Case {
        const char* name;
        BYTE folderOrder;
        bool recursive;
        std::wstring trigger; // path below F on which the callback sets the flag ("" = F)
        bool abort;           // AbortWalk, else SkipFolder
        Outcome outcome;
    };
    const Case cases[] = {
        {"skip a folder before its contents", 0, true, L"\\B", false, WithoutContents},
        {"skip on a file ends its folder", 1, true, L"\\x", false, EndsAtTriggerThenF},
        {"skip on the last entry of a subfolder", 1, true, L"\\B\\y", false, Unchanged},
        {"skip on a subfolder, not recursive", 0, false, L"\\B", false, EndsAtTrigger},
        {"skip on a folder after its contents", 1, true, L"\\B", false, Unchanged},
        {"skip on the start folder before its contents", 0, true, L"", false, EndsAtTrigger},
        {"abort on a file, folders after", 1, true, L"\\x", true, EndsAtTrigger},
        {"abort on a file, folders before", 0, true, L"\\x", true, EndsAtTrigger},
        {"abort inside a subfolder", 1, true, L"\\B\\y", true, EndsAtTrigger},
        {"abort on a folder before its contents", 0, true, L"\\B", true, EndsAtTrigger},
        {"abort on the start folder", 0, true, L"", true, EndsAtTrigger},
        {"abort on a subfolder, not recursive", 1, false, L"\\B", true, EndsAtTrigger},
    };
    const std::wstring f = MakeTreeF();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring trigger = f + c.trigger;
        const std::vector<Report> full = Walked(f + L"\\*.*", c.recursive, c.folderOrder);
        const auto at = std::find_if(full.begin(), full.end(),
                                     [&](const Report& r) { return r.Path == trigger; });
        ASSERT_NE(at, full.end());

        std::vector<Report> expected;
        switch (c.outcome) {
        case Unchanged:
            expected = full;
            break;
        case WithoutContents:
            std::copy_if(full.begin(), full.end(), std::back_inserter(expected),
                         [&](const Report& r) { return r.Path.rfind(trigger + L"\\", 0) != 0; });
            break;
        case EndsAtTrigger:
            expected.assign(full.begin(), at + 1);
            break;
        case EndsAtTriggerThenF:
            expected.assign(full.begin(), at + 1);
            expected.push_back(Folder(f));
            break;
        }

        TFiles walker(true);
        std::vector<Report> reports;
        walker.OnEntry = [&](TFiles&, const std::wstring& path, bool isFile, bool& skipFolder,
                             bool& abortWalk) {
            reports.push_back({path, isFile});
            if (path == trigger)
                (c.abort ? abortWalk : skipFolder) = true;
        };
        walker.Walk(f + L"\\*.*", c.recursive, c.folderOrder);
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(walker.AbortWalk, c.abort);
    }
}

struct Logged {
    const char* callback;
    std::wstring path;
    bool abortWalk;
    bool operator==(const Logged& other) const = default;
};
void PrintTo(const Logged& entry, std::ostream* os)
{
    *os << entry.callback << " " << testing::PrintToString(entry.path)
        << (entry.abortWalk ? " abort" : "");
}

std::vector<Logged>* procLog = nullptr;

void LogToProc(TFiles&, const std::wstring& path, bool, bool&, bool& abortWalk)
{
    procLog->push_back({"EntryProc", path, abortWalk});
}

TEST_F(WalkTest, OnEntryThenEntryProcForEveryEntryEvenAfterAnAbort)
{
    const std::wstring f = MakeTreeF();
    const std::vector<Report> full = Walked(f + L"\\*.*", true, 0);
    const std::wstring x = f + L"\\x";

    std::vector<Logged> log;
    procLog = &log;
    TFiles walker(true);
    walker.OnEntry = [&](TFiles& sender, const std::wstring& path, bool, bool&, bool& abortWalk) {
        EXPECT_EQ(&sender, &walker);
        log.push_back({"OnEntry", path, abortWalk});
        if (path == x)
            abortWalk = true;
    };
    walker.EntryProc = LogToProc;
    walker.Walk(f + L"\\*.*", true, 0);
    procLog = nullptr;

    std::vector<Logged> expected;
    for (const Report& report : full) {
        const bool last = report.Path == x;
        expected.push_back({"OnEntry", report.Path, false});
        expected.push_back({"EntryProc", report.Path, last});
        if (last)
            break;
    }
    EXPECT_EQ(log, expected);
}

TEST_F(WalkTest, EntryProcAloneReportsEveryEntry)
{
    const std::wstring f = MakeTreeF();
    std::vector<Logged> log;
    procLog = &log;
    TFiles walker(true);
    walker.EntryProc = LogToProc;
    walker.Walk(f + L"\\*.*", true, 1);
    procLog = nullptr;
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(log.back(), (Logged{"EntryProc", f, false}));
}

TEST_F(WalkTest, WalkAfterAnAbortedWalkRunsNormally)
{
    const std::wstring f = MakeTreeF();
    const std::vector<Report> full = Walked(f + L"\\*.*", true, 0);

    TFiles walker(true);
    int reports = 0;
    walker.OnEntry = [&reports](TFiles&, const std::wstring&, bool, bool&, bool& abortWalk) {
        ++reports;
        abortWalk = true;
    };
    walker.Walk(f + L"\\*.*", true, 0);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(walker.AbortWalk);

    // WalkFolder alone leaves the flag as it is, so it reports nothing now.
    walker.WalkFolder(f + L"\\*.*", true, 0);
    EXPECT_EQ(reports, 1);

    EXPECT_EQ(Walked(walker, f + L"\\*.*", true, 0), full);
    EXPECT_FALSE(walker.AbortWalk);
}

TEST_F(WalkTest, MissingStartFolderIsReportedOnceEmptyMaskPathNotAtAll)
{
    const std::wstring missing = root_ + L"\\missing";
    struct Case {
        std::wstring maskPath;
        BYTE folderOrder;
        std::vector<Report> expected;
    };
    const Case cases[] = {
        {missing + L"\\*.*", 0, {Folder(missing)}},
        {missing + L"\\*.*", 1, {Folder(missing)}},
        {missing + L"\\*.*", 2, {}},
        {L"", 0, {}},
        {L"", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << testing::PrintToString(c.maskPath) << " order " << int(c.folderOrder));
        EXPECT_EQ(Walked(c.maskPath, true, c.folderOrder), c.expected);
    }
}

// The error the system's own search of a mask gives; 0 when the search finds an entry.
DWORD SearchError(const std::wstring& maskPath)
{
    WIN32_FIND_DATAW found;
    const unique_hfind search(::FindFirstFileW(Long(maskPath).c_str(), &found));
    return search ? 0 : ::GetLastError();
}

struct Unlisted {
    std::wstring Folder;
    DWORD Error;

    bool operator==(const Unlisted& other) const = default;
};

void PrintTo(const Unlisted& unlisted, std::ostream* os)
{
    *os << testing::PrintToString(unlisted.Folder) << " error " << unlisted.Error;
}

TEST_F(WalkTest, FoldersWhoseSearchFailsAreReportedWithTheSystemsError)
{
    const std::wstring f = MakeTreeF();
    const std::wstring b = f + L"\\B";
    const std::wstring missing = root_ + L"\\missing";
    const std::wstring x = f + L"\\x";
    struct Case {
        const char* name;
        std::wstring maskPath;
        std::wstring removedAtItsEntry; // a folder that goes when the walk reports it
        std::vector<Unlisted> expected;
        std::vector<Report> reportsLeftOut; // of the whole walk of F
    };
    const DWORD missingError = SearchError(missing + L"\\*.*");
    const DWORD fileError = SearchError(x + L"\\*.*");
    const Case cases[] = {
        {"a tree that lists", f + L"\\*.*", L"", {}, {}},
        {"a mask that matches nothing has no entries", f + L"\\*.zzz", L"", {}, {}},
        {"a missing start", missing + L"\\*.*", L"", {{missing, missingError}}, {}},
        {"a file as the start", x + L"\\*.*", L"", {{x, fileError}}, {}},
        {"a folder gone before its search",
         f + L"\\*.*",
         b,
         {{b, missingError}},
         {File(b + L"\\y")}},
        {"no mask path", L"", L"", {}, {}},
    };
    ASSERT_NE(missingError, 0u);
    ASSERT_NE(fileError, 0u);
    const std::vector<Report> full = Sorted(Walked(f + L"\\*.*", true, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFiles walker(true);
        std::vector<Report> reports;
        std::vector<Unlisted> unlisted;
        walker.OnEntry = [&](TFiles&, const std::wstring& path, bool isFile, bool&, bool&) {
            reports.push_back({path, isFile});
            if (path == c.removedAtItsEntry) {
                ::DeleteFileW(Long(path + L"\\y").c_str());
                ::RemoveDirectoryW(Long(path).c_str());
            }
        };
        walker.OnUnlisted = [&](TFiles&, const std::wstring& folder, DWORD error) {
            unlisted.push_back({folder, error});
        };
        walker.Walk(c.maskPath, true, 0);
        EXPECT_EQ(unlisted, c.expected);
        if (c.maskPath == f + L"\\*.*") {
            // The walk goes on after the folder that failed.
            std::vector<Report> expected;
            std::set_difference(full.begin(), full.end(), c.reportsLeftOut.begin(),
                                c.reportsLeftOut.end(), std::back_inserter(expected));
            EXPECT_EQ(Sorted(reports), expected);
        }
        if (!c.removedAtItsEntry.empty()) {
            MakeFolder(L"F\\B");
            MakeFile(L"F\\B\\y");
        }
    }
}

// Sorted: each folder's entries in the order of CompareNames, whatever order the search gives,
// folders before or after their contents, the walk's flags as in any walk, and a folder whose
// search fails reported as the unsorted walk reports it.
TEST_F(WalkTest, ASortedWalkGivesEachFoldersEntriesInNameOrder)
{
    const std::wstring s = MakeFolder(L"S");
    for (const wchar_t* name : {L"b", L"Zeta", L"a.b"})
        MakeFolder(std::wstring(L"S\\") + name);
    for (const wchar_t* name : {L"\u00e9t\u00e9", L"_u.txt", L"a b", L"A", L"b\\y", L"b\\X"})
        MakeFile(std::wstring(L"S\\") + name);
    const std::wstring b = s + L"\\b";
    // Case ignored: "A" < "A B" < "A.B" < "B" < "ZETA" < "_U.TXT" < "\u00c9T\u00c9".
    const std::vector<Report> before{Folder(s),
                                     File(s + L"\\A"),
                                     File(s + L"\\a b"),
                                     Folder(s + L"\\a.b"),
                                     Folder(b),
                                     File(b + L"\\X"),
                                     File(b + L"\\y"),
                                     Folder(s + L"\\Zeta"),
                                     File(s + L"\\_u.txt"),
                                     File(s + L"\\\u00e9t\u00e9")};
    const std::vector<Report> after{File(s + L"\\A"),
                                    File(s + L"\\a b"),
                                    Folder(s + L"\\a.b"),
                                    File(b + L"\\X"),
                                    File(b + L"\\y"),
                                    Folder(b),
                                    Folder(s + L"\\Zeta"),
                                    File(s + L"\\_u.txt"),
                                    File(s + L"\\\u00e9t\u00e9"),
                                    Folder(s)};
    std::vector<Report> skipped = before;
    std::erase_if(skipped, [&](const Report& r) { return r.Path.starts_with(b + L"\\"); });
    const struct {
        const char* name;
        BYTE folderOrder;
        std::wstring skipAt;  // the folder whose entries are skipped when it is reported
        std::wstring abortAt; // the entry at which the walk is aborted
        std::wstring removedAtItsEntry;
        std::vector<Report> expected;
        std::vector<Unlisted> unlisted;
    } cases[] = {
        {"folders before their contents", 0, L"", L"", L"", before, {}},
        {"folders after their contents", 1, L"", L"", L"", after, {}},
        {"a folder's entries skipped", 0, b, L"", L"", skipped, {}},
        {"aborted at a file", 0, L"", b + L"\\X", L"", {before.begin(), before.begin() + 6}, {}},
        {"a folder gone before its search",
         0,
         L"",
         L"",
         s + L"\\a.b",
         before,
         {{s + L"\\a.b", SearchError(root_ + L"\\missing\\*.*")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFiles walker(true);
        walker.Sorted = true;
        std::vector<Report> reports;
        std::vector<Unlisted> unlisted;
        walker.OnEntry = [&](TFiles&, const std::wstring& path, bool isFile, bool& skip,
                             bool& abort) {
            reports.push_back({path, isFile});
            skip = path == c.skipAt;
            abort = path == c.abortAt;
            if (path == c.removedAtItsEntry)
                ::RemoveDirectoryW(Long(path).c_str());
        };
        walker.OnUnlisted = [&](TFiles&, const std::wstring& folder, DWORD error) {
            unlisted.push_back({folder, error});
        };
        walker.Walk(s + L"\\*.*", true, c.folderOrder);
        EXPECT_EQ(reports, c.expected);
        EXPECT_EQ(unlisted, c.unlisted);
        if (!c.removedAtItsEntry.empty())
            MakeFolder(L"S\\a.b");
    }
}

// A walk that reads the DACL of each folder that it reports with the file reader, given the
// path as reported, as the label scan reads the label part. Folders whose read fails or gives
// no entry are collected in unread.
std::vector<Report> WalkedAndRead(const std::wstring& maskPath, std::vector<std::wstring>& unread)
{
    std::vector<Report> reports;
    TFileACLSpec reader;
    TFiles walker(true);
    walker.OnEntry = [&](TFiles&, const std::wstring& path, bool isFile, bool&, bool&) {
        reports.push_back({path, isFile});
        if (isFile)
            return;
        try {
            reader.LoadFromFile(path);
            if (reader.FileName() == path && reader.Count() > 0)
                return;
        }
        catch (const Exception&) {
        }
        unread.push_back(path);
    };
    walker.Walk(maskPath, true, 0);
    return reports;
}

// Eight levels of 40 characters: the last levels lie beyond 260 characters, whatever the
// temporary folder. Walked from the folder's path as it is, and with the backslash of the
// drive's root doubled, as a walk started on the root reports the folders below it.
TEST_F(WalkTest, FoldersBeyondTheClassicPathLimitAreWalkedAndRead)
{
    std::vector<std::wstring> relatives{L"D"};
    MakeFolder(relatives.back());
    for (int level = 0; level < 8; ++level) {
        relatives.push_back(relatives.back() + L"\\level" + std::to_wstring(level) +
                            L"-abcdefghijklmnopqrstuvwxyz0123");
        MakeFolder(relatives.back());
    }
    const std::wstring leaf = relatives.back() + L"\\leaf.txt";
    MakeFile(leaf);
    ASSERT_GT(root_.size() + relatives.back().size(), static_cast<size_t>(MAX_PATH));
    ASSERT_EQ(root_.substr(1, 2), L":\\");

    for (const std::wstring& start : {root_, root_.substr(0, 3) + L"\\" + root_.substr(3)}) {
        SCOPED_TRACE(testing::PrintToString(start));
        std::vector<Report> expected;
        for (const std::wstring& relative : relatives)
            expected.push_back(Folder(start + L"\\" + relative));
        expected.push_back(File(start + L"\\" + leaf));

        std::vector<std::wstring> unread;
        EXPECT_EQ(WalkedAndRead(start + L"\\D\\*.*", unread), expected);
        EXPECT_EQ(unread, std::vector<std::wstring>{});

        const std::wstring deepest = start + L"\\" + relatives.back();
        EXPECT_EQ(Walked(deepest + L"\\*.*", true, 1),
                  (std::vector<Report>{File(deepest + L"\\leaf.txt"), Folder(deepest)}));
    }
}

// Names that the system rewrites in a path's ordinary form ("foo." as "foo", "CON" as the
// console): each folder is listed and walked below as itself, its own subfolder reported
// under it, also when the walk starts in it, and with the backslash after the drive doubled
// as a walk from a drive's root writes it.
TEST_F(WalkTest, NamesTheSystemRewritesAreWalkedAsNamed)
{
    ASSERT_TRUE(testsupport::MakeRewrittenItems(root_)) << ::GetLastError();
    ASSERT_EQ(root_.substr(1, 2), L":\\");
    for (const std::wstring& start : {root_, root_.substr(0, 3) + L"\\" + root_.substr(3)}) {
        SCOPED_TRACE(testing::PrintToString(start));
        std::vector<Report> all{Folder(start)};
        for (const testsupport::RewrittenItem& item : testsupport::RewrittenItems) {
            const std::wstring path = start + L"\\" + item.Name;
            if (!item.Folder) {
                all.push_back(File(path));
                continue;
            }
            const std::wstring child = path + L"\\" + item.Child;
            all.push_back(Folder(path));
            all.push_back(Folder(child));
            EXPECT_EQ(Walked(path + L"\\*.*", true, 0),
                      (std::vector<Report>{Folder(path), Folder(child)}));
        }
        EXPECT_EQ(Sorted(Walked(start + L"\\*.*", true, 0)), Sorted(all));
    }
}

// A walk (folders before their contents, as the label scan walks) on a thread of its own
// whose stack reserve is 64 KiB: a walk whose stack grew with the depth of the tree would
// overflow it within a few hundred levels.
struct WalkOnSmallStack {
    std::wstring maskPath;
    std::vector<Report> reports;
    bool completed = false;

    static DWORD WINAPI Run(void* parameter)
    {
        auto& job = *static_cast<WalkOnSmallStack*>(parameter);
        try {
            TFiles walker(true);
            walker.OnEntry = [&job](TFiles&, const std::wstring& path, bool isFile, bool&, bool&) {
                job.reports.push_back({path, isFile});
            };
            walker.Walk(job.maskPath, true, 0);
            job.completed = true;
        }
        catch (...) {
        }
        return 0;
    }
};

TEST_F(WalkTest, TreeThousandsOfLevelsDeepIsWalkedOnASmallStack)
{
    // One-character names take the tree as deep as the platform lets it go. Wine maps paths
    // to Unix ones, which stop at 4,096 bytes (about 2,000 levels here), and its own calls
    // take long on paths so deep: Unix mkdir and rm make and remove the tree there.
    constexpr size_t MostLevels = 3000;
    const std::wstring top = MakeFolder(L"T");
    const std::wstring unixTop = UnixName(top);
    size_t levels = MostLevels;
    if (!unixTop.empty())
        levels = std::min(levels, (4096 - 16 - ToUtf8(unixTop).size()) / 2);
    std::vector<std::wstring> chain{top};
    while (chain.size() < levels)
        chain.push_back(chain.back() + L"\\d");
    const std::wstring below = chain.back().substr(top.size()); // "\d\d..."
    const auto exists = [](const std::wstring& path) {
        return ::GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    std::wstring unixBelow = below;
    std::replace(unixBelow.begin(), unixBelow.end(), L'\\', L'/');
    if (!(StartUnixProgram(L"/bin/mkdir -p", {top}, unixBelow) &&
          WaitFor([&] { return exists(chain.back()); }))) {
        for (size_t level = 1; level < chain.size(); ++level) {
            if (!::CreateDirectoryW(Long(chain[level]).c_str(), nullptr)) {
                chain.resize(level);
                break;
            }
        }
    }
    const TScopeExit removeChain([&] {
        if (StartUnixProgram(L"/bin/rm -rf", {chain.front()}) &&
            WaitFor([&] { return !exists(chain.front()); }))
            return;
        for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder)
            ::RemoveDirectoryW(Long(*folder).c_str());
    });
    ASSERT_GE(chain.size(), 1500u);

    WalkOnSmallStack job{chain.front() + L"\\*.*", {}, false};
    unique_handle thread(::CreateThread(nullptr, 64 * 1024, WalkOnSmallStack::Run, &job,
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    ASSERT_TRUE(thread);
    // A bound against a walk that never ends; the thread uses job until it ends.
    if (::WaitForSingleObject(thread.get(), 10 * 60 * 1000) != WAIT_OBJECT_0) {
        ::TerminateThread(thread.get(), 1);
        FAIL() << "the walk did not end";
    }
    ASSERT_TRUE(job.completed);

    std::vector<Report> expected;
    for (const std::wstring& folder : chain)
        expected.push_back(Folder(folder));
    // The first difference only: the whole lists would fill pages.
    ASSERT_EQ(job.reports.size(), expected.size());
    const auto [reported, wanted] =
        std::mismatch(job.reports.begin(), job.reports.end(), expected.begin());
    EXPECT_TRUE(reported == job.reports.end())
        << "report " << (reported - job.reports.begin()) << " is "
        << testing::PrintToString(*reported) << ", not " << testing::PrintToString(*wanted);
}

TEST_F(WalkTest, NamesOutsideTheCodePageAreReportedIntact)
{
    const std::wstring greek = L"\u03a9\u03bc\u03ad\u03b3\u03b1";          // Greek
    const std::wstring cyrillic = L"\u041f\u0440\u0438\u0432\u0435\u0442"; // Cyrillic
    const std::wstring cjk = L"\u6f22\u5b57\u30c6\u30b9\u30c8";            // Han, Katakana
    const std::wstring u = MakeFolder(L"U");
    MakeFile(L"U\\" + greek + L" " + cjk + L".txt");
    MakeFolder(L"U\\" + cyrillic);
    MakeFile(L"U\\" + cyrillic + L"\\" + cjk);

    EXPECT_EQ(Sorted(Walked(u + L"\\*.*", true, 0)),
              Sorted({Folder(u), File(u + L"\\" + greek + L" " + cjk + L".txt"),
                      Folder(u + L"\\" + cyrillic), File(u + L"\\" + cyrillic + L"\\" + cjk)}));
}

// The layout of a mount-point reparse buffer, which user-mode headers do not declare.
struct MountPointReparseBuffer {
    DWORD ReparseTag;
    WORD ReparseDataLength;
    WORD Reserved;
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
    WCHAR PathBuffer[MAX_PATH * 2 + 8];
};

// A junction needs neither a privilege nor developer mode on NTFS.
bool MakeJunction(const std::wstring& link, const std::wstring& target)
{
    const std::wstring substitute = L"\\??\\" + target;
    const size_t bytes = (substitute.size() + 1 + target.size() + 1) * sizeof(WCHAR);
    if (bytes > sizeof(MountPointReparseBuffer::PathBuffer))
        return false;
    if (!::CreateDirectoryW(link.c_str(), nullptr))
        return false;
    unique_hfile handle(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!handle) {
        ::RemoveDirectoryW(link.c_str());
        return false;
    }
    MountPointReparseBuffer buffer{};
    buffer.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.SubstituteNameLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    buffer.PrintNameOffset = static_cast<WORD>(buffer.SubstituteNameLength + sizeof(WCHAR));
    buffer.PrintNameLength = static_cast<WORD>(target.size() * sizeof(WCHAR));
    std::memcpy(buffer.PathBuffer, substitute.c_str(), buffer.SubstituteNameLength);
    std::memcpy(buffer.PathBuffer + substitute.size() + 1, target.c_str(), buffer.PrintNameLength);
    buffer.ReparseDataLength = static_cast<WORD>(4 * sizeof(WORD) + bytes);
    DWORD returned = 0;
    const DWORD size =
        offsetof(MountPointReparseBuffer, SubstituteNameOffset) + buffer.ReparseDataLength;
    if (!::DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, &buffer, size, nullptr, 0,
                           &returned, nullptr)) {
        handle.reset();
        ::RemoveDirectoryW(link.c_str());
        return false;
    }
    return true;
}

bool IsFolderLink(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & link) == link;
}

bool MakeFolderLink(const std::wstring& link, const std::wstring& target)
{
    if (MakeJunction(link, target))
        return true;
    // CreateSymbolicLinkW may claim success without making anything: trust the attributes.
    if (::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                              SYMBOLIC_LINK_FLAG_DIRECTORY |
                                  SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        IsFolderLink(link))
        return true;
    return StartUnixProgram(L"/bin/ln -s", {target, link}) &&
           WaitFor([&] { return IsFolderLink(link); });
}

TEST_F(WalkTest, LinkToAnAncestorIsReportedOnceAndNotEntered)
{
    const std::wstring l = MakeFolder(L"L");
    const std::wstring a = MakeFolder(L"L\\A");
    MakeFile(L"L\\A\\a.txt");
    const std::wstring back = a + L"\\back";
    if (!MakeFolderLink(back, l))
        GTEST_SKIP() << "this system makes no link to a folder here";

    for (BYTE folderOrder : {BYTE(0), BYTE(1)}) {
        SCOPED_TRACE(testing::Message() << "order " << int(folderOrder));
        EXPECT_EQ(Sorted(Walked(l + L"\\*.*", true, folderOrder)),
                  Sorted({Folder(l), Folder(a), File(a + L"\\a.txt"), Folder(back)}));
    }
    EXPECT_EQ(Walked(l + L"\\*.*", true, 2), std::vector<Report>{File(a + L"\\a.txt")});
    // Walked from the link itself, it is the start folder and is searched like any other.
    EXPECT_EQ(Sorted(Walked(back + L"\\*.*", false, 0)),
              Sorted({Folder(back), Folder(back + L"\\A")}));
}

TEST_F(WalkTest, ExceptionFromACallbackLeavesEveryLevel)
{
    const std::wstring f = MakeTreeF();
    const std::vector<Report> full = Walked(f + L"\\*.*", true, 1);
    const std::wstring y = f + L"\\B\\y";

    DWORD handlesBefore = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &handlesBefore);
    TFiles walker(true);
    std::vector<Report> reports;
    walker.OnEntry = [&](TFiles&, const std::wstring& path, bool isFile, bool&, bool&) {
        reports.push_back({path, isFile});
        if (path == y)
            throw std::runtime_error("stop");
    };
    EXPECT_THROW(walker.Walk(f + L"\\*.*", true, 1), std::runtime_error);
    DWORD handlesAfter = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &handlesAfter);
    EXPECT_EQ(handlesAfter, handlesBefore); // both searches closed
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), File(y));

    EXPECT_EQ(Walked(walker, f + L"\\*.*", true, 1), full);
}

TEST(EntersFolderTest, LinksToOtherPlacesAreNotEntered)
{
    constexpr DWORD Folder = FILE_ATTRIBUTE_DIRECTORY;
    constexpr DWORD Reparse = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD tag;
        bool entered;
    };
    const Case cases[] = {
        {"plain folder", Folder, 0, true},
        {"plain folder, stale tag field", Folder, IO_REPARSE_TAG_SYMLINK, true},
        {"junction", Reparse, IO_REPARSE_TAG_MOUNT_POINT, false},
        {"symbolic link", Reparse, IO_REPARSE_TAG_SYMLINK, false},
        {"tag not reported (Wine's Unix link)", Reparse, 0, false},
        {"cloud-file placeholder", Reparse, IO_REPARSE_TAG_CLOUD_6, true},
        {"deduplicated folder", Reparse, IO_REPARSE_TAG_DEDUP, true},
        {"other name surrogate", Reparse, 0x20000000 | 0x1234, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntersFolder(c.attributes, c.tag), c.entered);
    }
}

TEST(InfoFileTest, EveryWalkerKeepsTheLongPathFunctionOfKernel32)
{
    TFiles walker(true);
    EXPECT_EQ(walker.ProgressForm(), nullptr);
    const TInfoFile& info = walker.InfoFile();
    ASSERT_NE(info.Kernel(), nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(info.LongPathFunction()),
              reinterpret_cast<void*>(::GetProcAddress(info.Kernel(), "GetLongPathNameW")));
    EXPECT_TRUE(info.FileName.empty());
    EXPECT_EQ(info.Icon, nullptr);
}

} // namespace
