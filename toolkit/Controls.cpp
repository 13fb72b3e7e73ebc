// Controls, containers and placement.
#include "toolkit/Controls.h"

#include "common/SysError.h"
#include "toolkit/Forms.h"

#include <commctrl.h>

#include <windowsx.h>

#include <algorithm>

namespace {

// The property by which a window handle leads back to its control.
constexpr wchar_t ControlProperty[] = L"TestFileACL.Control";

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
        RaiseLastError();
}

bool SameRect(const RECT& a, const RECT& b) noexcept
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

void TBackground::SetColor(TColor color)
{
    color_ = color;
    brush_.reset(color & clSystemColor ? nullptr : ::CreateSolidBrush(color));
}

HBRUSH TBackground::Brush() const noexcept
{
    return brush_ ? brush_.get() : ::GetSysColorBrush(static_cast<int>(color_ & 0xFF));
}

// Placement

void AlignItems(RECT area, std::span<TAlignItem> items) noexcept
{
    for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TAlignItem& item : items) {
            if (item.Align != pass || !item.Visible)
                continue;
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
            default:
                r = area;
                break;
            }
        }
    }
}

// TControl

TControl::TControl(TWinControl* parent) : parent_(parent)
{
    if (parent_)
        parent_->controls_.push_back(this);
}

TControl::~TControl()
{
    if (TForm* form = Form(); form && form->activeControl_ == this)
        form->activeControl_ = nullptr;
    Detach();
    if (parent_) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TControl::Detach() noexcept
{
    if (!handle_)
        return;
    HWND handle = std::exchange(handle_, nullptr);
    if (!::IsWindow(handle))
        return;
    // From here on, nothing the window sends while it dies reaches this object.
    ::RemovePropW(handle, ControlProperty);
    if (ownClass_)
        ::SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
    ::DestroyWindow(handle);
}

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

TControl* TControl::FindControl(HWND handle) noexcept
{
    for (; handle; handle = ::GetAncestor(handle, GA_PARENT)) {
        if (TControl* control = FromHandle(handle))
            return control;
    }
    return nullptr;
}

UINT TControl::Dpi() const noexcept
{
    const TForm* form = Form();
    return form ? form->dpi_ : SystemDpi();
}

void TObject::ScaleShown(UINT, UINT) {}

void TControl::ChangeScale(UINT to, UINT from)
{
    const auto scale = [&](LONG value) { return RescaleForDpi(value, to, from); };
    const LONG left = scale(bounds_.left);
    const LONG top = scale(bounds_.top);
    // The size scales, not the far edge: a control keeps the same size wherever it sits.
    ApplyBounds(RECT{left, top, left + scale(bounds_.right - bounds_.left),
                     top + scale(bounds_.bottom - bounds_.top)});
}

std::wstring TControl::WindowText() const
{
    const int length = ::GetWindowTextLengthW(handle_);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(handle_, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

bool TControl::Showing() const noexcept
{
    for (const TControl* control = this; control && control->parent_; control = control->parent_) {
        if (!control->handle_ || !(::GetWindowLongPtrW(control->handle_, GWL_STYLE) & WS_VISIBLE))
            return false;
    }
    return true;
}

bool TControl::CanFocus() const noexcept
{
    return handle_ && Showing() && ::IsWindowEnabled(handle_);
}

bool TControl::TabStop() const noexcept
{
    return handle_ && (::GetWindowLongPtrW(handle_, GWL_STYLE) & WS_TABSTOP) && CanFocus();
}

bool TControl::Focused() const noexcept
{
    return handle_ && ::GetFocus() == handle_;
}

unique_hwnd MakeTipWindow(HWND owner)
{
    unique_hwnd tip(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                      WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                      Application.Instance(), nullptr));
    if (!tip)
        RaiseLastError();
    return tip;
}

void TControl::SetFocus()
{
    if (TForm* form = Form(); form && form != this)
        form->activeControl_ = this;
    ::SetFocus(handle_);
}

void TControl::CreateControlWindow(const wchar_t* className, DWORD style, DWORD exStyle,
                                   const wchar_t* text)
{
    style |= WS_CHILD | WS_CLIPSIBLINGS | (visible_ ? WS_VISIBLE : 0);
    handle_ =
        ::CreateWindowExW(exStyle, className, text, style, bounds_.left, bounds_.top, Width(),
                          Height(), parent_->Handle(), nullptr, Application.Instance(), nullptr);
    if (!handle_)
        RaiseLastError();
    ::SetPropW(handle_, ControlProperty, this);
    if (TForm* form = Form(); form && form->Font())
        ::SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form->Font()), FALSE);
}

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
    HWND created =
        ::CreateWindowExW(exStyle, className, L"", style, bounds_.left, bounds_.top, Width(),
                          Height(), parent, nullptr, Application.Instance(), this);
    if (!created)
        RaiseLastError();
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
        self->handle_ = hwnd;
    }
    else {
        self = reinterpret_cast<TControl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self)
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::RemovePropW(hwnd, ControlProperty);
        self->handle_ = nullptr;
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    TMessage message{msg, wParam, lParam, 0};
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

