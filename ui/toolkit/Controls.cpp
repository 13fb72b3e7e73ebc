// Controls, containers, placement and forms.
#include "ui/toolkit/Toolkit.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace {

// The property by which a window handle leads back to its control.
constexpr wchar_t ControlProperty[] = L"TestFileACL.Control";

// Reads GetLastError itself, so it must be called straight after the failing call, before another
// system call can replace the code. It leaves by throwing std::system_error and doesn't return.
[[noreturn]] void RaiseLastError(const char* what)
{
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// Registers a window class once per name. A later call with the same name returns early, so the
// procedure, background and cursor of the first registration stay in force for every window of
// that class.
void RegisterOwnClass(const wchar_t* className, WNDPROC procedure, HBRUSH background,
                      HCURSOR cursor)
{
    HINSTANCE instance = Application.Instance();
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (::GetClassInfoExW(instance, className, &existing))
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = cursor ? cursor : ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    if (!::RegisterClassExW(&windowClass))
        RaiseLastError("RegisterClassExW");
}

// EnumChildWindows callback, with the font handle passed in as the LPARAM. It is called for nested
// descendants too, so a single enumeration from the form reaches controls inside containers.
BOOL CALLBACK SetChildFont(HWND child, LPARAM font)
{
    ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    // Returning FALSE would stop the enumeration and leave the remaining windows with the old
    // font.
    return TRUE;
}

bool SameRect(const RECT& a, const RECT& b) noexcept
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Placement

void AlignItems(RECT area, std::span<TAlignItem> items) noexcept
{
    // Each pass takes its strip from what earlier passes left, so top and bottom items span the
    // full width, and left and right items fit between them. In an area (0,0)-(100,80), a top item
    // 20 high gets (0,0)-(100,20), a left item 30 wide gets (0,20)-(30,80), and a client item gets
    // (30,20)-(100,80). Within a pass, the earlier item in the span lies nearer the edge.
    for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TAlignItem& item : items) {
            // A hidden item takes no space and keeps its bounds; so does an item whose alignment
            // matches none of the passes, such as alNone.
            if (item.Align != pass || !item.Visible)
                continue;
            // The size is read before the bounds are overwritten through r. Only the extent across
            // the docking edge survives: the height for top and bottom, the width for left and
            // right.
            const LONG width = item.Bounds.right - item.Bounds.left;
            const LONG height = item.Bounds.bottom - item.Bounds.top;
            RECT& r = item.Bounds;
            switch (pass) {
            case alTop:
                r = {area.left, area.top, area.right, area.top + height};
                area.top += height;
                break;
            case alBottom:
                r = {area.left, area.bottom - height, area.right, area.bottom};
                area.bottom -= height;
                break;
            case alLeft:
                r = {area.left, area.top, area.left + width, area.bottom};
                area.left += width;
                break;
            case alRight:
                r = {area.right - width, area.top, area.right, area.bottom};
                area.right -= width;
                break;
            // The client case doesn't shrink the area, so several client items all get the same
            // rectangle and overlap.
            default:
                r = area;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// TControl

TControl::TControl(TWinControl* parent) : parent_(parent)
{
    // Children are kept in creation order, which also decides who docks first among siblings with
    // the same alignment.
    if (parent_)
        parent_->controls_.push_back(this);
}

TControl::~TControl()
{
    Detach();
    // The parent is null here if the container was destroyed first, since ~TWinControl clears it
    // in its remaining children. Otherwise the entry must go, or the next Realign would use a dead
    // pointer.
    if (parent_) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

// Cuts the link between window and object before destroying the window. A second call finds no
// handle and does nothing, so a derived destructor may call it ahead of ~TControl.
void TControl::Detach() noexcept
{
    if (!handle_)
        return;
    HWND handle = std::exchange(handle_, nullptr);
    // The window may already be gone, for instance destroyed by the system together with its
    // parent window.
    if (!::IsWindow(handle))
        return;
    // From here on, nothing the window sends while it dies reaches this object.
    ::RemovePropW(handle, ControlProperty);
    // Only windows of this toolkit's own classes keep the object pointer in GWLP_USERDATA. With
    // that cleared, OwnWindowProc passes the last messages to DefWindowProcW.
    if (ownClass_)
        ::SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
    ::DestroyWindow(handle);
}

// Climbs to the topmost control, and yields null when that one is not a form.
TForm* TControl::Form() const noexcept
{
    const TControl* control = this;
    while (control->parent_)
        control = control->parent_;
    return dynamic_cast<TForm*>(const_cast<TControl*>(control));
}

TControl* TControl::FromHandle(HWND handle) noexcept
{
    return handle ? static_cast<TControl*>(::GetPropW(handle, ControlProperty)) : nullptr;
}

// Creates a window of an existing class, such as a system control. It needs a non-null parent_
// whose window already exists; bounds_ is relative to that parent's client area.
void TControl::CreateControlWindow(const wchar_t* className, DWORD style, DWORD exStyle,
                                   const wchar_t* text)
{
    style |= WS_CHILD | WS_CLIPSIBLINGS | (visible_ ? WS_VISIBLE : 0);
    handle_ =
        ::CreateWindowExW(exStyle, className, text, style, bounds_.left, bounds_.top, Width(),
                          Height(), parent_->Handle(), nullptr, Application.Instance(), nullptr);
    if (!handle_)
        RaiseLastError("CreateWindowExW");
    ::SetPropW(handle_, ControlProperty, this);
    // A new window doesn't inherit its parent's font, so the form's font is sent explicitly. No
    // redraw is asked for.
    if (TForm* form = Form(); form && form->Font())
        ::SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form->Font()), FALSE);
}

// Creates a window whose messages go to HandleMessage. The parent argument counts only for a
// control without parent_; otherwise the parent control's window replaces it and the window
// becomes a child.
void TControl::CreateOwnWindow(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                               HBRUSH background, HCURSOR cursor)
{
    RegisterOwnClass(className, &TControl::OwnWindowProc, background, cursor);
    if (parent_) {
        parent = parent_->Handle();
        style |= WS_CHILD | WS_CLIPSIBLINGS;
    }
    if (visible_)
        style |= WS_VISIBLE;
    ownClass_ = true;
    // The last argument carries this object to WM_NCCREATE. Messages arrive before CreateWindowExW
    // returns, so HandleMessage can run during this call, while the control property is not yet
    // set and FromHandle doesn't find the control.
    HWND created =
        ::CreateWindowExW(exStyle, className, L"", style, bounds_.left, bounds_.top, Width(),
                          Height(), parent, nullptr, Application.Instance(), this);
    if (!created)
        RaiseLastError("CreateWindowExW");
    handle_ = created;
    ::SetPropW(handle_, ControlProperty, this);
    if (TForm* form = Form(); form && form != this && form->Font())
        ::SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form->Font()), FALSE);
}

