#pragma once
// What the main window's tests share: crafted readers, the expected cells of a row and a
// fixture that opens the window on a scratch folder.
#include "ui/UTestFileACL.h"

#include "testsupport/ScratchFolder.h"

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

// What one part of the crafted reader hands out: a descriptor in SDDL, or a failure.
struct CraftedPart {
    std::wstring Sddl;
    std::wstring Failure; // non-empty: the fetch raises EFileAccess with this message
};

// Builds a self-relative descriptor from SDDL into block.
inline void DescriptorFromSddl(const std::wstring& sddl, std::vector<BYTE>& block)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    CheckWin32(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                      &sd, &size));
    unique_hlocal owner(sd);
    const auto* bytes = static_cast<const BYTE*>(sd);
    block.assign(bytes, bytes + size);
}

// What a crafted file reader hands out, per path and part; the parts under the empty path
// serve every path without parts of its own.
using CraftedParts = std::map<BYTE, CraftedPart>;
using CraftedTree = std::map<std::wstring, CraftedParts>;

// A file reader whose descriptor fetch returns crafted descriptors and records the order in
// which the parts are read and the paths it is handed.
class CraftedFileAcl : public TFileACLSpec {
  public:
    CraftedFileAcl(CraftedTree tree, std::vector<BYTE>& reads, std::vector<std::wstring>& paths)
        : tree_(std::move(tree)), reads_(reads), paths_(paths)
    {
    }

    void ReadDescriptor() override
    {
        reads_.push_back(SecurityInfo());
        paths_.push_back(FileName());
        auto parts = tree_.find(FileName());
        if (parts == tree_.end())
            parts = tree_.find(L"");
        if (parts == tree_.end())
            throw EFileAccess(L"no such test item", ERROR_FILE_NOT_FOUND);
        const CraftedPart& part = parts->second.at(SecurityInfo());
        if (part.Failure == L"!")
            throw std::runtime_error("not an Exception");
        if (!part.Failure.empty())
            throw EFileAccess(part.Failure, ERROR_ACCESS_DENIED);
        DescriptorFromSddl(part.Sddl, Descriptor);
    }

  private:
    CraftedTree tree_;
    std::vector<BYTE>& reads_;
    std::vector<std::wstring>& paths_;
};

// The display name the window should show for a SID, found without the window: the
// account's name, or the SID's string when the lookup fails.
inline std::wstring ExpectedAccount(const wchar_t* sidText)
{
    PSID sid = nullptr;
    CheckWin32(::ConvertStringSidToSidW(sidText, &sid));
    unique_hlocal owner(sid);
    TAccount account;
    account.SetSid(sid);
    try {
        return account.GetFullName();
    }
    catch (const EFileAccess&) {
        return sidText;
    }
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

// The descriptors of a folder as a test hands them out.
inline const wchar_t* const LabelSddl = L"S:(ML;;NW;;;LW)";
inline const wchar_t* const DaclSddl = L"D:(A;OICIID;FA;;;SY)(A;;0x1200a9;;;WD)";
inline const wchar_t* const SaclSddl = L"S:(AU;SA;FA;;;WD)";

class MainWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Application.Initialize(); }

    void SetUp() override
    {
        errors.clear();
        Application.OnException = [this](std::exception_ptr e) {
            errors.push_back(TApplication::ExceptionText(e));
        };
        scratch = std::make_unique<testsupport::ScratchFolder>(L"TestFileACL_ui");
        ASSERT_TRUE(scratch->Created());
        folder = scratch->Path();
    }

    void TearDown() override
    {
        form.reset();
        Application.OnException = nullptr;
        scratch.reset();
    }

    // A window whose file reader hands out the given parts. It stays hidden unless a
    // test needs it on screen: hiding a window costs Wine seconds without a window manager.
    void Open(CraftedParts parts, TForm3Options options = {}, bool show = false)
    {
        OpenTree({{L"", std::move(parts)}}, std::move(options), show);
    }

    void OpenTree(CraftedTree tree, TForm3Options options = {}, bool show = false)
    {
        if (!options.MakeFileAcl)
            options.MakeFileAcl = [this, tree]() -> std::unique_ptr<TFileACLSpec> {
                return std::make_unique<CraftedFileAcl>(tree, reads, paths);
            };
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
    std::vector<std::wstring> errors;
    std::vector<BYTE> reads;
    std::vector<std::wstring> paths;
};

