#pragma once
// What the main window's tests share: the kit's fake readers as the window uses them, the expected
// cells of a row, a fixture that opens the window on a scratch folder, and a menu's item
// chosen in place of the user.
#include "ui/UTestFileACL.h"

#include "ui/KeyNode.h"

#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/RefusingRegistry.h"
#include "testsupport/RegistryNames.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScratchKey.h"
#include "testsupport/Sddl.h"
#include "toolkit/TestSupport.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mainwindow_test {

inline void Pump()
{
    Application.ProcessMessages();
}

using testsupport::Answer;
using testsupport::Answers;
using testsupport::FakeAccount;
using testsupport::FakeAccountName;
using testsupport::FakeFileReader;
using testsupport::FakeKeyReader;
using testsupport::NamingAccount;
using testsupport::ReadLog;

// A part given as SDDL, or a failure: "!" an exception that is not the program's, another
// text the message of EFileAccess.
inline Answer Part(const std::wstring& sddl, const std::wstring& failure = {})
{
    if (failure == L"!")
        return Answer::Other();
    if (!failure.empty())
        return Answer::Error(ERROR_ACCESS_DENIED, failure);
    return Answer::Sddl(sddl);
}

// The parts per path, as the window's file reader hands them out; those under the empty path
// serve every path without parts of its own.
using CraftedTree = std::map<std::wstring, Answers>;

using testsupport::KeyValue;

// What the window's key reader gives: the DACL from the system, the label and the SACL from
// values of the key itself, since the system keeps no label entries everywhere. "TestLabel"
// and "TestSacl" hold SDDL (none: an empty part), "TestFailure" a failure of the label read
// as Part takes it.
inline Answer KeyValueAnswer(HKEY key, BYTE part)
{
    if (part == DACL_SECURITY_INFORMATION)
        return Answer::System();
    if (part == LABEL_SECURITY_INFORMATION)
        if (const std::wstring failure = KeyValue(key, L"TestFailure"); !failure.empty())
            return Part({}, failure);
    const std::wstring sddl =
        KeyValue(key, part == LABEL_SECURITY_INFORMATION ? L"TestLabel" : L"TestSacl");
    return Answer::Sddl(sddl.empty() ? L"S:" : sddl);
}

struct Row {
    std::wstring Account, Mask, Flags;
    bool operator==(const Row&) const = default;
};

inline std::vector<Row> RowsOf(const TListView& list)
{
    std::vector<Row> rows;
    for (int i = 0; i < list.Count(); ++i)
        rows.push_back({list.Caption(i), list.SubItem(i, 0), list.SubItem(i, 1)});
    return rows;
}

inline void PrintTo(const Row& row, std::ostream* os)
{
    const auto narrow = [](const std::wstring& s) { return std::string(s.begin(), s.end()); };
    *os << "{" << narrow(row.Account) << ", " << narrow(row.Mask) << ", " << narrow(row.Flags)
        << "}";
}

// The rows a plain key reader gives for the DACL of an open key, named as the window's
// account names them: what the view must show.
inline std::vector<Row> DaclRowsOf(HKEY key)
{
    TRegACLSpec reader;
    NamingAccount lookup;
    SetSecurityInfo(reader, DACL_SECURITY_INFORMATION);
    reader.LoadFromKey(key);
    std::vector<Row> rows;
    for (int i = 0; i < reader.Count(); ++i) {
        TACESpec& entry = reader.GetEntry(i);
        rows.push_back({AccountCell(entry, lookup), HexCell(entry.Mask), HexCell(entry.AceFlags)});
    }
    return rows;
}

using testsupport::RefusingRegistry;

// The descriptors of a folder as a test hands them out.
inline const wchar_t* const LabelSddl = L"S:(ML;;NW;;;LW)";
inline const wchar_t* const DaclSddl = L"D:(A;OICIID;FA;;;SY)(A;;0x1200a9;;;WD)";
inline const wchar_t* const SaclSddl = L"S:(AU;SA;FA;;;WD)";

class MainWindow : public ::testing::Test, protected CatchesErrors {
  protected:
    static void SetUpTestSuite() { Application.Initialize(); }

    void SetUp() override
    {
        CatchErrors();
        scratch = std::make_unique<testsupport::ScratchFolder>(L"TestFileACL_ui");
        ASSERT_TRUE(scratch->Created());
        folder = scratch->Path();
    }

    void TearDown() override
    {
        form.reset();
        ReleaseErrors();
        scratch.reset();
    }

    // A window whose file reader hands out the given parts, and whose accounts are named
    // by a NamingAccount unless the test gives its own. It stays hidden unless a test needs
    // it on screen: hiding a window costs Wine seconds without a window manager.
    void Open(Answers parts, TForm3Options options = {}, bool show = false)
    {
        OpenTree({{L"", std::move(parts)}}, std::move(options), show);
    }

