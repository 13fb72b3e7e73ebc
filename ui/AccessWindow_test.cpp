// "Accès effectif…": the menus' item, the window it opens for the selected item, its grid of
// rights by integrity level against the access check, its keys, its density, and the main
// window that stays usable beside it.
#include "ui/MainWindowTestSupport.h"

#include "ui/AccessWindow.h"

#include "security/AccessRights.h"
#include "common/LongPath.h"
#include "security/ItemAccess.h"
#include "testsupport/AceBytes.h"
#include "toolkit/Clipbrd.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace {

using namespace mainwindow_test;
using testsupport::SidBytes;

const std::wstring AccessItem = L"Acc\u00e8s effectif\u2026";

// The requester of every test: a user of its own with Everyone and Users enabled, at the
// level asked, the same on any system (the token of a test's process is not).
constexpr const wchar_t* Me = L"S-1-5-21-1-2-3-1001";

TRequester TestRequester(DWORD level)
{
    TRequester requester;
    requester.User = {SidBytes(Me), 0};
    requester.Groups = {{SidBytes(L"S-1-1-0"), SE_GROUP_ENABLED | SE_GROUP_MANDATORY},
                        {SidBytes(L"S-1-5-32-545"), SE_GROUP_ENABLED}};
    requester.Level = level;
    return requester;
}

// A key's parts as the descriptor reader gives them: owner, group and DACL as the system keeps
// them, the label from the key's value "TestLabel" (SDDL; none: an empty part).
Answers AccessKeyParts(HKEY key)
{
    const std::wstring label = KeyValue(key, L"TestLabel");
    return {{static_cast<BYTE>(HolderParts), Answer::System()},
            {DACL_SECURITY_INFORMATION, Answer::System()},
            {LABEL_SECURITY_INFORMATION, Answer::Sddl(label.empty() ? L"S:" : label)}};
}

// A part given as SDDL, or refused as the system refuses it.
Answer PartOrRefusal(const std::wstring& sddl, bool refused)
{
    return refused ? Answer::Error(ERROR_ACCESS_DENIED) : Answer::Sddl(sddl);
}

// The parts of every path, for the lists' reader and the access window's: owner and group (main
// gives them), DACL, label; refused where asked, as the system refuses them.
Answers ItemParts(const std::wstring& main, const std::wstring& label, bool mainRefused = false,
                  bool labelRefused = false)
{
    const std::wstring dacl = main.substr(std::min(main.find(L"D:"), main.size()));
    return {{static_cast<BYTE>(HolderParts), PartOrRefusal(main, mainRefused)},
            {DACL_SECURITY_INFORMATION, PartOrRefusal(dacl.empty() ? L"D:" : dacl, mainRefused)},
            {LABEL_SECURITY_INFORMATION, PartOrRefusal(label, labelRefused)},
            {SACL_SECURITY_INFORMATION, Answer::Sddl(L"S:")}};
}

// What the system says of a refusal, as an unread part gives it.
const std::wstring Refusal = SystemErrorText(ERROR_ACCESS_DENIED);

// An item whose every part was read into the block.
TAccessItem ItemOfBlock(std::vector<BYTE> block, TItemKind kind)
{
    TAccessItem item;
    item.Kind = kind;
    item.Parts.Descriptor = std::move(block);
    item.Parts.Asked = item.Parts.Read = AccessParts;
    return item;
}

std::vector<std::wstring> ColumnCaptions(const TListView& list)
{
    std::vector<std::wstring> captions;
    for (int column = 0; column < list.ColumnCount(); ++column)
        captions.push_back(list.ColumnCaption(column));
    return captions;
}

std::vector<std::wstring> RowCaptions(const TListView& list)
{
    std::vector<std::wstring> captions;
    for (int row = 0; row < list.Count(); ++row)
        captions.push_back(list.Caption(row));
    return captions;
}

// The rights of the kind, one bit each, lowest first: the grid's rows.
std::vector<DWORD> KindRightBits(TItemKind kind)
{
    std::vector<DWORD> rights;
    for (DWORD right = 1; right != 0; right <<= 1)
        if (KindRights(kind) & right)
            rights.push_back(right);
    return rights;
}

// The grid's cell of a right (by its name) at a level (its column's caption).
std::wstring Cell(const TListView& grid, const std::wstring& right, const std::wstring& level)
{
    int column = -1;
    for (int c = 1; c < grid.ColumnCount(); ++c)
        if (grid.ColumnCaption(c) == level)
            column = c;
    for (int row = 0; row < grid.Count(); ++row)
        if (grid.Caption(row) == right && column > 0)
            return grid.SubItem(row, column - 1);
    ADD_FAILURE() << "no cell " << ToUtf8(right) << " at " << ToUtf8(level);
    return {};
}

// The value of an info row by its caption.
std::wstring Info(const TListView& info, const std::wstring& name)
{
    for (int row = 0; row < info.Count(); ++row)
        if (info.Caption(row) == name)
            return info.SubItem(row, 0);
    ADD_FAILURE() << "no info row " << ToUtf8(name);
    return {};
}

// A descriptor reader of the kit that tells the test of each open and read before it answers.
class WatchedReader : public testsupport::FakeDescriptorReader {
  public:
    std::function<void()> OnRead;

  protected:
    HANDLE OpenPath(const std::wstring& systemPath, DWORD access) override
    {
        if (OnRead)
            OnRead();
        return FakeDescriptorReader::OpenPath(systemPath, access);
    }
    DWORD QueryHandle(HANDLE handle, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor,
                      DWORD size, DWORD* needed) override
    {
        if (OnRead)
            OnRead();
        return FakeDescriptorReader::QueryHandle(handle, parts, descriptor, size, needed);
    }
};

