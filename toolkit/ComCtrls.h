#pragma once
// Wrappers of the common controls: page control, image list, tree view, list view, status
// bar and progress bar.
#include "toolkit/Controls.h"

#include <commctrl.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class TTabSheet;

// A tab control whose pages are containers; only the active page is shown. Not a tab stop:
// Ctrl+Tab switches its pages from anywhere on the form.
class TPageControl : public TWinControl {
  public:
    explicit TPageControl(TWinControl& parent);

    int PageCount() const noexcept { return static_cast<int>(pages_.size()); }
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);
    TTabSheet* ActivePage() const;
    // Shows the next (or previous) page, wrapping around, as the user switches: OnChange.
    void SelectNextPage(bool forward);
    RECT AlignRect() const override;
    TWinControl* ShowNextPage(bool forward) override; // with two pages or more

    TNotifyEvent OnChange; // after the user switched pages

  protected:
    bool Notify(const NMHDR& header, LRESULT& result) override;

  private:
    friend class TTabSheet;
    void ShowActivePage();
    std::vector<TTabSheet*> pages_;
};

// One page of a page control; its tab shows the caption.
class TTabSheet : public TWinControl {
  public:
    explicit TTabSheet(TPageControl& pageControl);
    ~TTabSheet() override;

    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);
    int PageIndex() const;

  private:
    TPageControl& pageControl_;
};

// A fixed-size list of small images with transparency (16 x 16 by default).
class TImageList : public TObject {
  public:
    explicit TImageList(int width = 16, int height = 16);

    // Adds an icon of the program's resources; returns its image index.
    int AddIcon(int resourceId);
    int Count() const noexcept;
    HIMAGELIST Handle() const noexcept { return list_.get(); }
    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    // Loads the icons again at another size, in the same list; the controls that show the
    // list take it again (SetImages) to size their rows to it.
    void SetSize(int width, int height);
    void ScaleShown(UINT to, UINT from) override; // the images, through SetSize

  private:
    unique_himagelist list_;
    int width_;
    int height_;
    std::vector<int> icons_; // resource ids, in the list's order
};

// A node of a tree view: a value that names one item of one tree (or none).
class TTreeNode {
  public:
    TTreeNode() = default;
    TTreeNode(HWND tree, HTREEITEM item) noexcept : tree_(tree), item_(item) {}

    explicit operator bool() const noexcept { return item_ != nullptr; }
    bool operator==(const TTreeNode& other) const noexcept { return item_ == other.item_; }
    HTREEITEM ItemId() const noexcept { return item_; }

    std::wstring Text() const;
    int ImageIndex() const;
    int SelectedIndex() const;
    LPARAM Data() const;

    TTreeNode Parent() const;
    TTreeNode FirstChild() const;
    TTreeNode NextSibling() const;
    int Count() const; // direct children
    bool HasChildren() const;
    void SetHasChildren(bool has) const; // the expand button without any child yet
    bool Expanded() const;
    // Whether the node has been expanded since it was made or last reset (collapsed with
    // its children removed).
    bool ExpandedOnce() const;
    bool Selected() const;

    void Expand() const; // raises OnExpanding each time, as a click on the button does
    void Collapse() const;
    void Select() const;
    // Removes the children and keeps the node, expanded or not as it was; also from inside
    // OnExpanding of the node, which then expands to show the children added there.
    void DeleteChildren() const;
    void Delete() const;

  private:
    void SetState(UINT state, bool on) const; // without a notification
    HWND tree_ = nullptr;
    HTREEITEM item_ = nullptr;
};

using TTVChangedEvent = std::function<void(TObject& Sender, TTreeNode Node)>;
using TTVExpandingEvent =
    std::function<void(TObject& Sender, TTreeNode Node, bool& AllowExpansion)>;

// A tree view with lines and buttons; items carry two images (normal, selected). The
// arrow keys move the selection (OnChange follows as for a click); the expand button,
// a double click, the right arrow and the numpad + all expand through OnExpanding. The
// numpad *, which would expand everything below the selection, does nothing.
class TTreeView : public TControl {
  public:
    explicit TTreeView(TWinControl& parent);

    void SetReadOnly(bool readOnly);
    void SetIndent(int pixels);
    int Indent() const;
    void SetImages(const TImageList* images);
    // Whether a right click selects the item under the mouse (before any menu shows).
    bool RightClickSelect() const noexcept { return rightClickSelect_; }
    void SetRightClickSelect(bool on) noexcept { rightClickSelect_ = on; }

    // Appends a child of parent (a root item when parent is empty).
    TTreeNode AddChild(TTreeNode parent, const std::wstring& text, int imageIndex,
                       int selectedIndex, LPARAM data = 0);
    // Inserts a child of parent right after the child after (first when after is empty).
    TTreeNode InsertChild(TTreeNode parent, TTreeNode after, const std::wstring& text,
                          int imageIndex, int selectedIndex);
    // A text the program keeps with a node, such as the name that its caption shows
    // otherwise; it goes with the node. Empty for a node given none.
    void SetNodeValue(TTreeNode node, std::wstring value);
    const std::wstring& NodeValue(TTreeNode node) const;
    TTreeNode FirstRoot() const;
    int RootCount() const;
    TTreeNode Selected() const;
    void Select(TTreeNode node); // an empty node clears the selection
    void Clear();
    POINT MenuPoint() const override; // below the selected node
    // Many items added or deleted between the two are drawn once, at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate() noexcept;
    // BeginUpdate for as long as it lives, EndUpdate when it goes.
    class TUpdating {
      public:
        explicit TUpdating(TTreeView& tree) : tree_(tree) { tree_.BeginUpdate(); }
        ~TUpdating() { tree_.EndUpdate(); }
        TUpdating(const TUpdating&) = delete;
        TUpdating& operator=(const TUpdating&) = delete;