bool TControl::Notify(const NMHDR&, LRESULT&)
{
    return false;
}

bool TControl::Command(WORD, LRESULT&)
{
    return false;
}

bool TControl::DialogKey(WORD, TShiftState)
{
    return false;
}

POINT TControl::MenuPoint() const
{
    POINT at{0, 0};
    ::ClientToScreen(handle_, &at);
    return at;
}

void TControl::SetStyle(DWORD style, bool on)
{
    const LONG_PTR old = ::GetWindowLongPtrW(handle_, GWL_STYLE);
    const LONG_PTR now =
        on ? (old | static_cast<LONG_PTR>(style)) : (old & ~static_cast<LONG_PTR>(style));
    if (now != old)
        ::SetWindowLongPtrW(handle_, GWL_STYLE, now);
}

void TControl::SetAlign(TAlign align)
{
    align_ = align;
    if (parent_)
        parent_->Realign();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    ApplyBounds(RECT{left, top, left + width, top + height});
    if (parent_ && align_ != alNone)
        parent_->Realign();
}

void TControl::ApplyBounds(const RECT& bounds)
{
    const bool moved = !SameRect(bounds, bounds_) || movePending_;
    bounds_ = bounds;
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
    Resized();
    if (auto* container = dynamic_cast<TWinControl*>(this))
        container->Realign();
}

// TWinControl

TWinControl::TWinControl(TWinControl* parent) : TControl(parent) {}

TWinControl::~TWinControl()
{
    for (TControl* child : controls_)
        child->parent_ = nullptr;
}

std::vector<TControl*> TWinControl::TabOrder() const
{
    std::vector<TControl*> stops;
    const auto collect = [&](const auto& self, const TWinControl& container) -> void {
        for (TControl* control : container.controls_) {
            if (control->TabStop())
                stops.push_back(control);
            if (auto* inner = dynamic_cast<const TWinControl*>(control); inner && inner->Showing())
                self(self, *inner);
        }
    };
    collect(collect, *this);
    return stops;
}

RECT TWinControl::AlignRect() const
{
    RECT r{};
    if (handle_)
        ::GetClientRect(handle_, &r);
    return r;
}

TWinControl* TWinControl::ShowNextPage(bool)
{
    return nullptr;
}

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
    std::vector<TAlignItem> items;
    items.reserve(controls_.size());
    for (const TControl* child : controls_)
        items.push_back({child->align_, child->visible_, child->bounds_});
    AlignItems(AlignRect(), items);
    // A child may change the list while it moves (it never does today); index safely.
    for (size_t i = 0; i < items.size() && i < controls_.size(); ++i)
        controls_[i]->ApplyBounds(items[i].Bounds);
}

void TWinControl::ChangeScale(UINT to, UINT from)
{
    TControl::ChangeScale(to, from);
    ScaleChildren(to, from);
}

void TWinControl::ScaleChildren(UINT to, UINT from)
{
    for (TControl* child : controls_)
        child->ChangeScale(to, from);
}

TControl* TWinControl::Sender(HWND handle) const noexcept
{
    // A control notifies its container: the container's own list answers without asking
    // the system for the window's property, which a tree deleting thousands of items,
    // each with a notification, would do as often.
    for (TControl* child : controls_) {
        if (child->handle_ == handle)
            return child;
    }
    return FromHandle(handle);
}

void TWinControl::HandleMessage(TMessage& message)
{
    switch (message.Msg) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(message.LParam);
        if (TControl* sender = Sender(header->hwndFrom);
            sender && sender != this && sender->Notify(*header, message.Result))
            return;
        break;
    }
    case WM_COMMAND:
        if (message.LParam) {
            if (TControl* sender = Sender(reinterpret_cast<HWND>(message.LParam));
                sender && sender != this && sender->Command(HIWORD(message.WParam), message.Result))
                return;
        }
        break;
    case WM_CONTEXTMENU:
        // A control passes the request up to its containers; the one that has a handler
        // answers. The keyboard's request was answered when its key went down (TForm), so
        // the one that the system makes of the same key is dropped.
        if (TControl* sender = FromHandle(reinterpret_cast<HWND>(message.WParam));
            sender && sender->OnContextMenu) {
            const POINT at{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
            if (at.x != -1 || at.y != -1)
                sender->OnContextMenu(*sender, at);
            message.Result = 0;
            return;
        }
        break;
    case WM_NEXTDLGCTL:
        // A multi-line edit asks its container to move on when Tab is pressed in it.
        if (TForm* form = Form(); form && !message.LParam) {
            form->SelectNext(message.WParam == 0);
            message.Result = 0;
            return;
        }
        break;
    case WM_SETCURSOR:
        // Child windows ask their parent first; a busy screen answers for all of them.
        if (HCURSOR busy = Screen.CursorHandle()) {
            ::SetCursor(busy);
            message.Result = TRUE;
            return;
        }
        break;
    default:
        break;
    }
    DefaultHandler(message);
}
