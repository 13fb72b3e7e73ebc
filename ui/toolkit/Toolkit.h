#pragma once
// The program's window layer: the application object, the screen cursor, forms and the
// few controls the windows use, as thin wrappers over Win32 and the common controls 6.
//
// Conventions of the layer:
// - A form owns its controls (MakeComponent); a control is created as a child of a
//   container (the form, a panel, a tab sheet) and is placed by its alignment.
// - Placement is done by one function (AlignItems) applied by TWinControl::Realign in the
//   order top, bottom, left, right, client and, within one alignment, in creation order.
//   A form holds its placement back while its constructor builds the controls and places
//   them once, in FinishCreate: each aligned window then moves once instead of at every
//   change of a sibling.
// - Windows of the layer's own classes run through one noexcept window procedure; the
//   notifications of common controls are handed back to the control that sent them. An
//   exception never leaves a window procedure: it goes to Application.HandleException.
#include <windows.h>
#include <commctrl.h>

#include "ui/toolkit/Handles.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct ShellItem;
class ShellIconLoader;
class TForm;
class TWinControl;

// Root of the layer's objects: event handlers receive their sender as a TObject.
class TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject& Sender)>;
using TExceptionEvent = std::function<void(std::exception_ptr E)>;

// Colours: an RGB value, or a system colour index with the top byte set.
using TColor = std::uint32_t;
inline constexpr TColor clSystemColor = 0xFF000000u;
inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
COLORREF ColorToRGB(TColor color) noexcept;

// A background colour and the brush that paints it: its own brush for a fixed colour, the
// system's shared brush for a system colour.
class TBackground {
  public:
    TColor Color() const noexcept { return color_; }
    void SetColor(TColor color);
    HBRUSH Brush() const noexcept;

  private:
    TColor color_ = clBtnFace;
    unique_hbrush brush_;
};

// ---------------------------------------------------------------------------------------
// Application and screen

// The application object: COM and the common controls for the user-interface thread, the
// forms it owns, the message loop and the default handling of exceptions.
class TApplication : public TObject {
  public:
    TApplication();
    ~TApplication() override;

    // COM (apartment-threaded) and the common controls; once, before the first form.
    void Initialize();

    // Creates a form of type T and keeps it until the application ends; the first form
    // created is the main form, which Run shows and whose closing ends the loop.
    template <class T, class... Args> T& CreateForm(Args&&... args)
    {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        T& result = *form;
        AddForm(std::move(form));
        return result;
    }

    void Run();             // shows the main form and dispatches messages until it closes
    void ProcessMessages(); // dispatches the messages waiting now, then returns
    void Terminate();       // ends Run after the current message
    bool Terminated() const noexcept { return terminated_; }
    TForm* MainForm() const noexcept { return mainForm_; }
    HINSTANCE Instance() const noexcept;

    const std::wstring& Title() const noexcept { return title_; }
    void SetTitle(std::wstring title) { title_ = std::move(title); }

    // Replaces the default error box (tests capture instead of blocking).
    TExceptionEvent OnException;

    // The layer's catch-all: OnException when set, otherwise ShowException. Never throws.
    void HandleException(std::exception_ptr e) noexcept;
    // The default handler: a modal error box with the title and a stop icon.
    void ShowException(std::exception_ptr e);
    // The exception's message (UTF-8 what() of a std::exception widened back).
    static std::wstring ExceptionMessage(std::exception_ptr e);
    // The error box text: the message with a full stop at its end unless it has one.
    static std::wstring ExceptionText(std::exception_ptr e);

  private:
    void AddForm(std::unique_ptr<TForm> form);

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    std::wstring title_;
    bool terminated_ = false;
    bool comInitialized_ = false;
};

extern TApplication Application;

enum TCursor : int { crDefault = 0, crHourGlass = -11 };

// The screen cursor: crHourGlass shows the busy cursor over every window of the program.
class TScreen : public TObject {
  public:
    TCursor Cursor() const noexcept { return cursor_; }
    void SetCursor(TCursor cursor);
    HCURSOR CursorHandle() const noexcept; // nullptr for crDefault

  private:
    TCursor cursor_ = crDefault;
};

extern TScreen Screen;

// ---------------------------------------------------------------------------------------
// Placement

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// One control as the placement sees it. Bounds are in the container's client coordinates.
struct TAlignItem {
    TAlign Align = alNone;
    bool Visible = true;
    RECT Bounds{};
};

// Places the items inside area: top, bottom, left and right items in turn take a strip of
// their own height or width from the remaining space, in item order; client items fill
// what remains. Items aligned alNone, and invisible items, are not moved.
void AlignItems(RECT area, std::span<TAlignItem> items) noexcept;

// ---------------------------------------------------------------------------------------
// Controls

