// Placement: the alignments without windows, and the controls of a form placed in
// creation order once the form is complete.
#include "toolkit/Controls.h"
#include "toolkit/StdCtrls.h"

#include "toolkit/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AlignItems, PlacesTopBottomLeftRightThenClientInItemOrder)
{
    const RECT area{0, 0, 200, 100};
    const RECT none{5, 6, 15, 16};
    const struct {
        const char* Name;
        std::vector<TAlignItem> Items;
        std::vector<RECT> Expected;
    } cases[] = {
        {"tops stack in order",
         {{alTop, true, {0, 0, 0, 10}}, {alTop, true, {0, 0, 0, 20}}, {alClient, true, {}}},
         {{0, 0, 200, 10}, {0, 10, 200, 30}, {0, 30, 200, 100}}},
        {"bottom before left, whatever the item order",
         {{alLeft, true, {0, 0, 30, 0}}, {alBottom, true, {0, 0, 0, 19}}, {alClient, true, {}}},
         {{0, 0, 30, 81}, {0, 81, 200, 100}, {30, 0, 200, 81}}},
        {"lefts from the left edge in order, rights from the right",
         {{alLeft, true, {0, 0, 3, 0}},
          {alLeft, true, {0, 0, 50, 0}},
          {alRight, true, {0, 0, 40, 0}},
          {alClient, true, {}}},
         {{0, 0, 3, 100}, {3, 0, 53, 100}, {160, 0, 200, 100}, {53, 0, 160, 100}}},
        {"invisible and unaligned items keep their bounds and take no room",
         {{alTop, false, {0, 0, 0, 10}}, {alNone, true, none}, {alTop, true, {0, 0, 0, 7}}},
         {{0, 0, 0, 10}, none, {0, 0, 200, 7}}},
    };
    for (const auto& c : cases) {
        std::vector<TAlignItem> items = c.Items;
        AlignItems(area, items);
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(Describe(items[i].Bounds), Describe(c.Expected[i]))
                << c.Name << ", item " << i;
    }
}

TEST_F(Toolkit, ResizingTheFormPlacesTheControlsAgain)
{
    TPanel* left = form->MakeComponent<TPanel>(*form);
    left->SetWidth(100);
    left->SetAlign(alLeft);
    TStatusBar* status = form->MakeComponent<TStatusBar>(*form);
    TPanel* client = form->MakeComponent<TPanel>(*form);
    client->SetAlign(alClient);
    TPanel* inner = form->MakeComponent<TPanel>(*client);
    inner->SetHeight(20);
    inner->SetAlign(alTop);
    form->FinishCreate();

    EXPECT_EQ(Describe(RectIn(*left, form->Handle())), Describe({0, 0, 100, 281}));
    EXPECT_EQ(Describe(RectIn(*status, form->Handle())), Describe({0, 281, 400, 300}));
    EXPECT_EQ(Describe(RectIn(*inner, form->Handle())), Describe({101, 1, 399, 21}))
        << "inside the raised bevel";

    form->SetClientSize(500, 200);
    EXPECT_EQ(Describe(RectIn(*left, form->Handle())), Describe({0, 0, 100, 181}));
    EXPECT_EQ(Describe(RectIn(*status, form->Handle())), Describe({0, 181, 500, 200}));
    EXPECT_EQ(Describe(RectIn(*client, form->Handle())), Describe({100, 0, 500, 181}));
    EXPECT_EQ(Describe(RectIn(*inner, form->Handle())), Describe({101, 1, 499, 21}));
}

// A control that no alignment places keeps its place and size, each scaled to the new
// density on its own: scaling its far edge instead would make its size depend on where it
// sits. At 3/2 the density, a half pixel rounds differently for the two.
TEST_F(Toolkit, ANewDensityScalesTheLeftTopWidthAndHeightOfAControlThatIsNotAligned)
{
    const struct {
        const char* Case;
        RECT Bounds; // left, top, width, height
    } cases[] = {
        {"odd place and size", {11, 13, 11, 13}},
        {"a pixel wide and high", {5, 7, 1, 1}},
        {"at the origin", {0, 0, 11, 13}},
    };
    std::vector<TPanel*> panels;
    for (const auto& c : cases) {
        panels.push_back(form->MakeComponent<TPanel>(*form));
        panels.back()->SetBounds(c.Bounds.left, c.Bounds.top, c.Bounds.right, c.Bounds.bottom);
    }
    form->FinishCreate();
    form->Show();
    const UINT start = form->Dpi();
    const UINT larger = start + start / 2;
    RECT window{};
    ::GetWindowRect(form->Handle(), &window);
    ::SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(larger, larger),
                   reinterpret_cast<LPARAM>(&window));

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Case);
        const RECT& b = cases[i].Bounds;
        const auto scale = [&](int value) { return RescaleForDpi(value, larger, start); };
        const RECT expected{scale(b.left), scale(b.top), scale(b.left) + scale(b.right),
                            scale(b.top) + scale(b.bottom)};
        EXPECT_EQ(Describe(panels[i]->BoundsRect()), Describe(expected));
        EXPECT_EQ(Describe(RectIn(*panels[i], form->Handle())), Describe(expected));
    }
    EXPECT_TRUE(errors.empty());
}

