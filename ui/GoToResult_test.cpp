// A double click on a result line of the label scan goes to its item in the tree of its kind.
#include "ui/MainWindowTestSupport.h"

#include "toolkit/TestSupport.h"
#include "toolkit/shell/ShellNamespace.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace {

using namespace mainwindow_test;

const wchar_t* const EmptyLabel = L"S:";

Answers AllParts()
{
    return {{16, Part(LabelSddl)}, {4, Part(DaclSddl)}, {8, Part(SaclSddl)}};
}

Answers NoParts()
{
    return {{16, Part(EmptyLabel)}, {4, Part(L"D:")}, {8, Part(EmptyLabel)}};
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The main window, shown, with both trees: the file reader answers from a table per path,
// the key reader from the values of the keys.
class GoToResult : public RegistryWindow {
  protected:
    void OpenWindow(CraftedTree files)
    {
        TForm3Options options;
        options.MakeRegAcl = [this]() -> std::unique_ptr<TRegACLSpec> {
            return std::make_unique<FakeKeyReader>(KeyValueAnswer, &keyLog);
        };
        OpenTree(std::move(files), std::move(options), true);
    }

    // Double-clicks a line of the memo as the user does, the line scrolled into sight first.
    void DoubleClickLine(int line)
    {
        TMemo& memo = *form->Memo1;
        const auto start = static_cast<WPARAM>(
            ::SendMessageW(memo.Handle(), EM_LINEINDEX, static_cast<WPARAM>(line), 0));
        ::SendMessageW(memo.Handle(), EM_SETSEL, start, static_cast<LPARAM>(start));
        ::SendMessageW(memo.Handle(), EM_SCROLLCARET, 0, 0);
        reads.clear();
        paths.clear();
        regReads.clear();
        DoubleClick(memo.Handle(), PointOnLine(memo, line, 1));
        Pump();
    }

    // Makes the line the only one of the memo and double-clicks it.
    void DoubleClickOn(const std::wstring& line)
    {
        form->Memo1->SetText(L"");
        form->Memo1->Lines().Add(line);
        DoubleClickLine(0);
    }

    // Leaves the trees and the focus elsewhere before the next case.
    void LookElsewhere()
    {
        form->PageControl1->SetActivePageIndex(0);
        form->ShellTreeView1->Select(form->ShellTreeView1->RootNode());
        form->PageControl1->SetActivePageIndex(1);
        form->TVReg()->Select(Hive(L"HKEY_LOCAL_MACHINE"));
        form->PageControl1->SetActivePageIndex(0);
        form->SetStatusText(L"");
        form->Memo1->SetFocus();
        Pump();
    }

    std::filesystem::path MakeFolder(const std::wstring& relative)
    {
        std::filesystem::create_directories(folder / relative);
        return folder / relative;
    }

    // The key's full name as the scan writes it, below the scratch key.
    std::wstring KeyLine(const std::wstring& relative) const
    {
        return L"HKCU\\" + scratchPath + L"\\" + relative + L"\\;" +
               FakeAccountName(L"S-1-16-4096");
    }

    // The memo's lines after a scan of the scratch key; none when its node is not found.
    std::vector<std::wstring> ScanScratchKey()
    {
        form->PageControl1->SetActivePageIndex(1);
        const TTreeNode scratchNode = ScratchNode();
        if (!scratchNode)
            return {};
        scratchNode.Select();
        ClickButton(*form->Button1);
        Pump();
        return MemoLines(*form->Memo1);
    }

    std::wstring SelectedKeyPath() const
    {
        return KeyOfNode(*form->TVReg(), form->TVReg()->Selected()).Path;
    }

    // What every arrival at an item shows: the page of its tree, the tree with the focus, no
    // message.
    void ExpectArrivedIn(const TTreeView& tree, int page) const
    {
        EXPECT_EQ(form->PageControl1->ActivePageIndex(), page);
        EXPECT_TRUE(tree.Focused());
        EXPECT_EQ(form->StatusText(), L"");
    }
};

TEST_F(GoToResult, AFolderLineSelectsTheFolderFillsItsListsAndFocusesTheTree)
{
    const std::filesystem::path deep = MakeFolder(L"a\\b\\c");
    OpenWindow({{deep.wstring(), AllParts()}, {L"", NoParts()}});
    // The line as the scan writes it.
    SelectFolder();
    form->PageControl1->SetActivePageIndex(0);
    ClickButton(*form->Button1);
    Pump();
    const std::vector<std::wstring> scanned = MemoLines(*form->Memo1);
    ASSERT_EQ(scanned.size(), 1u);
    const std::wstring line = scanned[0];
    ASSERT_EQ(line.substr(0, line.find(L';')), deep.wstring());
    const std::wstring account = line.substr(line.find(L';'));
    const std::wstring path = deep.wstring();
    ASSERT_EQ(path.substr(1, 2), L":\\");

    const struct {
        const char* Name;
        std::wstring Line;
    } cases[] = {
        {"as the scan wrote it", line},
        {"in another case", Upper(path) + account},
        {"with the doubled backslash of a walk from the drive's root",
         path.substr(0, 3) + L"\\" + path.substr(3) + account},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LookElsewhere();
        form->PageControl1->SetActivePageIndex(1);
        form->Memo1->SetText(L"Termin\u00e9\r\n" + c.Line + L"\r\n");
        DoubleClickLine(1);

        ExpectArrivedIn(*form->ShellTreeView1, 0);
        EXPECT_EQ(form->ShellTreeView1->Path(), path);
        const TTreeNode selected = form->ShellTreeView1->Selected();
        for (TTreeNode up = selected.Parent(); up; up = up.Parent())
            EXPECT_TRUE(up.Expanded()) << "the chain above the folder is open";
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.back(), path) << "the lists show the folder";
        EXPECT_EQ(form->LVLabel->Count(), 1);
        EXPECT_EQ(form->LVDACL->Count(), 2);
        EXPECT_EQ(form->LVSACL->Count(), 1);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GoToResult, AKeyLineWithANameOutsideTheCodePageSelectsTheKey)
{
    const std::wstring foreign = L"\u039a\u03bb\u03b5\u03b9\u03b4\u03af-\u4e2d\u6587";
    CreateKey(foreign + L"\\sub", {{L"TestLabel", LabelSddl}, {L"TestSacl", SaclSddl}});
    OpenWindow({{L"", NoParts()}});
    // The line as the scan writes it.
    const std::vector<std::wstring> scanned = ScanScratchKey();
    ASSERT_EQ(scanned, std::vector<std::wstring>{KeyLine(foreign + L"\\sub")});
    const std::wstring expectedPath = L"\\" + scratchPath + L"\\" + foreign + L"\\sub";

    const struct {
        const char* Name;
        std::wstring Line;
    } cases[] = {
        {"as the scan wrote it", scanned[0]},
        {"in another case", L"hkcu\\" + Upper(scratchPath) +
                                L"\\\u039a\u039b\u0395\u0399\u0394\u038a-\u4e2d\u6587\\SUB\\;Low"},
        {"without the closing backslash", L"HKCU\\" + scratchPath + L"\\" + foreign + L"\\sub;x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LookElsewhere();
        form->Memo1->SetText(c.Line + L"\r\n");
        DoubleClickLine(0);

        ExpectArrivedIn(*form->TVReg(), 1);
        EXPECT_EQ(SelectedKeyPath(), expectedPath);
        EXPECT_EQ(form->TVReg()->Selected().Text(), L"sub");
        EXPECT_EQ(form->TVReg()->Selected().Parent().Text(), foreign);
        ASSERT_EQ(form->LVLabel->Count(), 1) << "the lists show the key";
        EXPECT_EQ(form->LVLabel->Caption(0), FakeAccountName(L"S-1-16-4096"));
        EXPECT_EQ(form->LVSACL->Count(), 1);
        EXPECT_GT(form->LVDACL->Count(), 0);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GoToResult, AKeyLineWithANulInANameSelectsThatKeyNeverItsDecoy)
{
    const std::vector<HostileKey> keys = MakeHostileKeys();
    OpenWindow({{L"", NoParts()}});
    const std::vector<std::wstring> scanned = ScanScratchKey();
    ASSERT_EQ(scanned.size(), keys.size());

    for (const HostileKey& key : keys) {
        SCOPED_TRACE(ToUtf8(key.Shown));
        const std::wstring line = KeyLine(key.Shown);
        const std::wstring account = FakeAccountName(key.LevelSid);
        ASSERT_NE(std::find(scanned.begin(), scanned.end(),
                            line.substr(0, line.rfind(L';') + 1) + account),
                  scanned.end())
            << "the scan wrote the line";
        LookElsewhere();
        DoubleClickOn(line);
        ExpectArrivedIn(*form->TVReg(), 1);
        EXPECT_EQ(SelectedKeyPath(), L"\\" + scratchPath + L"\\" + key.Real);
        ASSERT_EQ(form->LVLabel->Count(), 1) << "the lists show the key";
        EXPECT_EQ(form->LVLabel->Caption(0), account);
        EXPECT_EQ(RowsOf(*form->LVDACL), DaclRowsOf(named.at(key.Real).get()));
    }

    // An escape that no name can have is refused, never read as the nearest name.
    for (const wchar_t* name : {L"a`1b", L"a`", L"`hidden"}) {
        SCOPED_TRACE(ToUtf8(name));
        LookElsewhere();
        const TTreeNode before = form->TVReg()->Selected();
        DoubleClickOn(KeyLine(name));
        EXPECT_NE(form->StatusText().find(L"Nom de cl\u00e9 incorrect"), std::wstring::npos);
        EXPECT_EQ(form->TVReg()->Selected(), before);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GoToResult, AKeyPastTheClassicPathLengthIsReachedNameByName)
{
    // Keys of long names until the line's item passes 260 characters.
    std::wstring relative;
    while ((scratchPath + relative).size() <= 300)
        relative += L"\\" + std::wstring(60, L'k') + std::to_wstring(relative.size());
    relative.erase(0, 1);
    CreateKey(relative, {{L"TestLabel", LabelSddl}});
    OpenWindow({{L"", NoParts()}});
    const std::wstring line = KeyLine(relative);
    ASSERT_GT(line.find(L';'), 260u);
    DoubleClickOn(line);

    ExpectArrivedIn(*form->TVReg(), 1);
    EXPECT_EQ(SelectedKeyPath(), L"\\" + scratchPath + L"\\" + relative);
    ASSERT_EQ(form->LVLabel->Count(), 1);
    EXPECT_TRUE(errors.empty());
}

// A line of a hive that the registry tree does not show says so, and selects nothing.
TEST_F(GoToResult, AKeyLineOfAHiveTheTreeDoesNotShowNamesTheHive)
{
    OpenWindow({{L"", NoParts()}});
    for (const wchar_t* hive : {L"HKPD", L"HKCC", L"HKDD"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(hive)));
        LookElsewhere();
        const TTreeNode keySelected = form->TVReg()->Selected();
        DoubleClickOn(std::wstring(hive) + L"\\Software\\;" + FakeAccountName(L"S-1-16-4096"));

        EXPECT_EQ(form->StatusText(), L"Ruche absente de l'arbre : " + std::wstring(hive));
        EXPECT_EQ(form->TVReg()->Selected(), keySelected);
        EXPECT_TRUE(regReads.empty()) << "no key read";
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GoToResult, AGoneItemSelectsItsNearestAncestorAndTheStatusNamesIt)
{
    const struct {
        const char* Name;
        bool Folder;
        bool ShownBefore;        // the tree had listed the item before it went
        const wchar_t* Made;     // below the case's own folder or key
        const wchar_t* Removed;  // the first missing level
        const wchar_t* Item;     // what the line names
        const wchar_t* Ancestor; // the nearest that is left
    } cases[] = {
        {"a folder never shown", true, false, L"a\\b\\c", L"a\\b\\c", L"a\\b\\c", L"a\\b"},
        {"a folder shown before", true, true, L"a\\b\\c", L"a\\b\\c", L"a\\b\\c", L"a\\b"},
        {"a folder below one gone", true, true, L"a\\b\\c\\d", L"a\\b", L"a\\b\\c\\d", L"a"},
        {"a key never shown", false, false, L"a\\b\\c", L"a\\b\\c", L"a\\b\\c", L"a\\b"},
        {"a key shown before", false, true, L"a\\b\\c", L"a\\b\\c", L"a\\b\\c", L"a\\b"},
        {"a key below one gone", false, true, L"a\\b\\c\\d", L"a\\b", L"a\\b\\c\\d", L"a"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::wstring own = L"case" + std::to_wstring(i) + L"\\";
        if (cases[i].Folder)
            MakeFolder(own + cases[i].Made);
        else
            CreateKey(own + cases[i].Made);
    }
    OpenWindow({{L"", NoParts()}});
    const std::wstring account = L";" + FakeAccountName(L"S-1-16-4096");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.Name);
        const std::wstring own = L"case" + std::to_wstring(i) + L"\\";
        const std::wstring item = own + c.Item;
        const std::wstring line = c.Folder ? (folder / item).wstring() + account : KeyLine(item);
        LookElsewhere();
        if (c.ShownBefore) {
            DoubleClickOn(c.Folder ? (folder / own / c.Made).wstring() + account
                                   : KeyLine(own + c.Made));
            ASSERT_EQ(form->StatusText(), L"");
            LookElsewhere();
        }
        if (c.Folder)
            testsupport::RemoveFolderTree((folder / own / c.Removed).wstring());
        else
            DeleteKey(own + c.Removed);
        DoubleClickOn(line);

        const std::wstring removed = std::filesystem::path(c.Removed).filename().wstring();
        std::wstring expectedText;
        TTreeNode selected;
        if (c.Folder) {
            EXPECT_EQ(form->PageControl1->ActivePageIndex(), 0);
            EXPECT_EQ(form->ShellTreeView1->Path(), (folder / own / c.Ancestor).wstring());
            selected = form->ShellTreeView1->Selected();
            EXPECT_TRUE(form->ShellTreeView1->Focused());
            ASSERT_FALSE(paths.empty());
            EXPECT_EQ(paths.back(), (folder / own / c.Ancestor).wstring()) << "its lists show";
            expectedText = (folder / item).wstring();
        }
        else {
            EXPECT_EQ(form->PageControl1->ActivePageIndex(), 1);
            EXPECT_EQ(SelectedKeyPath(), L"\\" + scratchPath + L"\\" + own + c.Ancestor);
            selected = form->TVReg()->Selected();
            EXPECT_TRUE(form->TVReg()->Focused());
            EXPECT_FALSE(regReads.empty()) << "its lists show";
            expectedText = L"HKCU\\" + scratchPath + L"\\" + item + L"\\";
        }
        EXPECT_EQ(form->StatusText(), L"Introuvable : " + expectedText);
        for (const std::wstring& name : ChildNames(selected))
            EXPECT_NE(name, removed) << "the tree no longer shows what is gone";
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GoToResult, AnyOtherLineKeepsTheEditsOwnDoubleClickAlone)
{
    MakeFolder(L"a");
    OpenWindow({{L"", NoParts()}});
    SelectFolder();
    const std::wstring status = L"Termin\u00e9";
    const struct {
        const wchar_t* Line;
        int Column;          // where the double click lands, inside a word
        const wchar_t* Word; // what the edit selects there, at least
    } cases[] = {
        {L"Termin\u00e9", 2, L"Termin\u00e9"},
        {L"just some words", 6, L"some"},
        {L"relative\\folder;Low Mandatory Level", 21, L"Mandatory"},
        {L"HKXX\\Software\\;Low Mandatory Level", 20, L"Mandatory"},
        {L"C:Windows;Low Level", 15, L"Level"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Line)));
        form->SetStatusText(status);
        form->Memo1->SetText(std::wstring(c.Line) + L"\r\n");
        form->Memo1->SetFocus();
        const TTreeNode shellSelected = form->ShellTreeView1->Selected();
        const TTreeNode keySelected = form->TVReg()->Selected();
        reads.clear();
        DoubleClick(form->Memo1->Handle(), PointOnLine(*form->Memo1, 0, c.Column));
        Pump();

        EXPECT_EQ(form->PageControl1->ActivePageIndex(), 0);
        EXPECT_EQ(form->ShellTreeView1->Selected(), shellSelected);
        EXPECT_EQ(form->TVReg()->Selected(), keySelected);
        EXPECT_TRUE(reads.empty()) << "no list read again";
        EXPECT_EQ(form->StatusText(), status);
        EXPECT_TRUE(form->Memo1->Focused());
        const std::wstring text = form->Memo1->Text();
        const std::wstring selected = text.substr(static_cast<size_t>(form->Memo1->SelStart()),
                                                  static_cast<size_t>(form->Memo1->SelLength()));
        EXPECT_EQ(selected.substr(0, std::wcslen(c.Word)), c.Word) << "the edit selects the word";
    }
    EXPECT_TRUE(errors.empty());
}

// Whether the shell lists a folder among its parent's items, asked without the program: the
// shell tree can show no other.
bool ShellLists(const std::filesystem::path& path)
{
    try {
        const ShellItem parent = ItemFromPath(path.parent_path().wstring(), IconLookup::Later);
        for (const ShellItem& child : ChildrenOf(parent, IconLookup::Later))
            if (child.ParsingName == path.wstring())
                return true;
    }
    catch (const Exception&) {
    }
    return false;
}

TEST_F(GoToResult, AFolderPastTheClassicPathLimitIsReachedNameByName)
{
    // Nested names until the path passes the classic limit of 260 characters.
    std::filesystem::path deep = folder;
    while (deep.wstring().size() <= 300) {
        deep /= std::wstring(40, L'n') + std::to_wstring(deep.wstring().size());
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep.wstring()).c_str(), nullptr));
    }
    if (!ShellLists(deep))
        GTEST_SKIP() << "this system's shell lists no folder past the classic path limit";
    OpenWindow({{deep.wstring(), AllParts()}, {L"", NoParts()}});
    form->PageControl1->SetActivePageIndex(1);
    DoubleClickOn(deep.wstring() + L";" + FakeAccountName(L"S-1-16-4096"));

    ExpectArrivedIn(*form->ShellTreeView1, 0);
    EXPECT_EQ(form->ShellTreeView1->Path(), deep.wstring());
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), deep.wstring());
    EXPECT_EQ(form->LVLabel->Count(), 1);
    EXPECT_TRUE(errors.empty());
}

} // namespace