// A message as a window of the layer's own classes receives it.
struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

// One window of the program: its handle, its container and its place there.
class TControl : public TObject {
  public:
    ~TControl() override;

    HWND Handle() const noexcept { return handle_; }
    TWinControl* Parent() const noexcept { return parent_; }
    TForm* Form() const noexcept; // the form the control sits on (itself for a form)

    TAlign Align() const noexcept { return align_; }
    void SetAlign(TAlign align);

    // Bounds in the container's client coordinates (screen coordinates for a form).
    int Left() const noexcept { return bounds_.left; }
    int Top() const noexcept { return bounds_.top; }
    int Width() const noexcept { return bounds_.right - bounds_.left; }
    int Height() const noexcept { return bounds_.bottom - bounds_.top; }
    RECT BoundsRect() const noexcept { return bounds_; }
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

    bool Visible() const noexcept { return visible_; }
    void SetVisible(bool visible);

    // The control that owns a window handle of the layer, or nullptr.
    static TControl* FromHandle(HWND handle) noexcept;

  protected:
    explicit TControl(TWinControl* parent);

    // Creates a window of a system class (a common control) as a child of the container.
    void CreateControlWindow(const wchar_t* className, DWORD style, DWORD exStyle,
                             const wchar_t* text = L"");
    // Creates a window of the layer's own class (registered once), handled by HandleMessage.
    void CreateOwnWindow(const wchar_t* className, DWORD style, DWORD exStyle,
                         HWND parent = nullptr, HBRUSH background = nullptr,
                         HCURSOR cursor = nullptr);

    // Messages of a window of the layer's own class; the default is DefWindowProcW.
    virtual void HandleMessage(TMessage& message);
    // A WM_NOTIFY or WM_COMMAND sent by this control to its container.
    virtual bool Notify(const NMHDR& header, LRESULT& result);
    virtual bool Command(WORD code, LRESULT& result);
    // Called by TForm::FinishCreate once every component of the form exists.
    virtual void Loaded() {}

    void SetStyle(DWORD style, bool on);
    void ApplyBounds(const RECT& bounds); // moves the window, no realignment
    void DefaultHandler(TMessage& message) noexcept;

    HWND handle_ = nullptr;

  private:
    friend class TWinControl;
    friend class TForm;
    static LRESULT CALLBACK OwnWindowProc(HWND hwnd, UINT msg, WPARAM wParam,
                                          LPARAM lParam) noexcept;
    void Detach() noexcept;

    TWinControl* parent_;
    TAlign align_ = alNone;
    RECT bounds_{};
    bool visible_ = true;
    bool ownClass_ = false;
    bool movePending_ = false; // bounds_ not yet given to the window: placement held back
};

// A control that holds other controls and places them by alignment.
class TWinControl : public TControl {
  public:
    ~TWinControl() override;

    const std::vector<TControl*>& Controls() const noexcept { return controls_; }
    // Places the children (and theirs) by their alignment inside AlignRect; nothing while
    // the placement is held back here or in a container above.
    void Realign();
    // Hold back the placement of the children (and theirs) while many of them are added or
    // changed: aligned children keep their new bounds without moving. The EnableAlign that
    // matches the first DisableAlign places them all, each window once.
    void DisableAlign() noexcept { ++alignDisabled_; }
    void EnableAlign();
    bool AlignDisabled() const noexcept; // here or in a container above
    // The part of the client area that aligned children share.
    virtual RECT AlignRect() const;

  protected:
    explicit TWinControl(TWinControl* parent);
    // Windows of the layer's own containers hand notifications back to their senders.
    void HandleMessage(TMessage& message) override;

  private:
    friend class TControl;
    void RealignTree(); // Realign here and in every container below
    std::vector<TControl*> controls_; // creation order
    int alignDisabled_ = 0;
};

enum TFormBorderStyle { bsSizeable, bsToolWindow };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition { poDesigned, poScreenCenter };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// A top-level window. A derived form creates its controls in its constructor (in the
// order their alignment needs), sets them up, and ends with FinishCreate, which lays
// them out (once: the placement is held back until then), lets them finish (the shell
// tree builds its root) and runs OnCreate. The window stays hidden until Show
// (Application.Run shows the main form).
class TForm : public TWinControl {
  public:
    TForm();
    ~TForm() override;

