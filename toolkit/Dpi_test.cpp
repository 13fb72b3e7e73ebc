// Sizes at the window's density: the scaling of a size given at 96 DPI, and a form whose
// density changes while it shows (a move to a screen of another density).
#include "toolkit/Dpi.h"
#include "toolkit/ToolkitFixture.h"

#include "toolkit/res/TestResources.h"

#include <initializer_list>

namespace {

TEST(ScaleForDpi, ScalesA96DpiSizeToTheNearestPixel)
{
    const struct {
        int Value;
        UINT Dpi;
        int Expected;
    } cases[] = {
        {16, 96, 16},    {16, 120, 20}, {16, 144, 24},
        {16, 192, 32},   {3, 144, 5}, // 4.5: halves round up, so that a thin line never thins
        {-11, 144, -17},              // a font's character height keeps its sign
        {19, 120, 24},                // 23.75
        {500, 168, 875}, {0, 144, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleForDpi(c.Value, c.Dpi), c.Expected) << c.Value << " at " << c.Dpi;
}

TEST(RescaleForDpi, ScalesASizeFromOneDensityToAnother)
{
    const struct {
        int Value;
        UINT To, From;
        int Expected;
    } cases[] = {
        {24, 96, 144, 16},    {24, 192, 144, 32},  {5, 96, 144, 3},
        {-17, 144, 144, -17}, {875, 96, 168, 500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RescaleForDpi(c.Value, c.To, c.From), c.Expected)
            << c.Value << " from " << c.From << " to " << c.To;
}

int FontHeight(HFONT font)
{
    LOGFONTW data{};
    ::GetObjectW(font, sizeof data, &data);
    return data.lfHeight;
}

// What a change of density must change: each control's size, the columns, the panels of the
// status bar, the splitter's least size, the tree's indent, the icons and the font.
struct Sizes {
    RECT Window;
    int SplitterWidth, SplitterMin, TreeWidth, TreeIndent, BarHeight, ListHeight;
    int Column0, Column1, StatusHeight, StatusPanel, IconWidth, IconHeight, FontHeight;
};

TEST_F(Toolkit, ANewDensityScalesEveryControlFontAndIconAndTheWindowTakesTheSuggestedPlace)
{
    TSplitter* splitter = form->MakeComponent<TSplitter>(*form);
    TTreeView* tree = form->MakeComponent<TTreeView>(*form);
    tree->SetAlign(alLeft);
    tree->SetWidth(100);
    tree->SetIndent(19);
    TImageList* images = form->MakeComponent<TImageList>(16, 16);
    images->AddIcon(IDI_TEST_RED);
    images->AddIcon(IDI_TEST_BLUE);
    tree->SetImages(images);
    TPanel* bar = form->MakeComponent<TPanel>(*form);
    bar->SetAlign(alTop);
    bar->SetHeight(17);
    TListView* list = form->MakeComponent<TListView>(*form);
    list->SetAlign(alTop);
    list->SetHeight(65);
    list->AddColumn(L"Account", 150);
    list->AddColumn(L"Masque", 100);
    TStatusBar* status = form->MakeComponent<TStatusBar>(*form);
    status->AddPanel(500);
    TMemo* memo = form->MakeComponent<TMemo>(*form);
    memo->SetAlign(alClient);
    form->FinishCreate();
    form->Show();

    const auto read = [&] {
        Sizes s{};
        ::GetWindowRect(form->Handle(), &s.Window);
        s.SplitterWidth =
            RectIn(*splitter, form->Handle()).right - RectIn(*splitter, form->Handle()).left;
        s.SplitterMin = splitter->MinSize();
        const RECT t = RectIn(*tree, form->Handle());
        s.TreeWidth = t.right - t.left;
        s.TreeIndent = tree->Indent();
        const RECT b = RectIn(*bar, form->Handle());
        s.BarHeight = b.bottom - b.top;
        const RECT l = RectIn(*list, form->Handle());
        s.ListHeight = l.bottom - l.top;
        s.Column0 = list->ColumnWidth(0);
        s.Column1 = list->ColumnWidth(1);
        const RECT st = RectIn(*status, form->Handle());
        s.StatusHeight = st.bottom - st.top;
        int edges[2] = {};
        ::SendMessageW(status->Handle(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges));
        s.StatusPanel = edges[0];
        ::ImageList_GetIconSize(images->Handle(), &s.IconWidth, &s.IconHeight);
        s.FontHeight = FontHeight(form->Font());
        return s;
    };

    // Twice the density: every size doubles exactly, whatever the density at the start.
    const UINT start = form->Dpi();
    const UINT doubled = 2 * start;
    const Sizes before = read();
    const RECT suggested{before.Window.left + 10, before.Window.top + 20,
                         before.Window.left + 10 + 2 * (before.Window.right - before.Window.left),
                         before.Window.top + 20 + 2 * (before.Window.bottom - before.Window.top)};
    ::SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(doubled, doubled),
                   reinterpret_cast<LPARAM>(&suggested));
    const Sizes after = read();

    EXPECT_EQ(form->Dpi(), doubled);
    EXPECT_EQ(form->Scale(16), ScaleForDpi(32, start)) << "later sizes follow the new density";
    EXPECT_EQ(Describe(after.Window), Describe(suggested)) << "the window takes the system's place";
    const struct {
        const char* Name;
        int Before, After;
    } sizes[] = {
        {"splitter width", before.SplitterWidth, after.SplitterWidth},
        {"splitter's least size", before.SplitterMin, after.SplitterMin},
        {"tree width", before.TreeWidth, after.TreeWidth},
        {"tree indent", before.TreeIndent, after.TreeIndent},
        {"bar height", before.BarHeight, after.BarHeight},
        {"list height", before.ListHeight, after.ListHeight},
        {"first column", before.Column0, after.Column0},
        {"second column", before.Column1, after.Column1},
        {"status bar height", before.StatusHeight, after.StatusHeight},
        {"status panel", before.StatusPanel, after.StatusPanel},
        {"icon width", before.IconWidth, after.IconWidth},
        {"icon height", before.IconHeight, after.IconHeight},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(s.After, 2 * s.Before) << s.Name;
    // The font is made afresh from its height at 96 DPI, not from the last one.
    EXPECT_EQ(after.FontHeight, ScaleForDpi(-11, doubled));
    EXPECT_EQ(images->Count(), 2) << "the icons are loaded again, not lost";
    for (const TControl* control : std::initializer_list<const TControl*>{tree, list, memo, status})
        EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(control->Handle(), WM_GETFONT, 0, 0)),
                  form->Font());
    // The memo fills what the others leave, in the new client area.
    RECT client{};
    ::GetClientRect(form->Handle(), &client);
    const RECT m = RectIn(*memo, form->Handle());
    EXPECT_EQ(m.right, client.right);
    EXPECT_EQ(m.bottom, client.bottom - after.StatusHeight);

    // Back on the first screen, everything is as it was.
    ::SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(start, start),
                   reinterpret_cast<LPARAM>(&before.Window));
    const Sizes back = read();
    EXPECT_EQ(Describe(back.Window), Describe(before.Window));
    EXPECT_EQ(back.SplitterWidth, before.SplitterWidth);
    EXPECT_EQ(back.TreeWidth, before.TreeWidth);
    EXPECT_EQ(back.ListHeight, before.ListHeight);
    EXPECT_EQ(back.Column0, before.Column0);
    EXPECT_EQ(back.IconWidth, before.IconWidth);
    EXPECT_EQ(back.FontHeight, before.FontHeight);
    EXPECT_TRUE(errors.empty());
}