LRESULT CALLBACK TControl::OwnWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    TControl* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // The handle must be stored now because CreateWindowExW hasn't returned yet, and
        // DefaultHandler already needs it for the messages sent during creation.
        self->handle_ = hwnd;
    }
    else {
        self = reinterpret_cast<TControl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // There is no object before WM_NCCREATE, as with the WM_GETMINMAXINFO that a top-level window
    // gets first, nor after Detach has cleared the pointer.
    if (!self)
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::RemovePropW(hwnd, ControlProperty);
        // The window can die without Detach, for example along with its parent. Forgetting the
        // handle here keeps the destructor from using it later.
        self->handle_ = nullptr;
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    TMessage message{msg, wParam, lParam, 0};
    // An exception must not travel through the system code that called this procedure, and
    // noexcept would end the program. It is reported instead, and the caller gets whatever Result
    // held by then, 0 unless a handler had set it.
    try {
        self->HandleMessage(message);
    }
    catch (...) {
        Application.HandleException(std::current_exception());
    }
    return message.Result;
}

void TControl::DefaultHandler(TMessage& message) noexcept
{
    message.Result = ::DefWindowProcW(handle_, message.Msg, message.WParam, message.LParam);
}

void TControl::HandleMessage(TMessage& message)
{
    DefaultHandler(message);
}

// False means the notification was not handled, so the container that forwarded it goes on to its
// default handling.
bool TControl::Notify(const NMHDR&, LRESULT&)
{
    return false;
}

bool TControl::Command(WORD, LRESULT&)
{
    return false;
}

void TControl::SetStyle(DWORD style, bool on)
{
    const LONG_PTR old = ::GetWindowLongPtrW(handle_, GWL_STYLE);
    const LONG_PTR now =
        on ? (old | static_cast<LONG_PTR>(style)) : (old & ~static_cast<LONG_PTR>(style));
    if (now != old)
        ::SetWindowLongPtrW(handle_, GWL_STYLE, now);
}

// The parent places all its children again, even when this one changes to alNone, because the
// siblings may take over the space it gives up.
void TControl::SetAlign(TAlign align)
{
    align_ = align;
    if (parent_)
        parent_->Realign();
}