    // Creates a component owned by the form; components are freed with the form, in the
    // reverse order of their creation.
    template <class T, class... Args> T* MakeComponent(Args&&... args)
    {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* result = component.get();
        components_.push_back(std::move(component));
        return result;
    }

    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);

    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);

    void SetBorderStyle(TFormBorderStyle style);
    void SetBorderIcons(unsigned icons);
    void SetFormStyle(TFormStyle style);
    void SetPosition(TPosition position);
    void SetBounds(int left, int top, int width, int height) override;

    TColor Color() const noexcept { return background_.Color(); }
    void SetColor(TColor color);
    // The font of the form and of every control on it (height in pixels, negative: the
    // character height as in LOGFONT).
    void SetFont(const std::wstring& name, int height);
    HFONT Font() const noexcept { return font_.get(); }
    void SetIcon(int resourceId);

    void Show();
    void Hide();
    void Close(); // the main form ends the application; any other form is hidden

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;

  protected:
    // Ends the creation of a derived form (see the class comment). Exceptions of
    // OnCreate go to Application.HandleException; the form is created all the same.
    void FinishCreate();
    void HandleMessage(TMessage& message) override;

  private:
    void ApplyFrame();
    void Center();
    DWORD FrameStyle() const noexcept;
    DWORD FrameExStyle() const noexcept;

    std::vector<std::unique_ptr<TObject>> components_;
    bool creating_ = true; // until FinishCreate: the placement is held back
    unique_hfont font_;
    TBackground background_;
    unique_hicon bigIcon_;
    unique_hicon smallIcon_;
    TFormBorderStyle borderStyle_ = bsSizeable;
    unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TFormStyle formStyle_ = fsNormal;
    TPosition position_ = poDesigned;
    SIZE clientSize_{};
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A plain container, optionally a caption bar: background colour, centred caption and an
// outer bevel of one pixel, inside which the children are placed.
class TPanel : public TWinControl {
  public:
    explicit TPanel(TWinControl& parent);
    // A panel on a panel (rather than a copy of it).
    explicit TPanel(TPanel& parent) : TPanel(static_cast<TWinControl&>(parent)) {}

    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);
    TColor Color() const noexcept { return background_.Color(); }
    void SetColor(TColor color);
    TBevelCut BevelOuter() const noexcept { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel);
    RECT AlignRect() const override;

  protected:
    void HandleMessage(TMessage& message) override;

  private:
    void Paint(HDC dc);

    TBackground background_;
    TBevelCut bevelOuter_ = bvRaised;
};

// A bar that the mouse drags to resize the control just before it (to its left for a
// left-aligned splitter, above it for a top-aligned one). With no such control it does
// nothing. Aligned left and 3 pixels wide at creation.
class TSplitter : public TControl {
  public:
    explicit TSplitter(TWinControl& parent);

    int MinSize() const noexcept { return minSize_; }
    void SetMinSize(int size) noexcept { minSize_ = size; }
    // The control that a drag resizes, or nullptr.
    TControl* ResizedControl() const;

  protected:
    void HandleMessage(TMessage& message) override;

  private:
    void BeginDrag(POINT at);
    void DragTo(POINT at);

    int minSize_ = 30;
    TControl* dragged_ = nullptr;
    POINT dragStart_{};
    int startSize_ = 0;
    int maxSize_ = 0;
};

class TTabSheet;

// A tab control whose pages are containers; only the active page is shown.
class TPageControl : public TWinControl {
  public:
    explicit TPageControl(TWinControl& parent);

    int PageCount() const noexcept { return static_cast<int>(pages_.size()); }
    TTabSheet& Page(int index) const { return *pages_.at(index); }
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);
    RECT AlignRect() const override;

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

  private:
    unique_himagelist list_;
    int width_;
    int height_;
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
    void SetText(const std::wstring& text) const;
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
    bool Selected() const;

    void Expand() const; // raises OnExpanding each time, as a click on the button does
    void Collapse() const;
    void Select() const;
    void DeleteChildren() const;
    void Delete() const;

  private:
    HWND tree_ = nullptr;
    HTREEITEM item_ = nullptr;
};

using TTVChangedEvent = std::function<void(TObject& Sender, TTreeNode Node)>;
using TTVExpandingEvent =
    std::function<void(TObject& Sender, TTreeNode Node, bool& AllowExpansion)>;

// A tree view with lines and buttons; items carry two images (normal, selected).
class TTreeView : public TControl {
  public:
    explicit TTreeView(TWinControl& parent);

    void SetReadOnly(bool readOnly);
    void SetShowRoot(bool showRoot);
    void SetIndent(int pixels);
    int Indent() const;
    void SetImages(const TImageList* images);

    // Appends a child of parent (a root item when parent is empty).
    TTreeNode AddChild(TTreeNode parent, const std::wstring& text, int imageIndex,
                       int selectedIndex, LPARAM data = 0);
    TTreeNode FirstRoot() const;
    int RootCount() const;
    TTreeNode Selected() const;
    void Select(TTreeNode node); // an empty node clears the selection
    void Clear();

