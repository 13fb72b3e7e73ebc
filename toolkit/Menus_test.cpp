// Popup menus: a chosen item is clicked, and the system menu shows without a chooser.
#include "toolkit/Menus.h"

#include "toolkit/ToolkitFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST_F(Toolkit, APopupMenuClicksTheChosenItem)
{
    form->FinishCreate();
    TPopupMenu menu(*form);
    std::vector<std::wstring> clicked;
    EXPECT_EQ(menu.Add(L"Copier", [&](TObject&) { clicked.push_back(L"Copier"); }), 0);
    EXPECT_EQ(menu.Add(L"Copier le chemin", [&](TObject&) { clicked.push_back(L"chemin"); }), 1);
    EXPECT_EQ(menu.Count(), 2);
    EXPECT_EQ(menu.Caption(1), L"Copier le chemin");

    menu.Click(1);
    EXPECT_EQ(clicked, std::vector<std::wstring>{L"chemin"});

    POINT shownAt{};
    for (int choice : {0, -1}) {
        clicked.clear();
        menu.Chooser = [&](const TPopupMenu& shown, POINT at) {
            EXPECT_EQ(&shown, &menu);
            shownAt = at;
            return choice;
        };
        menu.Popup({12, 34});
        EXPECT_EQ(shownAt.x, 12);
        EXPECT_EQ(shownAt.y, 34);
        EXPECT_EQ(clicked,
                  choice == 0 ? std::vector<std::wstring>{L"Copier"} : std::vector<std::wstring>{})
            << "choice " << choice;
    }

    // Without a chooser the system's menu shows; closed without a choice, nothing runs.
    menu.Chooser = nullptr;
    form->Show();
    clicked.clear();
    EXPECT_TRUE(MenuShowsDuring([&] { menu.Popup({50, 50}); }));
    EXPECT_TRUE(clicked.empty());
}

} // namespace