// Counts the times a window is moved or resized.
class MoveCounter : public MessageLog {
  public:
    explicit MoveCounter(const TControl& control) : MessageLog(control, &IsMove) {}
    int Moves() const noexcept { return static_cast<int>(Seen().size()); }

  private:
    static bool IsMove(UINT msg, LPARAM lParam)
    {
        if (msg != WM_WINDOWPOSCHANGED)
            return false;
        const auto& pos = *reinterpret_cast<const WINDOWPOS*>(lParam);
        return (pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE);
    }
};

TEST_F(Toolkit, ThePlacementWaitsForFinishCreateThenMovesEachWindowOnce)
{
    // Built as a derived form's constructor builds: every change would have placed the
    // siblings again.
    TPanel* top = form->MakeComponent<TPanel>(*form);
    MoveCounter topMoves(*top);
    top->SetAlign(alTop);
    top->SetHeight(30);
    TPanel* left = form->MakeComponent<TPanel>(*form);
    MoveCounter leftMoves(*left);
    left->SetAlign(alLeft);
    left->SetWidth(80);
    TPanel* client = form->MakeComponent<TPanel>(*form);
    MoveCounter clientMoves(*client);
    client->SetAlign(alClient);
    TPanel* inner = form->MakeComponent<TPanel>(*client);
    MoveCounter innerMoves(*inner);
    inner->SetAlign(alTop);
    inner->SetHeight(20);
    client->SetBevelOuter(bvLowered);

    const struct {
        const char* Name;
        TControl* Control;
        const MoveCounter* Counter;
        RECT Bounds; // in the form's client area
    } expected[] = {
        {"top", top, &topMoves, {0, 0, 400, 30}},
        {"left", left, &leftMoves, {0, 30, 80, 300}},
        {"client", client, &clientMoves, {80, 30, 400, 300}},
        {"inner", inner, &innerMoves, {81, 31, 399, 51}},
    };
    for (const auto& e : expected)
        EXPECT_EQ(e.Counter->Moves(), 0) << e.Name << " moved before FinishCreate";
    EXPECT_EQ(top->Height(), 30) << "the size is kept while the placement waits";

    form->FinishCreate();
    for (const auto& e : expected) {
        EXPECT_EQ(Describe(RectIn(*e.Control, form->Handle())), Describe(e.Bounds)) << e.Name;
        EXPECT_EQ(e.Counter->Moves(), 1) << e.Name;
    }

    // Once the form is complete, a change is placed at once.
    TStatusBar* status = form->MakeComponent<TStatusBar>(*form);
    EXPECT_EQ(Describe(RectIn(*status, form->Handle())), Describe({0, 281, 400, 300}));
    EXPECT_EQ(Describe(RectIn(*left, form->Handle())), Describe({0, 30, 80, 281}));
    EXPECT_EQ(Describe(RectIn(*client, form->Handle())), Describe({80, 30, 400, 281}));
    top->SetHeight(40);
    EXPECT_EQ(Describe(RectIn(*inner, form->Handle())), Describe({81, 41, 399, 61}));
}

TEST_F(Toolkit, ADisabledContainerHoldsItsPlacementUntilTheMatchingEnable)
{
    TPanel* client = form->MakeComponent<TPanel>(*form);
    client->SetAlign(alClient);
    form->FinishCreate();
    TPanel* inner = form->MakeComponent<TPanel>(*client);
    MoveCounter innerMoves(*inner);

    client->DisableAlign();
    client->DisableAlign();
    inner->SetAlign(alBottom);
    inner->SetHeight(25);
    client->EnableAlign();
    EXPECT_EQ(innerMoves.Moves(), 0) << "one DisableAlign still holds it";
    client->EnableAlign();
    EXPECT_EQ(Describe(RectIn(*inner, form->Handle())), Describe({1, 274, 399, 299}));
    EXPECT_EQ(innerMoves.Moves(), 1);
    client->EnableAlign(); // unmatched: nothing to do
    EXPECT_FALSE(client->AlignDisabled());
    EXPECT_EQ(innerMoves.Moves(), 1);
}

} // namespace