    TTVChangedEvent OnChange;      // after every change of the selection
    TTVExpandingEvent OnExpanding; // before a node expands; false refuses the expansion

  protected:
    TTreeView(TWinControl& parent, DWORD style);
    bool Notify(const NMHDR& header, LRESULT& result) override;
};

// A list view in report style: columns, rows with a caption and sub-items.
class TListView : public TControl {
  public:
    explicit TListView(TWinControl& parent);

    void AddColumn(const std::wstring& caption, int width);
    int ColumnCount() const;
    std::wstring ColumnCaption(int column) const;
    int ColumnWidth(int column) const;

    int AddItem(); // appends an empty row; returns its index
    void SetCaption(int row, const std::wstring& text);
    // subItem 0 is the cell of the second column.
    void SetSubItem(int row, int subItem, const std::wstring& text);
    int Count() const;
    std::wstring Caption(int row) const;
    std::wstring SubItem(int row, int subItem) const;
    void Clear();

  private:
    std::wstring CellText(int row, int column) const;
};

// A push button; the hint is kept but not shown (the program switches no hints on).
class TButton : public TControl {
  public:
    explicit TButton(TWinControl& parent);

    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);
    const std::wstring& Hint() const noexcept { return hint_; }
    void SetHint(std::wstring hint) { hint_ = std::move(hint); }
    void Click(); // what a click does: OnClick

    TNotifyEvent OnClick;

  protected:
    bool Command(WORD code, LRESULT& result) override;

  private:
    std::wstring hint_;
};

enum TScrollStyle { ssNone, ssVertical };

class TMemo;

// The lines of a memo.
class TMemoLines {
  public:
    explicit TMemoLines(TMemo& memo) noexcept : memo_(memo) {}
    void Add(const std::wstring& line); // appends a line at the end
    int Count() const;
    std::wstring operator[](int index) const;
    void Clear();

  private:
    TMemo& memo_;
};

// A multi-line edit that the user may edit.
class TMemo : public TControl {
  public:
    explicit TMemo(TWinControl& parent, TScrollStyle scrollBars = ssNone);

    TMemoLines& Lines() noexcept { return lines_; }
    std::wstring Text() const;
    void SetText(const std::wstring& text);

  private:
    TMemoLines lines_{*this};
};

// A status bar with panels of fixed widths. Aligned to the bottom, 19 pixels high.
class TStatusBar : public TControl {
  public:
    explicit TStatusBar(TWinControl& parent);

    void AddPanel(int width);
    int PanelCount() const noexcept { return static_cast<int>(widths_.size()); }
    int PanelWidth(int index) const { return widths_.at(index); }
    std::wstring PanelText(int index) const;
    void SetPanelText(int index, const std::wstring& text);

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

// A tree of the desktop namespace: the desktop as root, folders, files and hidden items
// with the system's small icons, children listed when a node first expands, a right click
// selects the item under the mouse, no lines to the root, indent 19. The root is built
// (expanded and selected, which raises OnChange) when the form finishes its creation.
// The icons are slow to find, so they come from a thread of their own, started once the
// window has painted: the system's image list once it is built, and the icons of the items
// that the tree paints, as they arrive.
class TShellTreeView : public TTreeView {
  public:
    explicit TShellTreeView(TWinControl& parent);
    ~TShellTreeView() override;

    // The parsing name of the selected item; its display name when the parsing name begins
    // with "::{"; empty with nothing selected.
    std::wstring Path() const;
    // Expands the chain of items down to the one that path (a parsing name) names and
    // selects it. Raises an exception, and changes nothing, when no item has that name.
    void SetPath(const std::wstring& path);

    TTreeNode RootNode() const;
    const ShellItem* ItemOf(TTreeNode node) const noexcept;
    // Lists the node's children unless it has been listed already.
    void ListChildren(TTreeNode node);

  protected:
    bool Notify(const NMHDR& header, LRESULT& result) override;
    void Loaded() override;

  private:
    struct Node;
    TTreeNode AddItem(TTreeNode parent, ShellItem item);
    Node* NodeOf(TTreeNode node) const noexcept;
    // Answers the tree's question for the icons of a node it paints: asks the loader once.
    void ProvideIcons(NMTVDISPINFOW& info);
    // Starts the icon loader's thread with the requests that came before it.
    void StartIcons();
    // Attaches the image list once it is there and gives the found icons to their items.
    void ApplyIcons();
    static LRESULT CALLBACK IconSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR id, DWORD_PTR self) noexcept;

    std::vector<std::unique_ptr<Node>> nodes_; // one per tree item, its lParam
    std::vector<Node*> waiting_;               // icons asked for before the loader started
    std::unique_ptr<ShellIconLoader> loader_;  // holds Node pointers: goes before nodes_
    bool imagesAttached_ = false;
};