// The main window with the scratch folder and key, its readers the kit's fakes: the lists'
// file reader and the access window's descriptor reader hand out the parts given for every
// path, the descriptor reader AccessKeyParts for keys; requests come from TestRequester.
class AccessWindow : public RegistryWindow {
  protected:
    void OpenWith(Answers parts, bool show = false)
    {
        TForm3Options options;
        options.Requester = TestRequester;
        options.MakeRegAcl = [this]() -> std::unique_ptr<TRegACLSpec> {
            return std::make_unique<FakeKeyReader>(KeyValueAnswer, &keyLog);
        };
        options.MakeDescriptorReader = [this, parts]() -> std::unique_ptr<TDescriptorReader> {
            auto reader = std::make_unique<WatchedReader>();
            reader->Objects[L""] = parts;
            reader->KeyParts = AccessKeyParts;
            descriptors = reader.get();
            return reader;
        };
        Open(std::move(parts), std::move(options), show);
    }

    WatchedReader* descriptors = nullptr; // the window's, made with it

    // Chooses "Accès effectif…" on menu, which control shows on a right click: the window it
    // opened, or null.
    TFormAccess* OpenFromMenu(TPopupMenu& menu, const TControl& control)
    {
        const size_t before = form->AccessTool->Windows().size();
        MenuChoice choice(menu, AccessItem);
        RightClickMenu(control);
        EXPECT_EQ(choice.Points.size(), 1u) << "the menu shows once";
        const std::vector<TFormAccess*> windows = form->AccessTool->Windows();
        return windows.size() > before ? windows.back() : nullptr;
    }

    TFormAccess* OpenFromTree(const TControl& tree)
    {
        return OpenFromMenu(*form->ReviewTools->PopupMenuTree, tree);
    }
};

// ---------------------------------------------------------------------------------------
// The menus' item and the item it opens for