// A page's content made when first needed, after the density changed: its sizes are given at
// 96 DPI like the constructor's, and come out at the form's density, placed in their page.
TEST_F(Toolkit, ControlsMadeLateAreScaledToTheFormsDensityAndPlaced)
{
    TPanel* page = form->MakeComponent<TPanel>(*form);
    page->SetAlign(alClient);
    page->SetBevelOuter(bvNone); // its children fill its client area
    form->FinishCreate();
    form->Show();
    const UINT doubled = 2 * form->Dpi();
    RECT window{};
    ::GetWindowRect(form->Handle(), &window);
    ::SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(doubled, doubled),
                   reinterpret_cast<LPARAM>(&window));

    TImageList* images = nullptr;
    TTreeView* tree = nullptr;
    TMemo* memo = nullptr;
    form->CreateLate(*page, [&] {
        images = form->MakeComponent<TImageList>(16, 16);
        images->AddIcon(IDI_TEST_RED);
        tree = form->MakeComponent<TTreeView>(*page);
        tree->SetAlign(alTop);
        tree->SetHeight(40);
        tree->SetIndent(19);
        tree->SetImages(images);
        memo = form->MakeComponent<TMemo>(*page);
        memo->SetAlign(alClient);
    });

    int iconWidth = 0, iconHeight = 0;
    ::ImageList_GetIconSize(images->Handle(), &iconWidth, &iconHeight);
    EXPECT_EQ(iconWidth, ScaleForDpi(16, doubled));
    EXPECT_EQ(images->Count(), 1);
    EXPECT_EQ(tree->Indent(), ScaleForDpi(19, doubled));
    RECT inside{};
    ::GetClientRect(page->Handle(), &inside);
    const RECT t = RectIn(*tree, page->Handle());
    EXPECT_EQ(Describe(t), Describe(RECT{0, 0, inside.right, ScaleForDpi(40, doubled)}));
    const RECT m = RectIn(*memo, page->Handle());
    EXPECT_EQ(Describe(m), Describe(RECT{0, t.bottom, inside.right, inside.bottom}))
        << "the rest of the page, placed in the same pass";
    EXPECT_TRUE(errors.empty());
}

} // namespace
