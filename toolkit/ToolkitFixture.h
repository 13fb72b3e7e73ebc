#pragma once
// The window tests' fixture: a form of the test's own that reports the exceptions it
// catches, and the helpers that tests of more than one header read the controls with.
#include <windows.h>
#include <commctrl.h>

#include "toolkit/ComCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/TestSupport.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A form that tests build like the program's forms.
class TestForm : public TForm {
  public:
    using TForm::CreateLate;
    using TForm::FinishCreate;
    using TForm::TForm;
};

// A form of 400 x 300 made afresh for each test; the exceptions that reach the application
// are kept in errors.
class Toolkit : public ::testing::Test, protected CatchesErrors {
  protected:
    static void SetUpTestSuite() { Application.Initialize(); }

    void SetUp() override
    {
        CatchErrors();
        form = std::make_unique<TestForm>();
        form->SetClientSize(400, 300);
    }

    void TearDown() override
    {
        form.reset();
        ReleaseErrors();
    }

    // A tree that fills the form, shown: keys reach it as the user's do.
    TTreeView* ShownTree()
    {
        TTreeView* tree = form->MakeComponent<TTreeView>(*form);
        tree->SetAlign(alClient);
        form->FinishCreate();
        form->Show();
        return tree;
    }

    std::unique_ptr<TestForm> form;
};

// The messages of one kind that a window receives, in order: the wParam of each.
class MessageLog {
  public:
    using Match = bool (*)(UINT msg, LPARAM lParam);
    MessageLog(const TControl& control, Match match) : window_(control.Handle()), match_(match)
    {
        ::SetWindowSubclass(window_, &MessageLog::Proc, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    ~MessageLog() { ::RemoveWindowSubclass(window_, &MessageLog::Proc, 0); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    const std::vector<WPARAM>& Seen() const noexcept { return seen_; }

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR self) noexcept
    {
        auto& log = *reinterpret_cast<MessageLog*>(self);
        if (log.match_(msg, lParam))
            log.seen_.push_back(wParam);
        return ::DefSubclassProc(hwnd, msg, wParam, lParam);
    }

    HWND window_;
    Match match_;
    std::vector<WPARAM> seen_;
};

// What the edit itself holds, not what the memo would tell after showing waiting lines:
// read line by line, since a read of the whole text shows them.
inline std::wstring EditText(HWND edit)
{
    std::wstring text;
    for (WPARAM line = 0; ::SendMessageW(edit, EM_LINEINDEX, line, 0) >= 0; ++line) {
        wchar_t buffer[1024] = {};
        buffer[0] = static_cast<wchar_t>(std::size(buffer) - 1);
        const LRESULT copied =
            ::SendMessageW(edit, EM_GETLINE, line, reinterpret_cast<LPARAM>(buffer));
        text += (line > 0 ? L"\r\n" : L"") + std::wstring(buffer, static_cast<size_t>(copied));
    }
    return text;
}

// Whether node or any node below it is expanded.
inline bool AnyExpanded(TTreeNode node)
{
    if (node.Expanded())
        return true;
    for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling()) {
        if (AnyExpanded(child))
            return true;
    }
    return false;
}

// The numpad * on the selected node, however the key reaches the tree, expands nothing and
// asks nobody, while the numpad + and the right arrow still expand the node.
inline void ExpectNumpadStarDoesNothing(TTreeView& tree, TTreeNode node)
{
    int asked = 0;
    tree.OnExpanding = [&](TObject&, TTreeNode, bool&) { ++asked; };
    tree.SetFocus();
    tree.Select(node);
    const auto sendStar = [&] {
        const UINT scan = ::MapVirtualKeyW(VK_MULTIPLY, MAPVK_VK_TO_VSC);
        ::SendMessageW(tree.Handle(), WM_KEYDOWN, VK_MULTIPLY,
                       static_cast<LPARAM>(1 | (scan << 16)));
    };
    const struct {
        const char* Name;
        std::function<void()> Key;
        bool Expands;
    } keys[] = {
        {"numpad * as the keyboard posts it", [] { Press(VK_MULTIPLY); }, false},
        {"numpad * sent straight to the tree", sendStar, false},
        {"numpad +", [] { Press(VK_ADD); }, true},
        {"right arrow", [] { Press(VK_RIGHT); }, true},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.Name);
        node.Collapse();
        asked = 0;
        k.Key();
        Application.ProcessMessages();
        EXPECT_EQ(node.Expanded(), k.Expands);
        EXPECT_EQ(asked, k.Expands ? 1 : 0);
        for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling())
            EXPECT_FALSE(AnyExpanded(child)) << "nothing below the node opens";
        EXPECT_TRUE(node.Selected()) << "the selection stays";
    }
    tree.OnExpanding = nullptr;
}