// For an aligned control the request is only partly kept: the parent's Realign recomputes the
// rest. An alTop control keeps its height, but gets its left, top and width from the remaining
// area.
void TControl::SetBounds(int left, int top, int width, int height)
{
    ApplyBounds(RECT{left, top, left + width, top + height});
    if (parent_ && align_ != alNone)
        parent_->Realign();
}

void TControl::ApplyBounds(const RECT& bounds)
{
    // While placement is disabled, bounds_ runs ahead of the real window. When the placement later
    // delivers the same rectangle, SameRect alone would skip the move; movePending_ makes sure it
    // happens.
    const bool moved = !SameRect(bounds, bounds_) || movePending_;
    bounds_ = bounds;
    // Without a window the bounds are only remembered, and used when the window is created.
    if (!handle_ || !moved)
        return;
    // The placement would move an aligned control again: it moves once, when it is done.
    if (align_ != alNone && parent_ && parent_->AlignDisabled()) {
        movePending_ = true;
        return;
    }
    movePending_ = false;
    ::SetWindowPos(handle_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (auto* container = dynamic_cast<TWinControl*>(this))
        container->Realign();
}

// AlignItems skips hidden controls, so the siblings have to be placed again to fill the gap or
// make room. SW_SHOWNA shows the window without activating it.
void TControl::SetVisible(bool visible)
{
    visible_ = visible;
    if (handle_)
        ::ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
    if (parent_)
        parent_->Realign();
}

// ---------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TWinControl* parent) : TControl(parent) {}

// A container doesn't own its children. Those that outlive it lose their parent pointer, so their
// destructors don't touch this list.
TWinControl::~TWinControl()
{
    for (TControl* child : controls_)
        child->parent_ = nullptr;
}

RECT TWinControl::AlignRect() const
{
    RECT r{};
    if (handle_)
        ::GetClientRect(handle_, &r);
    return r;
}

// A lock on any ancestor counts as well, so disabling the form holds back the placement of the
// whole tree.
bool TWinControl::AlignDisabled() const noexcept
{
    for (const TWinControl* container = this; container; container = container->Parent()) {
        if (container->alignDisabled_ > 0)
            return true;
    }
    return false;
}

void TWinControl::EnableAlign()
{
    // Calls nest: with a count of 2, the first call lowers it to 1 and returns, and the second
    // reaches 0 and places. A call at 0 is ignored. If an ancestor is still disabled, its own
    // EnableAlign covers this container later through RealignTree.
    if (alignDisabled_ == 0 || --alignDisabled_ > 0 || AlignDisabled())
        return;
    RealignTree();
}

void TWinControl::RealignTree()
{
    // A container that the placement moves places its children at once; one that keeps its
    // bounds still has children waiting.
    Realign();
    for (TControl* child : controls_) {
        if (auto* container = dynamic_cast<TWinControl*>(child))
            container->RealignTree();
    }
}

void TWinControl::Realign()
{
    if (!handle_ || controls_.empty() || AlignDisabled())
        return;
    // The placement works on a copy, so ApplyBounds can still compare each new rectangle with the
    // child's current one and skip windows that don't move.
    std::vector<TAlignItem> items;
    items.reserve(controls_.size());
    for (const TControl* child : controls_)
        items.push_back({child->align_, child->visible_, child->bounds_});
    AlignItems(AlignRect(), items);
    // A child may change the list while it moves (it never does today); index safely.
    for (size_t i = 0; i < items.size() && i < controls_.size(); ++i)
        controls_[i]->ApplyBounds(items[i].Bounds);
}

// Windows sends a control's notifications to its parent window. This hands them back to the
// control that caused them, found by its window property, and falls back to the default handling
// if that control declines.
void TWinControl::HandleMessage(TMessage& message)
{
    switch (message.Msg) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(message.LParam);
        if (TControl* sender = FromHandle(header->hwndFrom);
            sender && sender != this && sender->Notify(*header, message.Result))
            return;
        break;
    }
    case WM_COMMAND:
        // LParam holds the control's window handle; it is zero for menu and accelerator commands,
        // which have no sender to forward to.
        if (message.LParam) {
            if (TControl* sender = FromHandle(reinterpret_cast<HWND>(message.LParam));
                sender && sender != this && sender->Command(HIWORD(message.WParam), message.Result))
                return;
        }
        break;
    case WM_SETCURSOR:
        // Child windows ask their parent first; a busy screen answers for all of them.
        if (HCURSOR busy = Screen.CursorHandle()) {
            ::SetCursor(busy);
            // TRUE ends the cursor handling, so the child under the mouse doesn't put its own
            // cursor back.
            message.Result = TRUE;
            return;
        }
        break;
    default:
        break;
    }
    DefaultHandler(message);
}

