// The registry tree and the registry security view, on keys made below HKEY_CURRENT_USER.
#include "ui/MainWindowTestSupport.h"

#include "testsupport/RegistryNames.h"

namespace {

using namespace mainwindow_test;

// The rows a plain key reader gives for the DACL of an open key: what the view must show.
std::vector<Row> DaclRowsOf(HKEY key)
{
    TRegACLSpec reader;
    TAccount lookup;
    SetSecurityInfo(reader, DACL_SECURITY_INFORMATION);
    reader.LoadFromKey(key);
    std::vector<Row> rows;
    for (int i = 0; i < reader.Count(); ++i) {
        TACESpec& entry = reader.GetEntry(i);
        rows.push_back({AccountCell(entry, lookup), HexCell(entry.Mask), HexCell(entry.AceFlags)});
    }
    return rows;
}

TEST_F(RegistryWindow, RootMappingAndKeyPathOfNodes)
{
    OpenRegistry();
    CreateKey(L"A\\B");
    const TTreeNode b = ScratchNode({L"A", L"B"});
    ASSERT_TRUE(b);
    const TTreeNode other = form->TVReg->AddChild(TTreeNode(), L"hkey_current_user", 0, 1);
    const TTreeNode below = form->TVReg->AddChild(other, L"Software", 0, 1);

    const struct {
        const char* Name;
        TTreeNode Node;
        const wchar_t* RootName;
        HKEY Root;
        std::wstring Path;
    } cases[] = {
        {"no node", TTreeNode(), L"", nullptr, L"\\"},
        {"HKLM", Hive(L"HKEY_LOCAL_MACHINE"), L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, L"\\"},
        {"HKCU", Hive(L"HKEY_CURRENT_USER"), L"HKEY_CURRENT_USER", HKEY_CURRENT_USER, L"\\"},
        {"HKCR", Hive(L"HKEY_CLASSES_ROOT"), L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, L"\\"},
        {"HKU", Hive(L"HKEY_USERS"), L"HKEY_USERS", HKEY_USERS, L"\\"},
        {"deep key", b, L"HKEY_CURRENT_USER", HKEY_CURRENT_USER,
         L"\\Software\\" + scratchName + L"\\A\\B"},
        {"caption in another case", below, L"hkey_current_user", nullptr, L"\\Software"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(form->RootNameOfNode(c.Node), c.RootName);
        EXPECT_EQ(form->RootKeyOfNode(c.Node), c.Root);
        EXPECT_EQ(form->KeyPathOfNode(c.Node), c.Path);
    }
}

TEST_F(RegistryWindow, ExpandingARootListsItsTopLevelKeysSorted)
{
    OpenRegistry();
    const TTreeNode hive = Hive(L"HKEY_CURRENT_USER");
    hive.Expand();
    Pump();
    EXPECT_TRUE(hive.Expanded());

    std::vector<std::wstring> expected = testsupport::SubkeyNames(HKEY_CURRENT_USER);
    std::sort(expected.begin(), expected.end(), testsupport::SortsBefore);
    EXPECT_EQ(ChildNames(hive), expected);
    for (TTreeNode child = hive.FirstChild(); child; child = child.NextSibling()) {
        EXPECT_EQ(child.ImageIndex(), 0);
        EXPECT_EQ(child.SelectedIndex(), 1);
        ASSERT_EQ(child.Count(), 1);
        EXPECT_EQ(child.FirstChild().Text(), L"") << "one placeholder each";
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryWindow, SubkeysComeInCaseBlindOrderAndNamesOutsideTheCodePageSurvive)
{
    const std::wstring foreign = L"Cl\u00e9-\u0394\u03b9\u03ba-\u4e2d\u6587";
    for (const wchar_t* name : {L"order\\gamma", L"order\\beta", L"order\\Alpha"})
        CreateKey(name);
    CreateKey(L"foreign\\" + foreign, {{L"TestLabel", LabelSddl}});
    OpenRegistry();
    const TTreeNode order = ScratchNode({L"order"});
    ASSERT_TRUE(order);
    order.Expand();
    Pump();
    EXPECT_EQ(ChildNames(order), (std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}));

    const TTreeNode holder = ScratchNode({L"foreign"});
    ASSERT_TRUE(holder);
    holder.Expand();
    Pump();
    ASSERT_EQ(ChildNames(holder), std::vector<std::wstring>{foreign});
    // The key is reached and read by its name as the tree shows it.
    Child(holder, foreign).Select();
    Pump();
    EXPECT_EQ(form->KeyPathOfNode(form->TVReg->Selected()),
              L"\\Software\\" + scratchName + L"\\foreign\\" + foreign);
    EXPECT_EQ(form->StatusText(), L"");
    EXPECT_EQ(RowsOf(*form->LVLabel),
              (std::vector<Row>{{ExpectedAccount(L"S-1-16-4096"), L"00000001", L"00000000"}}));
    EXPECT_FALSE(RowsOf(*form->LVDACL).empty());
}

TEST_F(RegistryWindow, ExpandingSelectsTheNodeAndListsItsEntriesBeforeItsChildren)
{
    CreateKey(L"K\\child");
    // The children of the selected node at each read of a part.
    std::vector<std::vector<std::wstring>> seen;
    OpenRegistry([&] {
        if (const TTreeNode selected = form->TVReg->Selected())
            seen.push_back(ChildNames(selected));
    });
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Expand();
    Pump();
    const TTreeNode k = Child(scratch, L"K");
    ASSERT_TRUE(k);
    ASSERT_FALSE(k.Selected());

    seen.clear();
    k.Expand();
    Pump();
    EXPECT_TRUE(k.Selected());
    ASSERT_EQ(seen.size(), 3u) << "label, DACL and SACL read for the node";
    for (const auto& children : seen)
        EXPECT_EQ(children, std::vector<std::wstring>{L""}) << "read before the children exist";
    EXPECT_EQ(ChildNames(k), std::vector<std::wstring>{L"child"});
}

TEST_F(RegistryWindow, AKeyWithoutSubkeysLosesItsButton)
{
    CreateKey(L"leaf");
    OpenRegistry();
    const TTreeNode leaf = ScratchNode({L"leaf"});
    ASSERT_TRUE(leaf);
    ASSERT_EQ(leaf.Count(), 1);
    leaf.Expand();
    Pump();
    EXPECT_EQ(leaf.Count(), 0);
    EXPECT_FALSE(leaf.HasChildren());
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryWindow, AKeyDeletedSinceItWasListedGivesTheErrorBoxAndExpandsOnceItIsBack)
{
    CreateKey(L"gone\\inner");
    OpenRegistry();
    const TTreeNode gone = ScratchNode({L"gone"});
    ASSERT_TRUE(gone);
    DeleteKey(L"gone");

    gone.Expand();
    Pump();
    EXPECT_EQ(errors, std::vector<std::wstring>{L"Erreur de lecture de la cl\u00e9."});
    EXPECT_FALSE(gone.Expanded());
    EXPECT_EQ(ChildNames(gone), std::vector<std::wstring>{L""}) << "one placeholder";
    EXPECT_TRUE(gone.HasChildren());
    EXPECT_EQ(form->StatusText(), L"Impossible d'ouvrir la cl\u00e9") << "the view ran first";

    errors.clear();
    CreateKey(L"gone\\inner");
    gone.Expand();
    Pump();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(gone.Expanded());
    EXPECT_EQ(ChildNames(gone), std::vector<std::wstring>{L"inner"});
}

TEST_F(RegistryWindow, CollapsingAndExpandingListsAfresh)
{
    CreateKey(L"b\\deep");
    CreateKey(L"d");
    OpenRegistry();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Expand();
    Pump();
    const TTreeNode b = Child(scratch, L"b");
    b.Expand();
    Pump();
    ASSERT_EQ(ChildNames(b), std::vector<std::wstring>{L"deep"});

    scratch.Collapse();
    Pump();
    EXPECT_EQ(ChildNames(scratch), (std::vector<std::wstring>{L"b", L"d"}))
        << "collapsing lists nothing";
    CreateKey(L"c");
    scratch.Expand();
    Pump();
    EXPECT_EQ(ChildNames(scratch), (std::vector<std::wstring>{L"b", L"c", L"d"}));
    const TTreeNode newB = Child(scratch, L"b");
    EXPECT_FALSE(newB.Expanded());
    EXPECT_EQ(ChildNames(newB), std::vector<std::wstring>{L""}) << "grandchildren unlisted";
}

TEST_F(RegistryWindow, SelectingARootShowsTheHiveRootsDacl)
{
    OpenRegistry();
    Hive(L"HKEY_CURRENT_USER").Select();
    Pump();
    EXPECT_EQ(RowsOf(*form->LVDACL), DaclRowsOf(HKEY_CURRENT_USER));
    EXPECT_FALSE(RowsOf(*form->LVDACL).empty());
    EXPECT_EQ(form->StatusText(), L"");
}

TEST_F(RegistryWindow, TheViewReadsLabelDaclAndSaclThroughOneOpenAndStopsAtTheFirstFailure)
{
    CreateKey(L"plain");
    CreateKey(L"labelled", {{L"TestLabel", LabelSddl}, {L"TestSacl", SaclSddl}});
    CreateKey(L"failing", {{L"TestFailure", L"label denied"}});
    OpenRegistry();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Expand();
    Pump();

    HKEY plainKey = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, (scratchPath + L"\\plain").c_str(), 0, KEY_READ,
                              &plainKey),
              ERROR_SUCCESS);
    unique_hkey plainOwner(plainKey);
    const std::vector<Row> plainDacl = DaclRowsOf(plainKey);
    ASSERT_FALSE(plainDacl.empty());