// An account whose lookup fails for one SID with a given error, as a foreign domain that
// cannot be reached or a broken trust would make it; it counts the lookups of each SID.
class ShapedAccount : public TAccount {
  public:
    ShapedAccount(std::wstring failingSid, DWORD error, std::map<std::wstring, int>& calls)
        : failingSid_(std::move(failingSid)), error_(error), calls_(calls)
    {
    }

  protected:
    BOOL QueryAccountNames(PSID sid, LPWSTR name, LPDWORD nameCount, LPWSTR domain,
                           LPDWORD domainCount, PSID_NAME_USE use) override
    {
        LPWSTR text = nullptr;
        CheckWin32(::ConvertSidToStringSidW(sid, &text));
        unique_hlocal owner(text);
        ++calls_[text];
        if (failingSid_ == text) {
            ::SetLastError(error_);
            return FALSE;
        }
        return TAccount::QueryAccountNames(sid, name, nameCount, domain, domainCount, use);
    }

  private:
    std::wstring failingSid_;
    DWORD error_;
    std::map<std::wstring, int>& calls_;
};

// A key reader that reads the DACL from the system and takes the label and the SACL from
// values of the key itself, since the system keeps no label entries everywhere: "TestLabel"
// and "TestSacl" hold SDDL (none: an empty part), "TestFailure" a message that the label
// read raises. It counts the reads and lets a test look at the tree at each read.
class CraftedRegAcl : public TRegACLSpec {
  public:
    explicit CraftedRegAcl(std::vector<BYTE>& reads, std::function<void()> onRead = {},
                           std::vector<HKEY>* handles = nullptr)
        : reads_(reads), onRead_(std::move(onRead)), handles_(handles)
    {
    }

    void ReadDescriptor() override
    {
        reads_.push_back(SecurityInfo());
        if (handles_)
            handles_->push_back(KeyHandle());
        if (onRead_)
            onRead_();
        if (SecurityInfo() == DACL_SECURITY_INFORMATION)
            return TRegACLSpec::ReadDescriptor();
        if (SecurityInfo() == LABEL_SECURITY_INFORMATION) {
            const std::wstring failure = Value(L"TestFailure");
            if (failure == L"!")
                throw std::runtime_error("not an Exception");
            if (!failure.empty())
                throw EFileAccess(failure, ERROR_ACCESS_DENIED);
        }
        const std::wstring sddl =
            Value(SecurityInfo() == LABEL_SECURITY_INFORMATION ? L"TestLabel" : L"TestSacl");
        DescriptorFromSddl(sddl.empty() ? L"S:" : sddl, Descriptor);
    }

  private:
    std::wstring Value(const wchar_t* name) const
    {
        wchar_t text[512] = {};
        DWORD size = sizeof text - sizeof(wchar_t);
        if (::RegQueryValueExW(KeyHandle(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                               &size) != ERROR_SUCCESS)
            return {};
        return text;
    }

    std::vector<BYTE>& reads_;
    std::function<void()> onRead_;
    std::vector<HKEY>* handles_;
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

// The window with a scratch key below HKEY_CURRENT_USER\Software, removed afterwards.
class RegistryWindow : public MainWindow {
  protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        scratchName = L"TestFileACL_ui_" + std::to_wstring(::GetCurrentProcessId());
        scratchPath = L"Software\\" + scratchName;
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
        CreateKey(L"");
    }

    void TearDown() override
    {
        MainWindow::TearDown();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
    }

    // Opens the window with the crafted key reader and its tree on the "Registre" page.
    void OpenRegistry(std::function<void()> onRead = {})
    {
        TForm3Options options;
        options.MakeRegAcl = [this, onRead]() -> std::unique_ptr<TRegACLSpec> {
            return std::make_unique<CraftedRegAcl>(regReads, onRead, &regHandles);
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
        for (const auto& [name, value] : values)
            ASSERT_EQ(::RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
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

    static std::vector<std::wstring> ChildNames(TTreeNode node)
    {
        std::vector<std::wstring> names;
        for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling())
            names.push_back(child.Text());
        return names;
    }

    TTreeNode Hive(const wchar_t* caption) const
    {
        for (TTreeNode root = form->TVReg->FirstRoot(); root; root = root.NextSibling())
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

    std::wstring scratchName;
    std::wstring scratchPath; // below HKEY_CURRENT_USER, without a leading backslash
    std::vector<BYTE> regReads;
    std::vector<HKEY> regHandles; // the key handle of each read
};

} // namespace mainwindow_test
