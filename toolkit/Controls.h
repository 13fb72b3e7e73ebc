#pragma once
// The base of the window layer: objects and events, colours, the placement of controls by
// alignment, and the control and container classes that every window of the layer is.
//
// Conventions of the layer:
// - A form owns its controls (MakeComponent); a control is created as a child of a
//   container (the form, a panel, a tab sheet) and is placed by its alignment.
// - Placement is done by one function (AlignItems) applied by TWinControl::Realign in the
//   order top, bottom, left, right, client and, within one alignment, in creation order.
//   A form holds its placement back while its constructor builds the controls and places
//   them once, in FinishCreate: each aligned window then moves once instead of at every
//   change of a sibling.
// - Creation order is also the keyboard's order: Tab visits the tab stops in it.
// - Windows of the layer's own classes run through one noexcept window procedure; the
//   notifications of common controls are handed back to the control that sent them. An
//   exception never leaves a window procedure: it goes to Application.HandleException.
// - A failed Win32 call raises EFileAccess with the system's text (common/SysError.h).
// - Sizes that a form's constructor gives (bounds, column widths, fonts, icons) are for 96
//   DPI; FinishCreate scales them to the density of the form's window, and a change of
//   density (WM_DPICHANGED) scales them again. Sizes given later are in pixels: Scale turns
//   a size at 96 DPI into one at the form's density.
#include <windows.h>

#include "toolkit/Dpi.h"
#include "toolkit/Handles.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class TForm;
class TWinControl;

// Root of the layer's objects: event handlers receive their sender as a TObject.
class TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // What the object sizes for controls to show (an image list's images), given for a
    // density of from DPI, made for to DPI. A form asks each object it owns before it scales
    // its controls, which then show them at their new size; a control itself scales with its
    // container (ChangeScale) and keeps this default, which changes nothing.
    virtual void ScaleShown(UINT to, UINT from);
};

using TNotifyEvent = std::function<void(TObject& Sender)>;

// Colours: an RGB value, or a system colour index with the top byte set.
using TColor = std::uint32_t;
inline constexpr TColor clSystemColor = 0xFF000000u;
inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;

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

// A tooltip window of the common controls, owned by owner (shown above every window,
// prefixes left as written); raises when it cannot be made.
unique_hwnd MakeTipWindow(HWND owner);

// Controls

// A message as a window of the layer's own classes receives it.
struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

// The modifier keys held with a key.
struct TShiftState {
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
};

// A context menu asked for on a control: At is the mouse's place in screen coordinates, or
// (-1, -1) when the keyboard asked (Shift+F10, the menu key).
using TContextMenuEvent = std::function<void(TObject& Sender, POINT At)>;
// A key pressed in a control; a handler that sets Key to 0 uses it up.
using TKeyEvent = std::function<void(TObject& Sender, WORD& Key, TShiftState Shift)>;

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
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

    // The density of the control's form (the system's for a control on none), and a size
    // given at 96 DPI at that density.
    UINT Dpi() const noexcept;
    int Scale(int designSize) const noexcept { return ScaleForDpi(designSize, Dpi()); }

    bool Visible() const noexcept { return visible_; }
    // Whether the window and every container up to its form are visible (the form itself
    // may still be hidden): a control on a hidden page is not showing.
    bool Showing() const noexcept;

    // A tab stop takes the focus from Tab and Shift+Tab when it is showing and enabled.
    bool TabStop() const noexcept;
    bool CanFocus() const noexcept;
    bool Focused() const noexcept;
    void SetFocus();

    // Where a menu that the keyboard asked for shows, in screen coordinates: by the
    // control's current item where it has one, else at its top left corner.
    virtual POINT MenuPoint() const;

    // The right mouse button, Shift+F10 or the menu key on this control. A control without
    // a handler keeps the system's behaviour (an edit shows its own menu).
    TContextMenuEvent OnContextMenu;
    // A key pressed while this control has the focus, before the control and the form see it.
    TKeyEvent OnKeyDown;

    // The control that owns a window handle of the layer, or nullptr.
    static TControl* FromHandle(HWND handle) noexcept;
    // The control that owns handle or the nearest window above it, or nullptr.
    static TControl* FindControl(HWND handle) noexcept;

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
    // A key pressed while this control has the focus, before the control sees it; true
    // when the key was used up here (a button clicks on Enter, a memo selects all on
    // Ctrl+A). The form's own keys (Tab, Ctrl+Tab) come after.
    virtual bool DialogKey(WORD key, TShiftState shift);
    // Called by TForm::FinishCreate once every component of the form exists.
    virtual void Loaded() {}
    // Makes the control's sizes, given for a density of from DPI, sizes for to DPI: its
    // bounds here, and what a control sizes itself (columns, panels, an indent).
    virtual void ChangeScale(UINT to, UINT from);

    void SetStyle(DWORD style, bool on);
    void ApplyBounds(const RECT& bounds); // moves the window, no realignment
    virtual void Resized() {}             // after ApplyBounds moved the window
    void DefaultHandler(TMessage& message) noexcept;
    std::wstring WindowText() const;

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
    // Ctrl+Tab on the form: a container with pages shows its next (or previous) page and
    // returns it; any other container returns nullptr and changes nothing.
    virtual TWinControl* ShowNextPage(bool forward);

    // The tab stops here and below, in creation order.
    std::vector<TControl*> TabOrder() const;

  protected:
    explicit TWinControl(TWinControl* parent);
    // Windows of the layer's own containers hand notifications back to their senders.
    void HandleMessage(TMessage& message) override;
    void ChangeScale(UINT to, UINT from) override; // the container, then its children
    void ScaleChildren(UINT to, UINT from);

  private:
    friend class TControl;
    void RealignTree();                           // Realign here and in every container below
    TControl* Sender(HWND handle) const noexcept; // of a notification or command
    std::vector<TControl*> controls_;             // creation order
    int alignDisabled_ = 0;
};