// ---------------------------------------------------------------------------------------
// TForm

TForm::TForm() : TWinControl(nullptr)
{
    visible_ = false; // shown by Show (Application.Run for the main form)
    DisableAlign();   // until FinishCreate
    // A negative height means character height, here 11 pixels, rather than cell height. The font
    // is made before any control exists, because each new control asks the form for it.
    font_.reset(::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
    // The class gets no background brush, since WM_ERASEBKGND paints the form's colour itself.
    CreateOwnWindow(L"TestFileACL.Form", FrameStyle(), FrameExStyle(), nullptr, nullptr, nullptr);
    SetClientSize(320, 240);
}

TForm::~TForm()
{
    // Controls die before the window they sit on, the latest created first.
    while (!components_.empty())
        components_.pop_back();
    // Done here rather than left to ~TControl: the font, icons and background brush are members
    // released after this body, and the window should be gone before them.
    Detach();
}

DWORD TForm::FrameStyle() const noexcept
{
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (borderStyle_ == bsSizeable)
        style |= WS_THICKFRAME;
    // Minimize and maximize boxes need both the system menu icon and a sizeable border; with any
    // other border style those two icons have no effect.
    if (borderIcons_ & biSystemMenu) {
        style |= WS_SYSMENU;
        if (borderStyle_ == bsSizeable) {
            if (borderIcons_ & biMinimize)
                style |= WS_MINIMIZEBOX;
            if (borderIcons_ & biMaximize)
                style |= WS_MAXIMIZEBOX;
        }
    }
    return style;
}

DWORD TForm::FrameExStyle() const noexcept
{
    DWORD exStyle = WS_EX_CONTROLPARENT;
    if (borderStyle_ == bsToolWindow)
        exStyle |= WS_EX_TOOLWINDOW;
    if (formStyle_ == fsStayOnTop)
        exStyle |= WS_EX_TOPMOST;
    return exStyle;
}

void TForm::ApplyFrame()
{
    LONG_PTR style = static_cast<LONG_PTR>(FrameStyle());
    // The new style replaces the old one completely, so the visible bit has to be carried over.
    // Topmost, in contrast, is left to SetWindowPos, because changing the style bit alone doesn't
    // move the window in the z-order.
    if (::IsWindowVisible(handle_))
        style |= WS_VISIBLE;
    ::SetWindowLongPtrW(handle_, GWL_STYLE, style);
    ::SetWindowLongPtrW(handle_, GWL_EXSTYLE,
                        static_cast<LONG_PTR>(FrameExStyle() & ~static_cast<DWORD>(WS_EX_TOPMOST)));
    ::SetWindowPos(handle_, formStyle_ == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SetClientSize(clientSize_.cx, clientSize_.cy); // the frame changed around the client
}

std::wstring TForm::Caption() const
{
    const int length = ::GetWindowTextLengthW(handle_);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(handle_, text.data(), length + 1);
    // Drops the room for the terminating null, and anything beyond what was really copied, as the
    // reported length may be larger than the text.
    text.resize(static_cast<size_t>(copied));
    return text;
}

void TForm::SetCaption(const std::wstring& caption)
{
    ::SetWindowTextW(handle_, caption.c_str());
}

int TForm::ClientWidth() const
{
    RECT r{};
    ::GetClientRect(handle_, &r);
    return r.right - r.left;
}

int TForm::ClientHeight() const
{
    RECT r{};
    ::GetClientRect(handle_, &r);
    return r.bottom - r.top;
}

// Takes the client size and works out the outer size. If the frame adds 3 pixels on each side, a
// width of 320 becomes -3 to 323, thus 326. The request is remembered so that ApplyFrame can
// restore it when the frame changes.
void TForm::SetClientSize(int width, int height)
{
    clientSize_ = {width, height};
    RECT r{0, 0, width, height};
    ::AdjustWindowRectEx(&r, FrameStyle(), FALSE, FrameExStyle());
    ::SetWindowPos(handle_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    borderStyle_ = style;
    ApplyFrame();
}

void TForm::SetBorderIcons(unsigned icons)
{
    borderIcons_ = icons;
    ApplyFrame();
}

void TForm::SetFormStyle(TFormStyle style)
{
    formStyle_ = style;
    ApplyFrame();
}

void TForm::SetPosition(TPosition position)
{
    position_ = position;
    if (position_ == poScreenCenter)
        Center();
}

// Sets the outer rectangle in screen coordinates. bounds_ isn't written here; it follows through
// WM_WINDOWPOSCHANGED.
void TForm::SetBounds(int left, int top, int width, int height)
{
    ::SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Center()
{
    RECT r{};
    ::GetWindowRect(handle_, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // Uses the primary screen's full size, taskbar included: a form 400 wide on a 1920 screen
    // starts at (1920 - 400) / 2 = 760.
    const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    ::SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetColor(TColor color)
{
    background_.SetColor(color);
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void TForm::SetFont(const std::wstring& name, int height)
{
    unique_hfont font(::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name.c_str()));
    // Checked before anything is changed, so on failure the form and its controls keep the old
    // font.
    if (!font)
        RaiseLastError("CreateFontW");
    ::EnumChildWindows(handle_, &SetChildFont, reinterpret_cast<LPARAM>(font.get()));
    font_ = std::move(font); // the old font outlives its last user
    Realign();
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void TForm::SetIcon(int resourceId)
{
    HINSTANCE instance = Application.Instance();
    const auto load = [&](int size) {
        return unique_hicon(static_cast<HICON>(::LoadImageW(
            instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    };
    unique_hicon bigIcon = load(::GetSystemMetrics(SM_CXICON));
    unique_hicon smallIcon = load(::GetSystemMetrics(SM_CXSMICON));
    // One of the two sizes is enough. A missing one is sent as null, which leaves the window
    // without its own icon of that size.
    if (!bigIcon && !smallIcon)
        RaiseLastError("LoadImageW");
    ::SendMessageW(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
    ::SendMessageW(handle_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
    // The old icons are released only now, after the window has switched to the new ones.
    bigIcon_ = std::move(bigIcon);
    smallIcon_ = std::move(smallIcon);
}

void TForm::Show()
{
    // Centred again here because the size may have changed since SetPosition. A form that is
    // already visible stays where the user put it.
    if (position_ == poScreenCenter && !::IsWindowVisible(handle_))
        Center();
    visible_ = true;
    ::ShowWindow(handle_, SW_SHOW);
    ::UpdateWindow(handle_);
}

void TForm::Hide()
{
    visible_ = false;
    ::ShowWindow(handle_, SW_HIDE);
}

// Only hides the form: its window and controls remain, and Show can bring it back. Closing the
// main form also ends the application.
void TForm::Close()
{
    Hide();
    if (Application.MainForm() == this)
        Application.Terminate();
}

void TForm::FinishCreate()
{
    // The first call releases the lock taken in the constructor, which places the whole tree.
    // Later calls have no lock to release and just realign. Either way, the bounds are settled
    // before the Loaded calls and OnCreate run.
    if (std::exchange(creating_, false))
        EnableAlign();
    else
        Realign();
    // Containers before their children, each container's children in creation order.
    const auto finish = [](const auto& self, TWinControl& container) -> void {
        for (TControl* control : container.Controls()) {
            // Caught per control, so one that fails to load doesn't keep the others, or its own
            // children, from loading.
            try {
                control->Loaded();
            }
            catch (...) {
                Application.HandleException(std::current_exception());
            }
            if (auto* inner = dynamic_cast<TWinControl*>(control))
                self(self, *inner);
        }
    };
    finish(finish, *this);
    if (OnCreate) {
        try {
            OnCreate(*this);
        }
        catch (...) {
            // The form is created all the same; the error is only reported.
            Application.HandleException(std::current_exception());
        }
    }
}

void TForm::HandleMessage(TMessage& message)
{
    switch (message.Msg) {
    case WM_ERASEBKGND: {
        RECT r{};
        ::GetClientRect(handle_, &r);
        HBRUSH brush = background_.Brush();
        ::FillRect(reinterpret_cast<HDC>(message.WParam), &r, brush);
        // A nonzero result tells the system that the background is already painted.
        message.Result = 1;
        return;
    }
    case WM_WINDOWPOSCHANGED: {
        RECT r{};
        ::GetWindowRect(handle_, &r);
        // For a form, bounds_ is the outer window in screen coordinates, unlike a child's, which
        // are relative to its parent's client area.
        bounds_ = r;
        break; // DefWindowProc turns it into WM_SIZE and WM_MOVE
    }
    case WM_SIZE:
        Realign();
        message.Result = 0;
        return;
    case WM_SHOWWINDOW:
        // Default handling comes first, then OnShow, and only when the window is being shown, not
        // hidden.
        DefaultHandler(message);
        if (message.WParam && OnShow)
            OnShow(*this);
        return;
    case WM_CLOSE:
        // Not passed on to DefWindowProcW, which would destroy the window; Close only hides it.
        Close();
        message.Result = 0;
        return;
    default:
        break;
    }
    TWinControl::HandleMessage(message);
}