    void OpenTree(CraftedTree tree, TForm3Options options = {}, bool show = false)
    {
        if (!options.MakeFileAcl)
            options.MakeFileAcl = [this, tree]() -> std::unique_ptr<TFileACLSpec> {
                auto reader = std::make_unique<FakeFileReader>(tree, fileLog);
                // a part the test does not name is a mistake of the test, or of the window
                reader->Unlisted = Answer::Other();
                return reader;
            };
        if (!options.ScanClock) // no test waits on the real clock: every item pumps and shows
            options.ScanPumpPeriod = options.ScanStatusPeriod = {};
        options.MemoShowPeriod = 0; // every line found shows at once
        if (!options.MakeAccount)
            options.MakeAccount = [] { return std::make_unique<NamingAccount>(); };
        form = std::make_unique<TForm3>(std::move(options));
        if (show)
            form->Show();
        Pump();
    }

    void SelectFolder() { SelectPath(folder); }

    void SelectPath(const std::filesystem::path& path)
    {
        reads.clear();
        paths.clear();
        form->ShellTreeView1->SetPath(path.wstring());
        Pump();
    }

    std::unique_ptr<TForm3> form;
    std::unique_ptr<testsupport::ScratchFolder> scratch;
    std::filesystem::path folder; // the scratch folder: a fresh one for each test
    ReadLog fileLog;              // what the window's file readers read
    std::vector<BYTE>& reads = fileLog.Parts;
    std::vector<std::wstring>& paths = fileLog.Paths;
};

// Clicks the button as the user does: through its window, so that an exception goes to
// the application's handler.
inline void ClickButton(TButton& button)
{
    ::SendMessageW(::GetParent(button.Handle()), WM_COMMAND,
                   MAKEWPARAM(::GetDlgCtrlID(button.Handle()), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button.Handle()));
}

inline std::vector<std::wstring> MemoLines(TMemo& memo)
{
    std::vector<std::wstring> lines;
    for (int i = 0; i < memo.Lines().Count(); ++i)
        lines.push_back(memo.Lines()[i]);
    return lines;
}

// A key whose name holds a NUL or the notation that shows one, below the scratch key: its
// path as the registry keeps it and as the program shows it, and its label's level.
struct HostileKey {
    std::wstring Real;
    std::wstring Shown;
    const wchar_t* LevelSid;
};