      private:
        TTreeView& tree_;
    };

    TTVChangedEvent OnChange; // after every change of the selection
    // Before a node expands (never before it collapses); false refuses the expansion, and
    // the node stays collapsed with its expand button. A node that the handler allows but
    // leaves without children loses its button.
    TTVExpandingEvent OnExpanding;

  protected:
    TTreeView(TWinControl& parent, DWORD style);
    bool Notify(const NMHDR& header, LRESULT& result) override;
    bool DialogKey(WORD key, TShiftState shift) override;
    void ChangeScale(UINT to, UINT from) override; // the indent; rows fit the images again

  private:
    friend class TTreeNode; // whose Expand asks OnExpanding again
    // Asks OnExpanding; result: TRUE refuses the expansion.
    void Expanding(HTREEITEM item, LRESULT& result);
    TTreeNode Insert(TTreeNode parent, HTREEITEM after, const std::wstring& text, int imageIndex,
                     int selectedIndex, LPARAM data);
    void SelectUnderMouse();
    bool rightClickSelect_ = false;
    HTREEITEM askedItem_ = nullptr; // expanding after its handler was asked (TTreeNode::Expand)
    int updating_ = 0;
    std::unordered_map<HTREEITEM, std::wstring> values_;
    const TImageList* images_ = nullptr;
};

// A list view in report style: columns, rows with a caption and sub-items, and a small
// image before each caption. A row's tip (OnInfoTip) shows when the mouse rests on it, and
// for the keyboard on F1, beside the focused row, until the next key, click or loss of
// focus.
class TListView : public TControl {
  public:
    explicit TListView(TWinControl& parent);
    ~TListView() override;

    void AddColumn(const std::wstring& caption, int width);
    int ColumnCount() const;
    std::wstring ColumnCaption(int column) const;
    int ColumnWidth(int column) const;

    void SetColumnWidth(int column, int width); // in pixels, at the list's density
    // Makes a column as wide as its caption and its widest cell need.
    void FitColumn(int column);
    // The outer width that shows every column whole, and the outer height that shows the
    // header and rows rows whole, without scroll bars.
    int WidthForColumns() const;
    int HeightForRows(int rows) const;

    int AddItem(); // appends an empty row; returns its index
    void SetCaption(int row, const std::wstring& text);
    // subItem 0 is the cell of the second column.
    void SetSubItem(int row, int subItem, const std::wstring& text);
    int Count() const;
    std::wstring Caption(int row) const;
    std::wstring SubItem(int row, int subItem) const;
    void Clear();

    // The images of the rows; the list does not own them.
    void SetSmallImages(const TImageList* images);
    void SetItemImage(int row, int image);
    int ItemImage(int row) const;

    // The selected rows in the order shown.
    std::vector<int> SelectedRows() const;
    void SetSelected(int row, bool selected);
    int FocusedRow() const; // -1: none
    void SetFocusedRow(int row);
    POINT MenuPoint() const override; // below the focused row

    // The tip of a row; an empty text shows none.
    std::function<std::wstring(int Row)> OnInfoTip;
    // The tip that F1 shows beside the focused row while it shows; empty otherwise.
    std::wstring KeyboardTip() const;

  protected:
    bool Notify(const NMHDR& header, LRESULT& result) override;
    bool DialogKey(WORD key, TShiftState shift) override;
    void ChangeScale(UINT to, UINT from) override; // the columns; rows fit the images again

  private:
    std::wstring CellText(int row, int column) const;
    const TImageList* smallImages_ = nullptr;
    void ShowKeyboardTip();
    void HideKeyboardTip();

    unique_hwnd tip_; // a tracking tooltip, made on the first F1
    std::wstring tipText_;
    bool tipWidthSet_ = false; // the list's own tooltip, for the mouse
};

// A status bar with panels of fixed widths. Aligned to the bottom, 19 pixels high.
// The width of a status bar's last panel that reaches the bar's right edge, however wide the
// window is made.
constexpr int PanelToRightEdge = -1;

class TStatusBar : public TControl {
  public:
    explicit TStatusBar(TWinControl& parent);

    void AddPanel(int width); // in pixels at 96 DPI, or PanelToRightEdge
    int PanelCount() const noexcept { return static_cast<int>(widths_.size()); }
    std::wstring PanelText(int index) const;
    void SetPanelText(int index, const std::wstring& text);

  protected:
    void ChangeScale(UINT to, UINT from) override; // the panels' widths too
    // A bar placed by the layer measures its panels anew only when they are set again.
    void Resized() override { ApplyPanels(); }

  private:
    void ApplyPanels();
    std::vector<int> widths_;
};

// A progress bar: a range and a step.
class TProgressBar : public TControl {
  public:
    explicit TProgressBar(TWinControl& parent);

    int Min() const;
    int Max() const;
    void SetMin(int min);
    void SetMax(int max);
    int Step() const noexcept { return step_; }
    void SetStep(int step);
    int Position() const;
    void SetPosition(int position);
    void StepIt();

  private:
    int step_ = 10;
};
