// The registry tree and the registry security view, on keys made below HKEY_CURRENT_USER.
#include "ui/MainWindowTestSupport.h"

#include "ui/ReviewTools.h"

#include "testsupport/RegistryNames.h"
#include "toolkit/Clipbrd.h"
#include "toolkit/TestSupport.h"

#include <algorithm>

namespace {

using namespace mainwindow_test;

// A key name in no single-byte code page: Latin, Greek and Chinese letters.
const wchar_t* const OutsideTheCodePage = L"Cl\u00e9-\u0394\u03b9\u03ba-\u4e2d\u6587";

TEST_F(RegistryWindow, KeyOfNodeMapsRootsAndKeepsNames)
{
    OpenRegistry();
    CreateKey(L"A\\B");
    const TTreeNode b = ScratchNode({L"A", L"B"});
    ASSERT_TRUE(b);
    const TTreeNode other = form->TVReg()->AddChild(TTreeNode(), L"hkey_current_user", 0, 1);
    const TTreeNode below = form->TVReg()->AddChild(other, L"Software", 0, 1);
    form->TVReg()->SetNodeValue(below, L"Software");
    // A node's path is made of the names the nodes keep, never of their captions.
    const TTreeNode shown = form->TVReg()->AddChild(b, L"C`0", 0, 1);
    form->TVReg()->SetNodeValue(shown, std::wstring(L"c\0d", 3));

    const struct {
        const char* Name;
        TTreeNode Node;
        HKEY Root;
        std::wstring Path;
    } cases[] = {
        {"no node", TTreeNode(), nullptr, L"\\"},
        {"HKLM", Hive(L"HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE, L"\\"},
        {"HKCU", Hive(L"HKEY_CURRENT_USER"), HKEY_CURRENT_USER, L"\\"},
        {"HKCR", Hive(L"HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT, L"\\"},
        {"HKU", Hive(L"HKEY_USERS"), HKEY_USERS, L"\\"},
        {"deep key", b, HKEY_CURRENT_USER, L"\\Software\\" + scratchName + L"\\A\\B"},
        {"caption in another case", below, nullptr, L"\\Software"},
        {"caption other than the name", shown, HKEY_CURRENT_USER,
         L"\\Software\\" + scratchName + L"\\A\\B\\" + std::wstring(L"c\0d", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TKeyItem key = KeyOfNode(*form->TVReg(), c.Node);
        EXPECT_EQ(key.Hive, c.Root);
        EXPECT_EQ(key.Path, c.Path);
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

// Expanding a key lists its subkeys in the locale's order, ignoring case, whatever order the
// registry hands them out in; a key without subkeys loses its button.
TEST_F(RegistryWindow, ExpandingAKeyListsItsSubkeysInTheLocalesOrder)
{
    const struct {
        const wchar_t* Key;
        std::vector<std::wstring> Made; // in the order they are made
        std::vector<std::wstring> Listed;
    } cases[] = {
        {L"case", {L"gamma", L"beta", L"Alpha"}, {L"Alpha", L"beta", L"gamma"}},
        // The registry hands these out in ordinal order (a-c before ab, gamma before été).
        {L"locale",
         {L"gamma", L"\u00e9t\u00e9", L"a-c", L"ab"},
         {L"ab", L"a-c", L"\u00e9t\u00e9", L"gamma"}},
        {L"foreign", {OutsideTheCodePage}, {OutsideTheCodePage}},
        {L"leaf", {}, {}},
    };
    for (const auto& c : cases) {
        CreateKey(c.Key);
        for (const std::wstring& name : c.Made)
            CreateKey(std::wstring(c.Key) + L"\\" + name);
    }
    OpenRegistry();
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Key));
        const TTreeNode node = ScratchNode({c.Key});
        ASSERT_TRUE(node);
        ASSERT_EQ(node.Count(), 1) << "a placeholder until it is expanded";
        node.Expand();
        Pump();
        EXPECT_EQ(ChildNames(node), c.Listed);
        EXPECT_EQ(node.HasChildren(), !c.Listed.empty());
    }
    EXPECT_TRUE(errors.empty());
}

// The key is reached and read by its name as the tree shows it.
TEST_F(RegistryWindow, AKeyNamedOutsideTheCodePageIsReadByItsName)
{
    CreateKey(std::wstring(L"foreign\\") + OutsideTheCodePage, {{L"TestLabel", LabelSddl}});
    OpenRegistry();
    const TTreeNode node = ScratchNode({L"foreign", OutsideTheCodePage});
    ASSERT_TRUE(node);
    node.Select();
    Pump();
    EXPECT_EQ(KeyOfNode(*form->TVReg(), form->TVReg()->Selected()).Path,
              L"\\Software\\" + scratchName + L"\\foreign\\" + OutsideTheCodePage);
    EXPECT_EQ(form->StatusText(), L"");
    EXPECT_EQ(RowsOf(*form->LVLabel),
              (std::vector<Row>{{FakeAccountName(L"S-1-16-4096"), L"00000001", L"00000000"}}));
    EXPECT_FALSE(RowsOf(*form->LVDACL).empty());
}

// Distinct keys whose names the locale's comparison calls equal: each gets its node, and
// each node reaches its own key when it is selected, copied and expanded.
TEST_F(RegistryWindow, KeysWhoseNamesCompareEqualAreEachListedAndReachTheirOwnKey)
{
    const std::vector<std::wstring> names = {L"Strasse", L"Stra\u00dfe", L"ab", L"a\u00adb",
                                             L"ae",      L"\u00e6",      L"xy", L"x\u200by"};
    // Each key's label names a level of its own, and its one subkey carries its index.
    const auto level = [](size_t i) { return L"S-1-16-" + std::to_wstring(1000 + i); };
    for (size_t i = 0; i < names.size(); ++i) {
        CreateKey(L"equal\\" + names[i], {{L"TestLabel", L"S:(ML;;NW;;;" + level(i) + L")"}});
        CreateKey(L"equal\\" + names[i] + L"\\child" + std::to_wstring(i));
    }
    OpenRegistry();
    const TTreeNode equal = ScratchNode({L"equal"});
    ASSERT_TRUE(equal);
    equal.Expand();
    Pump();

    std::vector<std::wstring> listed = ChildNames(equal);
    for (size_t i = 1; i < listed.size(); ++i)
        EXPECT_FALSE(testsupport::SortsBefore(listed[i], listed[i - 1]))
            << "sorted: " << ToUtf8(listed[i - 1]) << " before " << ToUtf8(listed[i]);
    std::sort(listed.begin(), listed.end());
    std::vector<std::wstring> expected = names;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(listed, expected) << "every key listed, once";

    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(ToUtf8(names[i]));
        const TTreeNode node = Child(equal, names[i]);
        ASSERT_TRUE(node);
        node.Select();
        Pump();
        EXPECT_EQ(form->StatusText(), L"");
        EXPECT_EQ(RowsOf(*form->LVLabel), (std::vector<Row>{{FakeAccountName(level(i).c_str()),
                                                             L"00000001", L"00000000"}}));

        SetClipboardText(form->Handle(), L"");
        form->ReviewTools->CopyDescriptor(TItemKind::Key);
        EXPECT_NE(ClipboardText().find(L";" + level(i) + L")"), std::wstring::npos)
            << ToUtf8(ClipboardText());

        node.Expand();
        Pump();
        EXPECT_EQ(ChildNames(node), std::vector<std::wstring>{L"child" + std::to_wstring(i)});
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryWindow, ExpandingSelectsTheNodeAndListsItsEntriesBeforeItsChildren)
{
    CreateKey(L"K\\child");
    // The children of the selected node at each read of a part.
    std::vector<std::vector<std::wstring>> seen;
    OpenRegistry([&] {
        if (const TTreeNode selected = form->TVReg()->Selected())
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
    EXPECT_EQ(form->StatusText(),
              L"Impossible d'ouvrir la cl\u00e9 : " + SystemErrorText(ERROR_FILE_NOT_FOUND))
        << "the view ran first";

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

// However the subkeys changed while the key was collapsed, its next expansion shows exactly
// the current ones, each closed and unlisted and reaching its own key, as a first listing does.
TEST_F(RegistryWindow, ExpandingAgainShowsExactlyTheCurrentSubkeys)
{
    using Names = std::vector<std::wstring>;
    const struct {
        const char* Name;
        std::function<void(const std::wstring& key)> Change;
        Names Expected;
    } cases[] = {
        {"nothing changed", [](const std::wstring&) {}, {L"b", L"d"}},
        {"a key added between",
         [&](const std::wstring& k) { CreateKey(k + L"\\c"); },
         {L"b", L"c", L"d"}},
        {"a key added first",
         [&](const std::wstring& k) { CreateKey(k + L"\\a"); },
         {L"a", L"b", L"d"}},
        {"a key removed", [&](const std::wstring& k) { DeleteKey(k + L"\\d"); }, {L"b"}},
        {"a key made again in another case",
         [&](const std::wstring& k) {
             DeleteKey(k + L"\\d");
             CreateKey(k + L"\\D");
         },
         {L"b", L"D"}},
        {"every key removed",
         [&](const std::wstring& k) {
             DeleteKey(k + L"\\b");
             DeleteKey(k + L"\\d");
         },
         {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CreateKey(L"case" + std::to_wstring(i) + L"\\b\\deep");
        CreateKey(L"case" + std::to_wstring(i) + L"\\d");
    }
    OpenRegistry();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.Name);
        const std::wstring k = L"case" + std::to_wstring(i);
        const TTreeNode key = ScratchNode({k});
        ASSERT_TRUE(key);
        key.Expand();
        Pump();
        const TTreeNode b = Child(key, L"b");
        b.Expand();
        Pump();
        ASSERT_EQ(ChildNames(b), Names{L"deep"});
        key.Collapse();
        Pump();

        c.Change(k);
        key.Expand();
        Pump();
        EXPECT_EQ(ChildNames(key), c.Expected);
        for (TTreeNode child = key.FirstChild(); child; child = child.NextSibling()) {
            SCOPED_TRACE(ToUtf8(child.Text()));
            EXPECT_FALSE(child.Expanded());
            EXPECT_EQ(ChildNames(child), Names{L""}) << "unlisted";
            EXPECT_EQ(KeyOfNode(*form->TVReg(), child).Path,
                      L"\\" + scratchPath + L"\\" + k + L"\\" + child.Text());
        }
    }
}

// The tree control's own numpad * would expand the whole subtree below the selection: on
// a hive, minutes of reads and an error box for every key that does not open.
TEST_F(RegistryWindow, NumpadStarExpandsNothing)
{
    CreateKey(L"k\\child\\grandchild");
    OpenRegistry();
    form->Show();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Expand();
    Pump();
    ASSERT_TRUE(scratch.Expanded());
    scratch.Select();
    form->TVReg()->SetFocus();
    Pump();
    ASSERT_TRUE(form->TVReg()->Focused());

    regReads.clear();
    Press(VK_MULTIPLY);
    Pump();
    const TTreeNode k = Child(scratch, L"k");
    ASSERT_TRUE(k);
    EXPECT_FALSE(k.Expanded());
    EXPECT_EQ(ChildNames(k), std::vector<std::wstring>{L""}) << "k stays unlisted";
    EXPECT_TRUE(regReads.empty()) << "no key read";
    EXPECT_TRUE(errors.empty());

    // The other keys of the tree still work.
    k.Select();
    Press(VK_ADD);
    EXPECT_TRUE(k.Expanded());
    EXPECT_EQ(ChildNames(k), std::vector<std::wstring>{L"child"});
}

// A right click selects the key under the mouse, so that its lists show and its menu
// copies that key.
TEST_F(RegistryWindow, ARightClickSelectsTheKeyUnderTheMouse)
{
    CreateKey(L"a");
    CreateKey(L"b", {{L"TestLabel", LabelSddl}});
    OpenRegistry();
    form->ReviewTools->PopupMenuTree->Chooser = [](const TPopupMenu&, POINT) {
        return -1;
    }; // no menu
    form->Show();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Expand();
    Pump();
    const TTreeNode a = Child(scratch, L"a");
    const TTreeNode b = Child(scratch, L"b");
    ASSERT_TRUE(a && b);
    a.Select();
    Pump();
    ASSERT_TRUE(RightClick(*form->TVReg(), b));
    Pump();
    EXPECT_EQ(form->TVReg()->Selected(), b);
    EXPECT_EQ(RowsOf(*form->LVLabel),
              (std::vector<Row>{{FakeAccountName(L"S-1-16-4096"), L"00000001", L"00000000"}}));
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
        regHandles.clear();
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
        // A key opened again for a part would come with a handle of its own.
        ASSERT_EQ(regHandles.size(), regReads.size());
        for (HKEY handle : regHandles)
            EXPECT_EQ(handle, regHandles.front()) << "every part through the one open key";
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
    EXPECT_EQ(form->StatusText(),
              L"Impossible d'ouvrir la cl\u00e9 : " + SystemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(form->LVLabel->Count() + form->LVDACL->Count() + form->LVSACL->Count(), 0);
}

TEST_F(RegistryWindow, KeysNamedWithANulShowTheirNameWrittenOutAndTheirOwnEntries)
{
    const std::vector<HostileKey> keys = MakeHostileKeys();
    OpenRegistry();
    const TTreeNode scratch = ScratchNode();
    ASSERT_TRUE(scratch);
    scratch.Expand();
    Pump();
    std::vector<std::wstring> captions = ChildNames(scratch);
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"`0hidden", L"a", L"a`0b", L"a``0b"}));

    const std::vector<Row> parentDacl = DaclRowsOf(scratchKey->Key());
    const std::vector<Row> decoyDacl = DaclRowsOf(named.at(L"a").get());
    for (const HostileKey& key : keys) {
        SCOPED_TRACE(ToUtf8(key.Shown));
        const size_t cut = key.Shown.find(L'\\');
        const TTreeNode node =
            cut == std::wstring::npos
                ? ScratchNode({key.Shown})
                : ScratchNode({key.Shown.substr(0, cut), key.Shown.substr(cut + 1)});
        ASSERT_TRUE(node);
        node.Select();
        Pump();
        EXPECT_EQ(KeyOfNode(*form->TVReg(), node).Path, L"\\" + scratchPath + L"\\" + key.Real);
        EXPECT_EQ(form->StatusText(), L"");
        ASSERT_EQ(form->LVLabel->Count(), 1);
        EXPECT_EQ(form->LVLabel->Caption(0), FakeAccountName(key.LevelSid));
        const std::vector<Row> dacl = DaclRowsOf(named.at(key.Real).get());
        EXPECT_EQ(RowsOf(*form->LVDACL), dacl);
        EXPECT_NE(dacl, parentDacl);
        if (key.Real != L"a") {
            EXPECT_NE(dacl, decoyDacl);
        }
        form->ReviewTools->CopyPath(TItemKind::Key);
        EXPECT_EQ(ClipboardText(), L"HKCU\\" + scratchPath + L"\\" + key.Shown + L"\\");
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryWindow, AKeyThatMayNotBeListedStillShowsItsEntries)
{
    CreateKey(L"closed\\below");
    const std::wstring closed = L"\\" + scratchPath + L"\\closed";
    // The key's values cannot be read through a handle that may only read its descriptor:
    // the label and the SACL come from a table, the DACL from the system.
    TForm3Options options;
    options.MakeRegAcl = []() -> std::unique_ptr<TRegACLSpec> {
        return std::make_unique<FakeKeyReader>(
            Answers{{16, Part(LabelSddl)}, {8, Part(SaclSddl)}, {4, Answer::System()}});
    };
    options.MakeRegistry = [closed]() -> std::unique_ptr<TRegistryExt> {
        return std::make_unique<RefusingRegistry>(closed);
    };
    Open({}, std::move(options));
    form->PageControl1->SetActivePageIndex(1);
    Pump();
    const TTreeNode node = ScratchNode({L"closed"});
    ASSERT_TRUE(node);
    node.Select();
    Pump();
    EXPECT_EQ(form->StatusText(), L"");
    EXPECT_EQ(form->LVLabel->Count(), 1);
    EXPECT_EQ(form->LVSACL->Count(), 1);
    const unique_hkey key = scratchKey->Open(KEY_READ, L"closed");
    EXPECT_EQ(RowsOf(*form->LVDACL), DaclRowsOf(key.get()));
    EXPECT_FALSE(RowsOf(*form->LVDACL).empty());
    EXPECT_TRUE(errors.empty());

    // Its subkeys cannot be listed: expanding it says so.
    node.Expand();
    Pump();
    EXPECT_EQ(node.Count(), 1) << "the placeholder stays for a retry";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(L"Impossible de lister les sous-cl\u00e9s"), std::wstring::npos);
}

} // namespace
