#include "files/UProgress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files/UFiles.h"

namespace {

class ProgressWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Application.Initialize(); }
};

RECT Rect(int left, int top, int width, int height)
{
    return {left, top, left + width, top + height};
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(ProgressWindowTest, StayOnTopToolWindowWithItsLayout)
{
    TFormProgress form;
    const HWND window = form.Handle();
    ASSERT_TRUE(::IsWindow(window));
    EXPECT_FALSE(::IsWindowVisible(window));

    const LONG_PTR exStyle = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_FALSE(style & WS_SYSMENU); // no border icons
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_EQ(form.Caption(), L"");
    EXPECT_EQ(form.Color(), clBtnFace);
    EXPECT_NE(::SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);

    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 484);
    EXPECT_EQ(client.bottom, 24);

    struct Case {
        const char* name;
        TControl* control;
        TWinControl* parent;
        TAlign align;
        RECT bounds;
    };
    const Case cases[] = {
        {"Panel2", form.Panel2, &form, alClient, Rect(0, 0, 484, 24)},
        {"ProgressBar1", form.ProgressBar1, form.Panel2, alClient, Rect(1, 1, 406, 22)},
        {"Panel1", form.Panel1, form.Panel2, alRight, Rect(407, 1, 76, 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(c.control->Parent(), c.parent);
        EXPECT_EQ(c.control->Align(), c.align);
        EXPECT_TRUE(SameRect(c.control->BoundsRect(), c.bounds));
        RECT placed{};
        ::GetWindowRect(c.control->Handle(), &placed);
        ::MapWindowPoints(nullptr, c.parent->Handle(), reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_TRUE(SameRect(placed, c.bounds));
    }
    // Creation order: the bar before Panel1 inside Panel2.
    ASSERT_EQ(form.Panel2->Controls().size(), 2u);
    EXPECT_EQ(form.Panel2->Controls()[0], form.ProgressBar1);
    EXPECT_EQ(form.Panel2->Controls()[1], form.Panel1);

    EXPECT_EQ(form.ProgressBar1->Min(), 0);
    EXPECT_EQ(form.ProgressBar1->Max(), 100);
    EXPECT_EQ(form.ProgressBar1->Step(), 100);
    EXPECT_EQ(form.Panel1->BevelOuter(), bvNone);
    EXPECT_EQ(form.Panel1->Caption(), L"");
    EXPECT_EQ(form.Panel2->Caption(), L"");
}

TEST_F(ProgressWindowTest, CreationStoresTheBarAndPanelShowingClearsTheCounters)
{
    TFormProgress form;
    EXPECT_EQ(form.Bar, form.ProgressBar1);
    EXPECT_EQ(form.Filler, form.Panel1);

    form.Done = 7;
    form.Total = 9;
    form.Show();
    EXPECT_TRUE(::IsWindowVisible(form.Handle()));
    EXPECT_EQ(form.Done, 0);
    EXPECT_EQ(form.Total, 0);
    form.Hide();
}

TEST_F(ProgressWindowTest, AWalkerHasAProgressWindowOnlyInAProgramThatUsesThem)
{
    SetProgressFormMaker(nullptr);
    EXPECT_EQ(TFiles(false).ProgressForm(), nullptr) << "no window without the maker";
    UseProgressForms();
    EXPECT_EQ(TFiles(true).ProgressForm(), nullptr) << "a silent walker never has one";
    TFiles walker(false);
    TFormProgress* form = walker.ProgressForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(walker.ProgressForm(), form) << "made once";
}

TEST_F(ProgressWindowTest, AWalkerThatIsNotSilentOwnsAHiddenProgressWindow)
{
    UseProgressForms(); // as the program does at start
    auto walker = std::make_unique<TFiles>(false);
    TFormProgress* form = walker->ProgressForm();
    ASSERT_NE(form, nullptr);
    const HWND window = form->Handle();
    ASSERT_TRUE(::IsWindow(window));
    EXPECT_EQ(::GetWindow(window, GW_OWNER), nullptr);

    int reports = 0;
    walker->OnEntry = [&reports](TFiles&, const std::wstring&, bool, bool&, bool&) { ++reports; };
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    walker->Walk(std::wstring(temp, length) + L"*.*", false, 0);
    EXPECT_GT(reports, 0);
    EXPECT_FALSE(::IsWindowVisible(window));

    walker.reset();
    EXPECT_FALSE(::IsWindow(window));
}

} // namespace