TEST_F(AccessWindow, EveryMenuOffersTheItemAndOpensAWindowForTheSelectedItem)
{
    const std::filesystem::path file = folder / L"notes.txt";
    {
        std::ofstream(file) << "x";
    }
    CreateKey(L"k");
    OpenWith(ItemParts(L"O:BAG:SYD:(A;;FA;;;WD)", L"S:"));
    const std::wstring keyName = L"HKCU\\Software\\" + scratchName + L"\\k\\";
    const struct {
        const char* Name;
        std::function<void()> Select;
        std::function<TFormAccess*()> Choose;
        std::wstring Item;
        const wchar_t* Kind;
    } cases[] = {
        {"a folder by the files' tree", [&] { SelectFolder(); },
         [&] { return OpenFromTree(*form->ShellTreeView1); }, folder.wstring(), L"Dossier"},
        {"a file by the files' tree", [&] { SelectPath(file); },
         [&] { return OpenFromTree(*form->ShellTreeView1); }, file.wstring(), L"Fichier"},
        {"a folder by the lists' menu", [&] { SelectFolder(); },
         [&] { return OpenFromMenu(*form->ReviewTools->PopupMenuList, *form->LVDACL); },
         folder.wstring(), L"Dossier"},
        {"a key by the registry tree",
         [&] {
             form->PageControl1->SetActivePageIndex(1);
             ScratchNode({L"k"}).Select();
         },
         [&] { return OpenFromTree(*form->TVReg()); }, keyName, L"Cl\u00e9"},
        {"a key by the lists' menu", [&] { ScratchNode({L"k"}).Select(); },
         [&] { return OpenFromMenu(*form->ReviewTools->PopupMenuList, *form->LVLabel); }, keyName,
         L"Cl\u00e9"},
        // The lists still show the key when the files' page comes back: their menu names it.
        {"the key the lists show, the files' page shown",
         [&] { form->PageControl1->SetActivePageIndex(0); },
         [&] { return OpenFromMenu(*form->ReviewTools->PopupMenuList, *form->LVDACL); }, keyName,
         L"Cl\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Select();
        Pump();
        EXPECT_EQ(ItemOf(*form->ReviewTools->PopupMenuTree, AccessItem), 2);
        EXPECT_EQ(ItemOf(*form->ReviewTools->PopupMenuList, AccessItem), 1);
        TFormAccess* window = c.Choose();
        ASSERT_TRUE(window);
        EXPECT_TRUE(::IsWindowVisible(window->Handle()));
        EXPECT_EQ(window->View().Item, c.Item);
        EXPECT_EQ(Info(*window->InfoList, L"\u00c9l\u00e9ment"), c.Item);
        EXPECT_EQ(Info(*window->InfoList, L"Type"), c.Kind);
        EXPECT_EQ(window->Caption(), L"Acc\u00e8s effectif : " + c.Item);
        EXPECT_EQ(::GetWindow(window->Handle(), GW_OWNER), form->Handle())
            << "owned by the main window";
    }
    EXPECT_EQ(form->AccessTool->Windows().size(), std::size(cases)) << "each a window of its own";
    EXPECT_TRUE(errors.empty());
}

TEST_F(AccessWindow, WithoutASelectedKeyNothingOpensAndTheStatusSaysWhy)
{
    OpenWith(ItemParts(L"O:BAG:SYD:(A;;FA;;;WD)", L"S:"));
    ASSERT_TRUE(form->TVReg());
    ASSERT_FALSE(form->TVReg()->Selected());
    EXPECT_EQ(form->AccessTool->Open(TItemKind::Key), nullptr);
    EXPECT_EQ(form->StatusText(), L"Aucune cl\u00e9 s\u00e9lectionn\u00e9e");
    EXPECT_TRUE(form->AccessTool->Windows().empty());
    EXPECT_TRUE(errors.empty());
}

// ---------------------------------------------------------------------------------------
// The grid: the kind's rights by the levels

TEST_F(AccessWindow, TheGridHasARowPerRightOfTheKindAndAColumnPerLevel)
{
    const std::filesystem::path file = folder / L"notes.txt";
    {
        std::ofstream(file) << "x";
    }
    CreateKey(L"k");
    OpenWith(ItemParts(L"O:BAG:SYD:(A;;FA;;;WD)", L"S:"));
    const std::vector<std::wstring> columns{L"Droit", L"Bas", L"Moyen", L"\u00c9lev\u00e9",
                                            L"Syst\u00e8me"};
    const struct {
        const char* Name;
        std::function<void()> Select;
        TItemKind Tree;
        TItemKind Kind;
        int Rows;
        const wchar_t *First, *Last;
    } cases[] = {
        {"file", [&] { SelectPath(file); }, TItemKind::File, TItemKind::File, 14, L"FILE_READ_DATA",
         L"SYNCHRONIZE"},
        {"folder", [&] { SelectFolder(); }, TItemKind::File, TItemKind::Folder, 14,
         L"FILE_LIST_DIRECTORY", L"SYNCHRONIZE"},
        {"key", [&] { ScratchNode({L"k"}).Select(); }, TItemKind::Key, TItemKind::Key, 10,
         L"KEY_QUERY_VALUE", L"WRITE_OWNER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Select();
        Pump();
        TFormAccess* window = form->AccessTool->Open(c.Tree);
        ASSERT_TRUE(window);
        EXPECT_EQ(ColumnCaptions(*window->Grid), columns);
        EXPECT_EQ(RowCaptions(*window->Grid), RightNames(c.Kind, KindRights(c.Kind)));
        ASSERT_EQ(window->Grid->Count(), c.Rows);
        EXPECT_EQ(window->Grid->Caption(0), c.First);
        EXPECT_EQ(window->Grid->Caption(c.Rows - 1), c.Last);
        for (int row = 0; row < window->Grid->Count(); ++row)
            for (int cell = 0; cell < 4; ++cell)
                EXPECT_NE(window->Grid->SubItem(row, cell), L"") << row << ", " << cell;
    }
    EXPECT_TRUE(errors.empty());
}

// What a case expects of one cell.
struct ExpectedCell {
    const wchar_t* Right;
    const wchar_t* Level;
    std::wstring Text;
};

// The answer that the window must give for a folder whose every path, its parent's too, has
// the descriptor: the evaluator's own, delete through the parent's delete-child right.
TRightAnswer EvaluatorAnswer(const std::wstring& sddl, bool mainRefused, bool labelRefused,
                             DWORD level, DWORD right)
{
    TDescriptorParts parts;
    parts.Descriptor = testsupport::DescriptorFromSddl(sddl);
    parts.Asked = parts.Read = AccessParts;
    const auto refuse = [&](SECURITY_INFORMATION refused) {
        parts.Read &= ~refused;
        parts.Failures.push_back({refused, ERROR_ACCESS_DENIED});
    };
    if (mainRefused)
        refuse(HolderParts | DACL_SECURITY_INFORMATION);
    if (labelRefused)
        refuse(LABEL_SECURITY_INFORMATION);
    TAccessQuery query = parts.Query(TItemKind::Folder);
    const TParentAnswer parent = ParentDeleteChild(parts, TestRequester(level));
    query.ParentDeleteChild = parent.Grants;
    query.ParentReason = parent.Reason;
    for (const TRightAnswer& answer : EvaluateAccess(query, TestRequester(level)).Rights)
        if (answer.Right == right)
            return answer;
    ADD_FAILURE() << "no answer for 0x" << std::hex << right;
    return {};
}

TEST_F(AccessWindow, EachCellIsTheAccessChecksAnswerAtThatLevelWithWhatDecidesIt)
{
    const std::wstring everyone = FakeAccountName(L"S-1-1-0");
    const std::wstring labelPolicy = L"refus\u00e9 : label (NW)";
    const struct {
        const char* Name;
        std::wstring Main, Label;
        bool MainRefused, LabelRefused;
        std::wstring LabelLine;
        std::vector<ExpectedCell> Cells;
    } cases[] = {
        {"a Medium label, no-write-up: below it writes are refused, at it the DACL decides",
         L"O:BAG:SYD:(A;;FA;;;WD)",
         L"S:(ML;;NW;;;ME)",
         false,
         false,
         L"Moyen (NW), entr\u00e9e 1 du label",
         {{L"FILE_ADD_FILE", L"Bas", labelPolicy},
          {L"WRITE_DAC", L"Bas", labelPolicy},
          {L"DELETE", L"Bas", labelPolicy},
          {L"FILE_LIST_DIRECTORY", L"Bas", L"accord\u00e9"},
          {L"FILE_TRAVERSE", L"Bas", L"accord\u00e9"},
          {L"FILE_ADD_FILE", L"Moyen", L"accord\u00e9"},
          // The parent folder, of the same descriptor, lets its child be deleted.
          {L"DELETE", L"Moyen", L"accord\u00e9 (dossier parent)"},
          {L"FILE_ADD_FILE", L"Syst\u00e8me", L"accord\u00e9"}}},
        {"no label: Medium with no-write-up, as Windows treats an unlabelled item",
         L"O:BAG:SYD:(A;;FA;;;WD)",
         L"S:",
         false,
         false,
         L"Moyen (NW), implicite : aucun label",
         {{L"FILE_ADD_FILE", L"Bas", labelPolicy},
          {L"FILE_WRITE_ATTRIBUTES", L"Bas", labelPolicy},
          {L"FILE_LIST_DIRECTORY", L"Bas", L"accord\u00e9"},
          {L"FILE_ADD_FILE", L"Moyen", L"accord\u00e9"},
          {L"FILE_ADD_FILE", L"\u00c9lev\u00e9", L"accord\u00e9"}}},
        {"a High label that closes reading too",
         L"O:BAG:SYD:(A;;FA;;;WD)",
         L"S:(ML;;NWNR;;;HI)",
         false,
         false,
         L"\u00c9lev\u00e9 (NW, NR), entr\u00e9e 1 du label",
         {{L"FILE_LIST_DIRECTORY", L"Moyen", L"refus\u00e9 : label (NR)"},
          {L"FILE_TRAVERSE", L"Moyen", L"accord\u00e9"},
          {L"FILE_ADD_FILE", L"Moyen", labelPolicy},
          {L"FILE_LIST_DIRECTORY", L"\u00c9lev\u00e9", L"accord\u00e9"}}},
        {"a deny entry before the allow: the entry is named, below the label its policy",
         L"O:BAG:SYD:(D;;0x2;;;WD)(A;;FA;;;WD)",
         L"S:",
         false,
         false,
         L"Moyen (NW), implicite : aucun label",
         {{L"FILE_ADD_FILE", L"Moyen", L"refus\u00e9 : entr\u00e9e 1 (" + everyone + L")"},
          {L"FILE_ADD_FILE", L"Syst\u00e8me", L"refus\u00e9 : entr\u00e9e 1 (" + everyone + L")"},
          {L"FILE_ADD_FILE", L"Bas", labelPolicy},
          {L"FILE_ADD_SUBDIRECTORY", L"Moyen", L"accord\u00e9"}}},
        {"the owner's implied rights, and no entry for the rest",
         std::wstring(L"O:") + Me + L"G:SYD:(A;;0x1;;;WD)",
         L"S:",
         false,
         false,
         L"Moyen (NW), implicite : aucun label",
         {{L"READ_CONTROL", L"Moyen", L"accord\u00e9 (propri\u00e9taire)"},
          {L"WRITE_DAC", L"Moyen", L"accord\u00e9 (propri\u00e9taire)"},
          {L"WRITE_DAC", L"Bas", labelPolicy},
          {L"FILE_ADD_FILE", L"Moyen", L"refus\u00e9 : aucune entr\u00e9e"},
          {L"FILE_LIST_DIRECTORY", L"Moyen", L"accord\u00e9"}}},
        {"the label unread: nothing is granted for sure, refusals stand",
         L"O:BAG:SYD:(A;;0x1;;;WD)",
         L"S:",
         false,
         true,
         L"non lu (" + Refusal + L")",
         {{L"FILE_LIST_DIRECTORY", L"Moyen", L"ind\u00e9termin\u00e9 : " + Refusal},
          {L"FILE_ADD_FILE", L"Moyen", L"refus\u00e9 : aucune entr\u00e9e"}}},
        {"the DACL unread: every right undecided, and why",
         L"O:BAG:SYD:(A;;FA;;;WD)",
         L"S:",
         true,
         false,
         L"Moyen (NW), implicite : aucun label",
         {{L"FILE_LIST_DIRECTORY", L"Syst\u00e8me", L"ind\u00e9termin\u00e9 : " + Refusal},
          {L"FILE_ADD_FILE", L"Moyen", L"ind\u00e9termin\u00e9 : " + Refusal},
          {L"FILE_ADD_FILE", L"Bas", labelPolicy}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWith(ItemParts(c.Main, c.Label, c.MainRefused, c.LabelRefused));
        SelectFolder();
        TFormAccess* window = form->AccessTool->Open(TItemKind::File);
        ASSERT_TRUE(window);
        EXPECT_EQ(Info(*window->InfoList, L"Label"), c.LabelLine);
        for (const ExpectedCell& cell : c.Cells)
            EXPECT_EQ(Cell(*window->Grid, cell.Right, cell.Level), cell.Text)
                << ToUtf8(cell.Right) << " at " << ToUtf8(cell.Level);
        // Every cell says what the evaluator answers for that right at that level.
        NamingAccount lookup;
        for (const DWORD right : KindRightBits(TItemKind::Folder))
            for (const TAccessLevel& level : AccessLevels)
                EXPECT_EQ(Cell(*window->Grid, RightName(TItemKind::Folder, right), level.Caption),
                          AnswerText(EvaluatorAnswer(c.Main + c.Label, c.MainRefused,
                                                     c.LabelRefused, level.Rid, right),
                                     lookup, false))
                    << ToUtf8(RightName(TItemKind::Folder, right)) << " at "
                    << ToUtf8(level.Caption);
        EXPECT_TRUE(errors.empty());
        form.reset();
    }
}

TEST_F(AccessWindow, AKeysCellsFollowItsDaclAndLabel)
{
    CreateNamedKey(L"", L"labelled", {{L"TestLabel", L"S:(ML;;NW;;;ME)"}}, L"D:P(A;;KA;;;WD)");
    CreateNamedKey(L"", L"plain", {}, L"D:P(A;;KR;;;WD)");
    OpenWith(ItemParts(L"O:BAG:SYD:(A;;FA;;;WD)", L"S:"));
    form->PageControl1->SetActivePageIndex(1);
    const std::wstring labelPolicy = L"refus\u00e9 : label (NW)";
    const struct {
        const wchar_t* Key;
        std::vector<ExpectedCell> Cells;
    } cases[] = {
        {L"labelled",
         {{L"KEY_SET_VALUE", L"Bas", labelPolicy},
          {L"KEY_CREATE_SUB_KEY", L"Bas", labelPolicy},
          {L"KEY_QUERY_VALUE", L"Bas", L"accord\u00e9"},
          {L"KEY_SET_VALUE", L"Moyen", L"accord\u00e9"},
          {L"DELETE", L"\u00c9lev\u00e9", L"accord\u00e9"}}},
        {L"plain",
         {{L"KEY_SET_VALUE", L"Bas", labelPolicy},
          {L"KEY_SET_VALUE", L"Moyen", L"refus\u00e9 : aucune entr\u00e9e"},
          {L"KEY_ENUMERATE_SUB_KEYS", L"Bas", L"accord\u00e9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Key));
        const TTreeNode node = ScratchNode({c.Key});
        ASSERT_TRUE(node);
        node.Select();
        Pump();
        TFormAccess* window = OpenFromTree(*form->TVReg());
        ASSERT_TRUE(window);
        for (const ExpectedCell& cell : c.Cells)
            EXPECT_EQ(Cell(*window->Grid, cell.Right, cell.Level), cell.Text)
                << ToUtf8(cell.Right) << " at " << ToUtf8(cell.Level);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(AccessWindow, ShowsTheOwnerTheGroupAndWhoAsks)
{
    const struct {
        const char* Name;
        std::wstring Main;
        bool MainRefused;
        std::wstring Owner, Group;
    } cases[] = {
        {"both",
         L"O:BAG:SYD:(A;;FA;;;WD)",
         {},
         FakeAccountName(L"S-1-5-32-544"),
         FakeAccountName(L"S-1-5-18")},
        {"a user owns it",
         std::wstring(L"O:") + Me + L"G:BUD:(A;;FA;;;WD)",
         {},
         FakeAccountName(Me),
         FakeAccountName(L"S-1-5-32-545")},
        {"none", L"D:(A;;FA;;;WD)", false, L"aucun", L"aucun"},
        {"unread", L"O:BAG:SYD:", true, L"non lu (" + Refusal + L")", L"non lu (" + Refusal + L")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWith(ItemParts(c.Main, L"S:", c.MainRefused));
        SelectFolder();
        TFormAccess* window = form->AccessTool->Open(TItemKind::File);
        ASSERT_TRUE(window);
        EXPECT_EQ(Info(*window->InfoList, L"Propri\u00e9taire"), c.Owner);
        EXPECT_EQ(Info(*window->InfoList, L"Groupe"), c.Group);
        EXPECT_EQ(Info(*window->InfoList, L"Demandeur"), FakeAccountName(Me));
        EXPECT_TRUE(errors.empty());
        form.reset();
    }
}

// ---------------------------------------------------------------------------------------
// The texts and the parent folder

TEST(AccessAnswerText, SaysTheAnswerAndWhatDecidesItBrieflyInACellWhollyInATip)
{
    const std::vector<BYTE> everyone = SidBytes(L"S-1-1-0");
    const std::wstring name = FakeAccountName(L"S-1-1-0");
    const struct {
        TAnswer Answer;
        TCause Cause;
        int Entry;
        std::wstring Reason;
        std::wstring Brief, Whole;
    } cases[] = {
        {TAnswer::Granted,
         TCause::Entry,
         0,
         {},
         L"accord\u00e9",
         L"accord\u00e9 : entr\u00e9e 1 (" + name + L")"},
        {TAnswer::Granted,
         TCause::NullDacl,
         -1,
         {},
         L"accord\u00e9 (aucune DACL)",
         L"accord\u00e9 : aucune DACL"},
        {TAnswer::Granted,
         TCause::OwnerImplied,
         -1,
         {},
         L"accord\u00e9 (propri\u00e9taire)",
         L"accord\u00e9 : droit implicite du propri\u00e9taire"},
        {TAnswer::Granted,
         TCause::ParentDeleteChild,
         -1,
         {},
         L"accord\u00e9 (dossier parent)",
         L"accord\u00e9 : FILE_DELETE_CHILD du dossier parent"},
        {TAnswer::Refused,
         TCause::Entry,
         4,
         {},
         L"refus\u00e9 : entr\u00e9e 5 (" + name + L")",
         L"refus\u00e9 : entr\u00e9e 5 (" + name + L")"},
        {TAnswer::Refused,
         TCause::NoEntry,
         -1,
         {},
         L"refus\u00e9 : aucune entr\u00e9e",
         L"refus\u00e9 : aucune entr\u00e9e ne l'accorde"},
        {TAnswer::Refused,
         TCause::NoWriteUp,
         -1,
         {},
         L"refus\u00e9 : label (NW)",
         L"refus\u00e9 : strat\u00e9gie du label (NW)"},
        {TAnswer::Refused,
         TCause::NoReadUp,
         -1,
         {},
         L"refus\u00e9 : label (NR)",
         L"refus\u00e9 : strat\u00e9gie du label (NR)"},
        {TAnswer::Refused,
         TCause::NoExecuteUp,
         -1,
         {},
         L"refus\u00e9 : label (NX)",
         L"refus\u00e9 : strat\u00e9gie du label (NX)"},
        {TAnswer::Undecided,
         TCause::ConditionalEntry,
         2,
         {},
         L"ind\u00e9termin\u00e9 : entr\u00e9e 3 (" + name + L") conditionnelle",
         L"ind\u00e9termin\u00e9 : entr\u00e9e 3 (" + name +
             L") conditionnelle, condition non \u00e9valu\u00e9e"},
        {TAnswer::Undecided,
         TCause::LostEntries,
         -1,
         {},
         L"ind\u00e9termin\u00e9 : DACL tronqu\u00e9e",
         L"ind\u00e9termin\u00e9 : la DACL finit avant les entr\u00e9es qu'elle annonce"},
        {TAnswer::Undecided, TCause::PartUnread, -1, L"Acc\u00e8s refus\u00e9.",
         L"ind\u00e9termin\u00e9 : Acc\u00e8s refus\u00e9.",
         L"ind\u00e9termin\u00e9 : Acc\u00e8s refus\u00e9."},
        {TAnswer::Undecided,
         TCause::PartUnread,
         -1,
         {},
         L"ind\u00e9termin\u00e9 : partie non lue",
         L"ind\u00e9termin\u00e9 : partie non lue"},
        {TAnswer::Undecided,
         TCause::UnknownMembership,
         0,
         {},
         L"ind\u00e9termin\u00e9 : entr\u00e9e 1 (" + name + L"), appartenance inconnue",
         L"ind\u00e9termin\u00e9 : entr\u00e9e 1 (" + name + L"), appartenance inconnue"},
        {TAnswer::Undecided,
         TCause::UnknownMembership,
         -1,
         {},
         L"ind\u00e9termin\u00e9 : propri\u00e9taire, appartenance inconnue",
         L"ind\u00e9termin\u00e9 : propri\u00e9taire, appartenance inconnue"},
        {TAnswer::Undecided, TCause::ParentUnknown, -1, L"dossier parent : Acc\u00e8s refus\u00e9",
         L"ind\u00e9termin\u00e9 : dossier parent : Acc\u00e8s refus\u00e9",
         L"ind\u00e9termin\u00e9 : dossier parent : Acc\u00e8s refus\u00e9"},
    };
    NamingAccount lookup;
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Whole));
        TRightAnswer answer{FILE_WRITE_DATA,
                            c.Answer,
                            c.Cause,
                            c.Entry,
                            ACCESS_DENIED_ACE_TYPE,
                            c.Entry >= 0 ? everyone : std::vector<BYTE>{},
                            c.Reason};
        EXPECT_EQ(AnswerText(answer, lookup, false), c.Brief);
        EXPECT_EQ(AnswerText(answer, lookup, true), c.Whole);
    }
    // An entry the check could not read has no account to name.
    const TRightAnswer unreadable{
        FILE_WRITE_DATA, TAnswer::Undecided, TCause::UnreadableEntry, 1, 0, {}, {}};
    EXPECT_EQ(AnswerText(unreadable, lookup, false),
              L"ind\u00e9termin\u00e9 : entr\u00e9e 2 illisible");
}

TEST(AccessView, ADescriptorTheCheckCannotTakeMakesEveryCellUndecidedWithWhy)
{
    // Parts that lie outside their block: each is said unread, none is taken for granted.
    const TAccessItem broken = ItemOfBlock(
        {1, 0, 4, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}, TItemKind::Key);
    NamingAccount lookup;
    const TAccessView view = MakeAccessView(broken, TestRequester, lookup);
    ASSERT_EQ(view.Rows.size(), KindRightBits(TItemKind::Key).size());
    for (const TAccessRow& row : view.Rows) {
        ASSERT_EQ(row.Cells.size(), std::size(AccessLevels));
        for (const std::wstring& cell : row.Cells)
            EXPECT_TRUE(cell.starts_with(L"ind\u00e9termin\u00e9 : ")) << ToUtf8(cell);
    }
    // A requester that cannot be had: the cells of its level say why.
    const TAccessView without = MakeAccessView(
        broken,
        [](DWORD level) -> TRequester {
            if (level == SECURITY_MANDATORY_SYSTEM_RID)
                throw Exception(L"no token");
            return TestRequester(level);
        },
        lookup);
    for (const TAccessRow& row : without.Rows)
        EXPECT_EQ(row.Cells.back(), L"ind\u00e9termin\u00e9 : no token");
}

// ---------------------------------------------------------------------------------------
// Its reads, its keys and the main window beside it

TEST_F(AccessWindow, ReadsOnceWhenOpenedWithoutLettingAMessageInThenNeverAgain)
{
    OpenWith(ItemParts(L"O:BAG:SYD:(A;;FA;;;WD)", L"S:(ML;;NW;;;ME)"), true);
    SelectFolder();
    // A message waits from the first read on: were it dispatched between two reads, the
    // main window's readers would serve another handler in the middle of this read.
    constexpr UINT Marker = WM_APP + 33;
    bool posted = false;
    int stillWaiting = 0;
    descriptors->Opens.clear();
    descriptors->Queries.clear();
    reads.clear();
    descriptors->OnRead = [&] {
        MSG msg;
        if (!posted)
            posted = ::PostThreadMessageW(::GetCurrentThreadId(), Marker, 0, 0) != FALSE;
        else if (::PeekMessageW(&msg, nullptr, Marker, Marker, PM_NOREMOVE))
            ++stillWaiting;
    };
    TFormAccess* window = form->AccessTool->Open(TItemKind::File);
    descriptors->OnRead = nullptr;
    ASSERT_TRUE(window);
    MSG msg;
    EXPECT_TRUE(::PeekMessageW(&msg, nullptr, Marker, Marker, PM_REMOVE)) << "not dispatched";
    // The item, then its parent folder: each opened once for its descriptor and read in one
    // call of the parts the answer needs.
    const std::vector<std::pair<std::wstring, DWORD>> opens{
        {SystemPath(folder.wstring()), READ_CONTROL},
        {SystemPath(folder.parent_path().wstring()), READ_CONTROL}};
    EXPECT_EQ(descriptors->Opens, opens);
    const std::vector<SECURITY_INFORMATION> queries{AccessParts, AccessParts};
    EXPECT_EQ(descriptors->Queries, queries);
    EXPECT_EQ(stillWaiting, 3);
    EXPECT_TRUE(reads.empty()) << "the lists' reader is left alone";

    // Shown, used and resized, it reads nothing more.
    Pump();
    window->Grid->SetFocus();
    Press(VK_DOWN);
    window->SetBounds(window->Left(), window->Top(), window->Width() + 30, window->Height());
    Pump();
    EXPECT_EQ(descriptors->Queries.size(), 2u);
    EXPECT_EQ(descriptors->Opens.size(), 2u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(AccessWindow, TheMainWindowStaysUsableWhileItShows)
{
    const std::filesystem::path other = folder / L"other";
    std::filesystem::create_directories(other);
    OpenWith(ItemParts(L"O:BAG:SYD:(A;;FA;;;WD)(D;;FA;;;BA)", L"S:"), true);
    SelectFolder();
    TFormAccess* window = form->AccessTool->Open(TItemKind::File);
    ASSERT_TRUE(window);
    Pump();
    EXPECT_TRUE(::IsWindowEnabled(form->Handle())) << "modeless: the main window takes input";

    // The main window selects, lists and focuses as before; the access window keeps its item.
    SelectPath(other);
    EXPECT_EQ(form->ShellTreeView1->Path(), other.wstring());
    EXPECT_EQ(form->LVDACL->Count(), 2);
    form->LVDACL->SetFocus();
    EXPECT_TRUE(form->LVDACL->Focused());
    EXPECT_EQ(window->View().Item, folder.wstring());
    EXPECT_TRUE(::IsWindowVisible(window->Handle()));
    // A second window opens beside the first.
    TFormAccess* second = form->AccessTool->Open(TItemKind::File);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->View().Item, other.wstring());
    EXPECT_EQ(form->AccessTool->Windows().size(), 2u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(AccessWindow, EscapeClosesItAndTheKeyboardGoesAsInTheMainWindow)
{
    OpenWith(ItemParts(L"O:BAG:SYD:(D;;0x2;;;WD)(A;;FA;;;WD)", L"S:"), true);
    SelectFolder();
    TFormAccess* window = form->AccessTool->Open(TItemKind::File);
    ASSERT_TRUE(window);
    Pump();
    ::SetForegroundWindow(window->Handle());
    ::SetActiveWindow(window->Handle());
    ASSERT_TRUE(PumpUntil([&] { return window->Grid->Focused(); })) << "the grid has the focus";

    // Tab goes from one list to the other and back.
    Press(VK_TAB);
    EXPECT_TRUE(window->InfoList->Focused());
    Press(VK_TAB);
    EXPECT_TRUE(window->Grid->Focused());
    Press(VK_TAB, false, true);
    EXPECT_TRUE(window->InfoList->Focused());
    Press(VK_TAB);

    // F1 shows the focused right's whole answers.
    window->Grid->SetFocusedRow(1);
    Press(VK_F1);
    EXPECT_EQ(window->Grid->KeyboardTip(), window->View().Rows[1].Tip);
    EXPECT_NE(window->Grid->KeyboardTip().find(L"Moyen : refus\u00e9 : entr\u00e9e 1"),
              std::wstring::npos);
    Press(VK_DOWN);

    // Ctrl+C, Shift+F10 and the menu key copy as the main window's lists do.
    window->Grid->SetSelected(1, true);
    const struct {
        const char* Name;
        std::function<void()> Copy;
    } ways[] = {
        {"Ctrl+C", [] { Press('C', true); }},
        {"Shift+F10",
         [&] {
             MenuChoice copy(*window->PopupMenuList, L"Copier");
             PressSystemKey(VK_F10, true);
             EXPECT_EQ(copy.Points.size(), 1u);
         }},
        {"the menu key",
         [&] {
             MenuChoice copy(*window->PopupMenuList, L"Copier");
             Press(VK_APPS);
             ASSERT_EQ(copy.Points.size(), 1u);
             EXPECT_EQ(copy.Points[0].x, window->Grid->MenuPoint().x) << "at the focused row";
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Name);
        SetClipboardText(window->Handle(), L"before");
        way.Copy();
        EXPECT_EQ(ClipboardText(), RowsText(*window->Grid));
        EXPECT_NE(ClipboardText(), L"before");
    }

    Press(VK_ESCAPE);
    EXPECT_FALSE(::IsWindowVisible(window->Handle()));
    EXPECT_TRUE(form->AccessTool->Windows().empty());
    EXPECT_TRUE(::IsWindow(form->Handle()));
    // The closed window is freed when the next one opens.
    TFormAccess* next = form->AccessTool->Open(TItemKind::File);
    ASSERT_TRUE(next);
    EXPECT_EQ(form->AccessTool->Windows().size(), 1u);
    EXPECT_TRUE(errors.empty());
}

// ---------------------------------------------------------------------------------------
// Density

int FontHeight(HFONT font)
{
    LOGFONTW data{};
    ::GetObjectW(font, sizeof data, &data);
    return data.lfHeight;
}

int TextWidth(const TListView& list, const std::wstring& text)
{
    return static_cast<int>(::SendMessageW(list.Handle(), LVM_GETSTRINGWIDTHW, 0,
                                           reinterpret_cast<LPARAM>(text.c_str())));
}

// Whether every caption and cell of the list fits its column, and every row shows.
void ExpectWhole(const TListView& list, const char* name)
{
    SCOPED_TRACE(name);
    for (int column = 0; column < list.ColumnCount(); ++column) {
        int widest = TextWidth(list, list.ColumnCaption(column));
        for (int row = 0; row < list.Count(); ++row)
            widest = std::max(widest, TextWidth(list, column == 0 ? list.Caption(row)
                                                                  : list.SubItem(row, column - 1)));
        EXPECT_GE(list.ColumnWidth(column), widest + list.Scale(12))
            << "column " << column << ": its texts with a margin on either side";
    }
    const LONG_PTR style = ::GetWindowLongPtrW(list.Handle(), GWL_STYLE);
    EXPECT_FALSE(style & WS_HSCROLL) << "no column cut";
    EXPECT_FALSE(style & WS_VSCROLL) << "no row hidden";
    EXPECT_EQ(list.Height(), list.HeightForRows(list.Count()));
}

TEST_F(AccessWindow, ItScalesToANewDensityAndItsTextsStillFit)
{
    // Cells that name no account: the window fits the screen at either density.
    OpenWith(ItemParts(L"O:BAG:SYD:(A;;0x1;;;WD)", L"S:(ML;;NW;;;ME)"), true);
    SelectFolder();
    TFormAccess* window = form->AccessTool->Open(TItemKind::File);
    ASSERT_TRUE(window);
    Pump();
    const UINT start = window->Dpi();
    const UINT larger = start * 3 / 2; // 144 DPI from 96
    ExpectWhole(*window->InfoList, "info at the start");
    EXPECT_EQ(window->InfoList->WidthForColumns(), window->InfoList->Width())
        << "the values take the list's width";
    ExpectWhole(*window->Grid, "grid at the start");
    const int barBefore = window->GridBar->Height();
    std::vector<int> columnsBefore;
    for (int column = 0; column < window->Grid->ColumnCount(); ++column)
        columnsBefore.push_back(window->Grid->ColumnWidth(column));
    RECT before{};
    ::GetWindowRect(window->Handle(), &before);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_LT(RescaleForDpi(before.right - before.left, larger, start) + 20, work.right - work.left)
        << "the case fits the screen at the new density: nothing is cut to fit it";

    // Made smaller by the user, its lists scroll; the new density fits them again.
    window->SetBounds(before.left, before.top, (before.right - before.left) * 3 / 4,
                      (before.bottom - before.top) * 3 / 4);
    Pump();
    ASSERT_TRUE(::GetWindowLongPtrW(window->Grid->Handle(), GWL_STYLE) & WS_HSCROLL);
    ASSERT_TRUE(::GetWindowLongPtrW(window->Grid->Handle(), GWL_STYLE) & WS_VSCROLL);
    const RECT suggested{before.left, before.top,
                         before.left + RescaleForDpi(before.right - before.left, larger, start),
                         before.top + RescaleForDpi(before.bottom - before.top, larger, start)};
    ::SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(larger, larger),
                   reinterpret_cast<LPARAM>(&suggested));
    Pump();
    EXPECT_EQ(window->Dpi(), larger);
    EXPECT_EQ(FontHeight(window->Font()), ScaleForDpi(-11, larger));
    EXPECT_EQ(window->GridBar->Height(), RescaleForDpi(barBefore, larger, start));
    EXPECT_EQ(window->InfoBar->Height(), RescaleForDpi(barBefore, larger, start));
    for (int column = 0; column < window->Grid->ColumnCount(); ++column)
        EXPECT_GT(window->Grid->ColumnWidth(column), columnsBefore[static_cast<size_t>(column)])
            << "column " << column << " grows with the text";
    ExpectWhole(*window->InfoList, "info at the new density");
    EXPECT_EQ(window->InfoList->WidthForColumns(), window->InfoList->Width())
        << "the values take the list's width";
    ExpectWhole(*window->Grid, "grid at the new density");
    RECT after{};
    ::GetWindowRect(window->Handle(), &after);
    EXPECT_EQ(after.left, suggested.left) << "where the system placed it";
    EXPECT_EQ(after.top, suggested.top);

    // Back at the first density, everything is as it was.
    ::SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(start, start),
                   reinterpret_cast<LPARAM>(&before));
    Pump();
    EXPECT_EQ(window->GridBar->Height(), barBefore);
    for (int column = 0; column < window->Grid->ColumnCount(); ++column)
        EXPECT_EQ(window->Grid->ColumnWidth(column), columnsBefore[static_cast<size_t>(column)]);
    ExpectWhole(*window->Grid, "grid back at the start");
    EXPECT_TRUE(errors.empty());
}

} // namespace