// The window with a scratch key below HKEY_CURRENT_USER\Software, removed afterwards.
class RegistryWindow : public MainWindow {
  protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        scratchKey = std::make_unique<testsupport::ScratchKey>(L"TestFileACL_ui");
        ASSERT_TRUE(scratchKey->Created());
        scratchName = scratchKey->Name();
        scratchPath = scratchKey->Path();
    }

    void TearDown() override
    {
        MainWindow::TearDown();
        named.clear();
        scratchKey.reset();
    }

    // Opens the window with the fake key reader and its tree on the "Registre" page.
    void OpenRegistry(std::function<void()> onRead = {})
    {
        keyLog.OnRead = std::move(onRead);
        TForm3Options options;
        options.MakeRegAcl = [this]() -> std::unique_ptr<TRegACLSpec> {
            return std::make_unique<FakeKeyReader>(KeyValueAnswer, &keyLog);
        };
        Open({}, std::move(options));
        form->PageControl1->SetActivePageIndex(1);
        Pump();
    }

    // Creates a key below the scratch key (relative path; "" the scratch key itself), with
    // the given values.
    void CreateKey(const std::wstring& relative,
                   const std::map<std::wstring, std::wstring>& values = {})
    {
        const std::wstring path = relative.empty() ? scratchPath : scratchPath + L"\\" + relative;
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        unique_hkey owner(key);
        SetValues(key, values);
    }

    // Creates the key named name (any characters, a NUL included, as keys hidden from the
    // registry's path functions are made) below the key at parent ("" the scratch key), with
    // the given values and, when given, a DACL of its own (SDDL); left open in hostile.
    void CreateNamedKey(const std::wstring& parent, const std::wstring& name,
                        const std::map<std::wstring, std::wstring>& values = {},
                        const std::wstring& dacl = {})
    {
        unique_hkey& key = named[parent.empty() ? name : parent + L"\\" + name];
        key = scratchKey->AddKeyNamed(parent, name);
        ASSERT_TRUE(key) << "error " << ::GetLastError();
        SetValues(key.get(), values);
        if (!dacl.empty()) {
            ASSERT_TRUE(testsupport::SetKeyDacl(key.get(), dacl));
        }
    }

    // Keys named "a" NUL "b" beside their decoy "a", NUL "hidden" (whose decoy is its parent,
    // the scratch key, which the registry's path functions read in its place) with a subkey,
    // and "a`0b" of a real backtick; each with a label of another level and a DACL of its own.
    std::vector<HostileKey> MakeHostileKeys()
    {
        using namespace std::string_literals;
        const std::vector<HostileKey> keys{
            {L"a", L"a", L"S-1-16-4096"},
            {L"a\0b"s, L"a`0b", L"S-1-16-8192"},
            {L"\0hidden"s, L"`0hidden", L"S-1-16-12288"},
            {L"\0hidden\\inner"s, L"`0hidden\\inner", L"S-1-16-4096"},
            {L"a`0b", L"a``0b", L"S-1-16-16384"},
        };
        const wchar_t* const dacls[] = {
            L"D:P(A;CI;KA;;;WD)",
            L"D:P(A;CI;KA;;;WD)(A;;KR;;;BU)",
            L"D:P(A;CI;KA;;;WD)(A;;KR;;;SY)",
            L"D:P(A;CI;KA;;;WD)(A;;KR;;;BA)",
            L"D:P(A;CI;KA;;;WD)(A;;KR;;;LS)",
        };
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::wstring& real = keys[i].Real;
            const size_t cut = real.rfind(L'\\');
            const std::wstring parent = cut == std::wstring::npos ? L"" : real.substr(0, cut);
            CreateNamedKey(
                parent, real.substr(cut + 1),
                {{L"TestLabel", L"S:(ML;;NW;;;" + std::wstring(keys[i].LevelSid) + L")"}},
                dacls[i]);
        }
        return keys;
    }

    static void SetValues(HKEY key, const std::map<std::wstring, std::wstring>& values)
    {
        for (const auto& [name, value] : values)
            ASSERT_TRUE(testsupport::SetKeyValue(key, name, value)) << ::GetLastError();
    }

    void DeleteKey(const std::wstring& relative)
    {
        ASSERT_EQ(::RegDeleteTreeW(HKEY_CURRENT_USER, (scratchPath + L"\\" + relative).c_str()),
                  ERROR_SUCCESS);
    }

    // The child of parent with that caption, or an empty node.
    static TTreeNode Child(TTreeNode parent, const std::wstring& caption)
    {
        for (TTreeNode child = parent.FirstChild(); child; child = child.NextSibling())
            if (child.Text() == caption)
                return child;
        return {};
    }

    TTreeNode Hive(const wchar_t* caption) const
    {
        for (TTreeNode root = form->TVReg()->FirstRoot(); root; root = root.NextSibling())
            if (root.Text() == caption)
                return root;
        return {};
    }

    // The node of the scratch key (expanding HKEY_CURRENT_USER and Software on the way),
    // or of a key below it. A level is expanded only when it does not show the name yet:
    // expanding again deletes the children, and a node that a test took before would then
    // name a deleted item, or another one made in its place.
    TTreeNode ScratchNode(const std::vector<std::wstring>& below = {})
    {
        TTreeNode node = Hive(L"HKEY_CURRENT_USER");
        std::vector<std::wstring> chain{L"Software", scratchName};
        chain.insert(chain.end(), below.begin(), below.end());
        for (const std::wstring& name : chain) {
            TTreeNode child = node.Expanded() ? Child(node, name) : TTreeNode();
            if (!child) {
                node.Expand();
                Pump();
                child = Child(node, name);
            }
            if (!child)
                return {};
            node = child;
        }
        return node;
    }

    std::unique_ptr<testsupport::ScratchKey> scratchKey;
    std::map<std::wstring, unique_hkey> named; // CreateNamedKey's keys by their real path
    std::wstring scratchName;
    std::wstring scratchPath; // below HKEY_CURRENT_USER, without a leading backslash
    ReadLog keyLog;           // what the window's key readers read
    std::vector<BYTE>& regReads = keyLog.Parts;
    std::vector<HKEY>& regHandles = keyLog.Keys; // the key handle of each read
};

// The index of the menu's item with that caption; fails the test when there is none.
inline int ItemOf(const TPopupMenu& menu, const std::wstring& caption)
{
    for (int i = 0; i < menu.Count(); ++i)
        if (menu.Caption(i) == caption)
            return i;
    ADD_FAILURE() << "no item " << ToUtf8(caption);
    return -1;
}

// A right click's request for a control's menu, as the control passes it up.
inline void RightClickMenu(const TControl& control)
{
    RECT r{};
    ::GetWindowRect(control.Handle(), &r);
    ::SendMessageW(control.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control.Handle()),
                   MAKELPARAM(r.left + 10, r.top + 10));
}

// A menu's item chosen in place of the user, with the points the menu showed at.
struct MenuChoice {
    MenuChoice(TPopupMenu& menu, const std::wstring& caption) : menu_(menu)
    {
        const int item = ItemOf(menu, caption);
        menu_.Chooser = [this, item](const TPopupMenu&, POINT at) {
            Points.push_back(at);
            return item;
        };
    }
    ~MenuChoice() { menu_.Chooser = nullptr; }
    MenuChoice(const MenuChoice&) = delete;
    MenuChoice& operator=(const MenuChoice&) = delete;

    std::vector<POINT> Points;

  private:
    TPopupMenu& menu_;
};

} // namespace mainwindow_test
