// Folders whose names the system rewrites in a path's ordinary form ("foo." read as "foo",
// "bar " as "bar", "CON" and "aux.txt" as devices) through the window: selected in the shell
// tree, scanned, and reached from a result line, each is itself and not the folder beside it.
#include "ui/MainWindowTestSupport.h"

#include "ui/ReviewTools.h"

#include "testsupport/RewrittenNames.h"

#include <algorithm>

namespace {

using namespace mainwindow_test;
using testsupport::RewrittenItem;
using testsupport::RewrittenItems;

const wchar_t* const EmptyPart = L"S:";
const wchar_t* const LowSid = L"S-1-16-4096";

std::vector<std::wstring> Sorted(std::vector<std::wstring> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The rewritten items of the scratch folder, the window's file reader giving each folder's
// DACL from the system and its label from the test's table.
class RewrittenNames : public MainWindow {
  protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        ASSERT_TRUE(testsupport::MakeRewrittenItems(folder.wstring())) << ::GetLastError();
    }

    // The parts of each folder: labels by path (those not named have none), the DACL and
    // every other part from the system.
    void OpenWindow(const std::vector<std::wstring>& labelled = {})
    {
        TForm3Options options;
        options.MakeFileAcl = [this, labelled]() -> std::unique_ptr<TFileACLSpec> {
            CraftedTree tree{{L"",
                              {{LABEL_SECURITY_INFORMATION, Part(EmptyPart)},
                               {SACL_SECURITY_INFORMATION, Part(EmptyPart)}}}};
            for (const std::wstring& path : labelled)
                tree[path] = {{LABEL_SECURITY_INFORMATION, Part(LabelSddl)},
                              {SACL_SECURITY_INFORMATION, Part(EmptyPart)}};
            auto reader = std::make_unique<FakeFileReader>(tree, fileLog);
            reader->Unlisted = Answer::System();
            return reader;
        };
        OpenTree({}, std::move(options), true);
    }

    std::wstring PathOf(const RewrittenItem& item) const { return (folder / item.Name).wstring(); }

    // The rows that the item's own DACL gives, as the system reads it through the "\\?\"
    // form; the item beside it has another DACL.
    std::vector<Row> OwnRows(const RewrittenItem& item) const
    {
        std::vector<Row> rows;
        for (const testsupport::DaclEntry& entry : testsupport::DaclEntriesOf(PathOf(item)))
            rows.push_back({FakeAccountName(entry.Sid.c_str()), testsupport::Hex8(entry.Mask),
                            testsupport::Hex8(entry.Flags)});
        return rows;
    }

    // The line that the scan writes for a labelled folder.
    static std::wstring LineOf(const std::wstring& path)
    {
        return path + L";" + FakeAccountName(LowSid);
    }
};

TEST_F(RewrittenNames, SelectingAFolderListsItsOwnDacl)
{
    OpenWindow();
    SelectFolder();
    for (const RewrittenItem& item : RewrittenItems) {
        if (!item.Folder)
            continue; // the shell tree shows folders
        SCOPED_TRACE(testing::PrintToString(std::wstring(item.Name)));
        const TTreeNode node =
            form->ShellTreeView1->ChildNamed(form->ShellTreeView1->Selected(), item.Name);
        ASSERT_TRUE(node);
        paths.clear();
        form->ShellTreeView1->Select(node);
        Pump();
        EXPECT_EQ(form->ShellTreeView1->Path(), PathOf(item));
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.back(), PathOf(item));
        EXPECT_EQ(RowsOf(*form->LVDACL), OwnRows(item));
        form->ShellTreeView1->Select(node.Parent());
        Pump();
    }
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
}

TEST_F(RewrittenNames, TheScanExaminesEachFolderAndWalksBelowIt)
{
    // Every folder that the rewritten names would reach instead holds a subfolder of another
    // name: only a walk below the folder named lists the labelled subfolder.
    std::vector<std::wstring> labelled;
    for (const RewrittenItem* item : testsupport::HostileItems())
        if (item->Folder)
            for (const std::wstring& path :
                 {PathOf(*item), PathOf(*item) + L"\\" + std::wstring(item->Child)})
                labelled.push_back(path);
    OpenWindow(labelled);
    SelectFolder();
    paths.clear();
    ClickButton(*form->Button1);
    Pump();

    std::vector<std::wstring> expected;
    for (const std::wstring& path : labelled)
        expected.push_back(LineOf(path));
    EXPECT_EQ(Sorted(MemoLines(*form->Memo1)), Sorted(expected));
    for (const RewrittenItem& item : RewrittenItems) {
        if (!item.Folder)
            continue;
        EXPECT_EQ(
            std::count(paths.begin(), paths.end(), PathOf(item) + L"\\" + std::wstring(item.Child)),
            1)
            << "examined once below " << testing::PrintToString(std::wstring(item.Name));
    }
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
}

TEST_F(RewrittenNames, AResultLineGoesToTheFolderItNames)
{
    OpenWindow();
    for (const RewrittenItem& item : RewrittenItems) {
        if (!item.Folder)
            continue;
        SCOPED_TRACE(testing::PrintToString(std::wstring(item.Name)));
        form->ShellTreeView1->Select(form->ShellTreeView1->RootNode());
        form->SetStatusText(L"");
        Pump();
        paths.clear();
        ASSERT_TRUE(form->GoToResult->GoToResultLine(LineOf(PathOf(item))));
        Pump();
        EXPECT_EQ(form->StatusText(), L"");
        EXPECT_EQ(form->ShellTreeView1->Path(), PathOf(item));
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.back(), PathOf(item));
        EXPECT_EQ(RowsOf(*form->LVDACL), OwnRows(item));
    }
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
}

} // namespace