    const struct {
        const wchar_t* Key;
        size_t Labels;
        bool Dacl;
        size_t Sacls;
        const wchar_t* Status;
    } cases[] = {
        {L"labelled", 1, true, 1, L""},
        {L"failing", 0, false, 0, L"label denied"},
        {L"plain", 0, true, 0, L""}, // after a failure: the message is cleared first
        {L"failing", 0, false, 0, L"label denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << ToUtf8(c.Key));
        regReads.clear();
        Child(scratch, c.Key).Select();
        Pump();
        EXPECT_EQ(form->LVLabel->Count(), static_cast<int>(c.Labels));
        if (c.Dacl)
            EXPECT_EQ(RowsOf(*form->LVDACL), plainDacl);
        else
            EXPECT_EQ(form->LVDACL->Count(), 0);
        EXPECT_EQ(form->LVSACL->Count(), static_cast<int>(c.Sacls));
        EXPECT_EQ(form->StatusText(), c.Status);
        EXPECT_EQ(regReads, c.Dacl ? (std::vector<BYTE>{16, 4, 8}) : std::vector<BYTE>{16});
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryWindow, AKeyDeletedSinceItWasListedCannotBeOpened)
{
    CreateKey(L"gone");
    OpenRegistry();
    const TTreeNode gone = ScratchNode({L"gone"});
    ASSERT_TRUE(gone);
    DeleteKey(L"gone");
    gone.Select();
    Pump();
    EXPECT_EQ(form->StatusText(), L"Impossible d'ouvrir la cl\u00e9");
    EXPECT_EQ(form->LVLabel->Count() + form->LVDACL->Count() + form->LVSACL->Count(), 0);
}

} // namespace
