#pragma once
// Context menus.
#include "toolkit/Controls.h"

#include <functional>
#include <string>
#include <vector>

// A context menu: items with captions and click handlers, shown at a point of the screen
// on behalf of a window of the program.
class TPopupMenu : public TObject {
  public:
    // Picks an item of the shown menu in place of the user (tests): its index, or -1.
    using TChooser = std::function<int(const TPopupMenu& Menu, POINT At)>;

    explicit TPopupMenu(const TControl& owner) noexcept : owner_(owner) {}

    int Add(const std::wstring& caption, TNotifyEvent onClick); // returns the item's index
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    const std::wstring& Caption(int index) const { return items_.at(index).Caption; }
    // What choosing the item does: its handler.
    void Click(int index);
    // Shows the menu at At (screen coordinates), waits for the user's choice and clicks it.
    void Popup(POINT At);

    TChooser Chooser; // empty: the user chooses

  private:
    struct Item {
        std::wstring Caption;
        TNotifyEvent OnClick;
    };
    const TControl& owner_;
    std::vector<Item> items_;
};
