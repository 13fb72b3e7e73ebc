// The application object, the screen cursor and forms.
#include "toolkit/Forms.h"

#include "common/SysError.h"

#include <objbase.h>

#include <algorithm>

TApplication Application;
TScreen Screen;

namespace {

std::wstring ModuleBaseName()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

} // namespace

TApplication::TApplication() : title_(ModuleBaseName()) {}

TApplication::~TApplication()
{
    while (!forms_.empty())
        forms_.pop_back();
    if (comInitialized_)
        ::CoUninitialize();
}

void TApplication::Initialize()
{
    if (!comInitialized_) {
        // The shell tree talks to the shell's COM objects from this thread.
        const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comInitialized_ = SUCCEEDED(hr);
    }
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES |
                                      ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES |
                                      ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
}

HINSTANCE TApplication::Instance() const noexcept
{
    return ::GetModuleHandleW(nullptr);
}

void TApplication::AddForm(std::unique_ptr<TForm> form)
{
    if (!mainForm_)
        mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

void TApplication::Run()
{
    terminated_ = false;
    if (mainForm_)
        mainForm_->Show();
    // A quit that a handler's ProcessMessages takes sets terminated_: the loop ends when
    // that handler has returned here, and only then does the window go.
    while (!terminated_) {
        MSG msg;
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            terminated_ = true;
            break;
        }
        Dispatch(msg);
    }
    if (mainForm_)
        mainForm_->Hide();
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        Dispatch(msg);
    }
}

void TApplication::Dispatch(MSG& msg) noexcept
{
    if (FormKey(msg))
        return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

bool TApplication::FormKey(const MSG& msg) noexcept
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return false;
    auto* form = dynamic_cast<TForm*>(TControl::FromHandle(::GetAncestor(msg.hwnd, GA_ROOT)));
    if (!form)
        return false;
    try {
        return form->KeyDown(msg);
    }
    catch (...) {
        HandleException(std::current_exception());
        return true;
    }
}

void TApplication::Terminate()
{
    ::PostQuitMessage(0);
}

void TApplication::HandleException(std::exception_ptr e) noexcept
{
    try {
        if (OnException)
            OnException(e);
        else
            ShowException(e);
    }
    catch (...) {
        // The handler of last resort has nobody to report to.
    }
}

void TApplication::ShowException(std::exception_ptr e)
{
    const std::wstring text = ExceptionText(e);
    ::MessageBoxW(::GetActiveWindow(), text.c_str(), title_.c_str(), MB_ICONSTOP | MB_OK);
}

std::wstring TApplication::ExceptionMessage(std::exception_ptr e)
{
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    }
    catch (const Exception& x) {
        return x.Message();
    }
    catch (const std::exception& x) {
        return FromUtf8(x.what());
    }
    catch (...) {
        return L"Exception de type inconnu";
    }
}

std::wstring TApplication::ExceptionText(std::exception_ptr e)
{
    std::wstring text = ExceptionMessage(e);
    if (!text.empty() && text.back() != L'.')
        text += L'.';
    return text;
}

HCURSOR TScreen::CursorHandle() const noexcept
{
    switch (cursor_) {
    case crHourGlass:
        return ::LoadCursorW(nullptr, IDC_WAIT);
    default:
        return nullptr;
    }
}

void TScreen::SetCursor(TCursor cursor)
{
    cursor_ = cursor;
    if (HCURSOR handle = CursorHandle()) {
        ::SetCursor(handle);
        return;
    }
    // Back to the default: let the window under the mouse choose its cursor again.
    POINT at;
    if (!::GetCursorPos(&at))
        return;
    HWND window = ::WindowFromPoint(at);
    if (!window || ::GetWindowThreadProcessId(window, nullptr) != ::GetCurrentThreadId())
        return;
    const LRESULT hit = ::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    ::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                   MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

// TForm

TForm::TForm() : TForm(nullptr) {}

TForm::TForm(const TForm* owner) : TWinControl(nullptr)
{
    visible_ = false; // shown by Show (Application.Run for the main form)
    DisableAlign();   // until FinishCreate
    CreateOwnWindow(L"TestFileACL.Form", FrameStyle(), FrameExStyle(),
                    owner ? owner->Handle() : nullptr, nullptr, nullptr);
    dpi_ = WindowDpi(handle_);
    font_ = MakeFont();
    SetClientSize(320, 240);
}

TForm::~TForm()
{
    // Controls die before the window they sit on, the latest created first.
    activeControl_ = nullptr;
    while (!components_.empty())
        components_.pop_back();
    Detach();
}

DWORD TForm::FrameStyle() const noexcept
{
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (borderStyle_ == bsSizeable)
        style |= WS_THICKFRAME;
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
    return WindowText();
}

void TForm::SetCaption(const std::wstring& caption)
{
    ::SetWindowTextW(handle_, caption.c_str());
}

void TForm::SetClientSize(int width, int height)
{
    clientSize_ = {width, height};
    RECT r{0, 0, width, height};
    AdjustWindowRectForDpi(r, FrameStyle(), FrameExStyle(), dpi_);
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
    const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    ::SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetColor(TColor color)
{
    background_.SetColor(color);
    ::InvalidateRect(handle_, nullptr, TRUE);
}

namespace {

BOOL CALLBACK SetChildFont(HWND child, LPARAM font)
{
    ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

} // namespace

unique_hfont TForm::MakeFont() const
{
    return unique_hfont(::CreateFontW(ScaleForDpi(fontHeight_, dpi_), 0, 0, 0, FW_NORMAL, FALSE,
                                      FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_DONTCARE, fontName_.c_str()));
}

void TForm::ApplyFont(unique_hfont font)
{
    ::EnumChildWindows(handle_, &SetChildFont, reinterpret_cast<LPARAM>(font.get()));
    font_ = std::move(font); // the old font outlives its last user
}

void TForm::SetFont(const std::wstring& name, int height)
{
    std::wstring oldName = std::exchange(fontName_, name);
    const int oldHeight = std::exchange(fontHeight_, height);
    unique_hfont font = MakeFont();
    if (!font) {
        fontName_ = std::move(oldName);
        fontHeight_ = oldHeight;
        RaiseLastError();
    }
    ApplyFont(std::move(font));
    Realign();
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void TForm::SetIcon(int resourceId)
{
    iconId_ = resourceId;
    LoadIcons();
}

void TForm::LoadIcons()
{
    HINSTANCE instance = Application.Instance();
    const auto load = [&](int size) {
        return unique_hicon(static_cast<HICON>(::LoadImageW(
            instance, MAKEINTRESOURCEW(iconId_), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    };
    unique_hicon bigIcon = load(SystemMetricForDpi(SM_CXICON, dpi_));
    unique_hicon smallIcon = load(SystemMetricForDpi(SM_CXSMICON, dpi_));
    if (!bigIcon && !smallIcon)
        RaiseLastError();
    ::SendMessageW(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
    ::SendMessageW(handle_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
    bigIcon_ = std::move(bigIcon);
    smallIcon_ = std::move(smallIcon);
}

void TForm::Show()
{
    if (position_ == poScreenCenter && !::IsWindowVisible(handle_))
        Center();
    visible_ = true;
    ::ShowWindow(handle_, SW_SHOW);
    FocusActiveControl();
    ::UpdateWindow(handle_);
}

TControl* TForm::ActiveControl() const
{
    if (TControl* focused = TControl::FindControl(::GetFocus());
        focused && focused != this && focused->Form() == this)
        return focused;
    if (activeControl_ && activeControl_->CanFocus())
        return activeControl_;
    const std::vector<TControl*> stops = TabOrder();
    return stops.empty() ? nullptr : stops.front();
}

void TForm::SetActiveControl(TControl* control)
{
    activeControl_ = control;
    if (control && ::GetActiveWindow() == handle_ && control->CanFocus())
        ::SetFocus(control->Handle());
}

void TForm::FocusActiveControl()
{
    if (TControl* control = ActiveControl())
        ::SetFocus(control->Handle());
}

void TForm::SelectNext(bool forward)
{
    const std::vector<TControl*> stops = TabOrder();
    if (stops.empty())
        return;
    // From the control that has the focus, or the one that had it last.
    TControl* from = TControl::FindControl(::GetFocus());
    if (!from || from->Form() != this)
        from = activeControl_;
    auto at = std::find(stops.begin(), stops.end(), from);
    size_t next = 0;
    if (at == stops.end())
        next = forward ? 0 : stops.size() - 1;
    else if (forward)
        next = (static_cast<size_t>(at - stops.begin()) + 1) % stops.size();
    else
        next = (static_cast<size_t>(at - stops.begin()) + stops.size() - 1) % stops.size();
    stops[next]->SetFocus();
}

bool TForm::SwitchPage(bool forward)
{
    // The pages around the focus, or else the form's first container with pages.
    TControl* focused = TControl::FindControl(::GetFocus());
    TWinControl* page = nullptr;
    for (TControl* c = focused; c && !page; c = c->Parent())
        if (auto* container = dynamic_cast<TWinControl*>(c); container && container != this)
            page = container->ShowNextPage(forward);
    if (!page) {
        const auto find = [forward](const auto& self,
                                    const TWinControl& container) -> TWinControl* {
            for (TControl* control : container.Controls())
                if (auto* inner = dynamic_cast<TWinControl*>(control)) {
                    if (TWinControl* shown = inner->ShowNextPage(forward))
                        return shown;
                    if (TWinControl* shown = self(self, *inner))
                        return shown;
                }
            return nullptr;
        };
        page = find(find, *this);
    }
    if (!page)
        return false;
    // A focus on the page that went away moves to the new page's first tab stop.
    if (!focused || !focused->CanFocus()) {
        const std::vector<TControl*> stops = page->TabOrder();
        if (!stops.empty())
            stops.front()->SetFocus();
        else
            SelectNext(true);
    }
    return true;
}

bool TForm::KeyDown(const MSG& msg)
{
    const auto key = static_cast<WORD>(msg.wParam);
    const TShiftState shift{::GetKeyState(VK_SHIFT) < 0, ::GetKeyState(VK_CONTROL) < 0,
                            ::GetKeyState(VK_MENU) < 0};
    if (KeyPreview && OnKeyDown) {
        WORD used = key;
        OnKeyDown(*this, used, shift);
        if (used == 0)
            return true;
    }
    TControl* focused = TControl::FindControl(msg.hwnd);
    if (focused && focused != this && focused->OnKeyDown) {
        WORD used = key;
        focused->OnKeyDown(*focused, used, shift);
        if (used == 0)
            return true;
    }
    // The keyboard's menu, on the key going down: the system would make it of the menu
    // key only when the key comes up.
    if (focused && focused != this && focused->OnContextMenu &&
        (key == VK_APPS || (key == VK_F10 && shift.Shift && !shift.Ctrl))) {
        focused->OnContextMenu(*focused, POINT{-1, -1});
        return true;
    }
    if (focused && focused != this && focused->DialogKey(key, shift))
        return true;
    if (key != VK_TAB || shift.Alt)
        return false;
    if (shift.Ctrl)
        return SwitchPage(!shift.Shift);
    SelectNext(!shift.Shift);
    return true;
}

void TForm::Hide()
{
    visible_ = false;
    ::ShowWindow(handle_, SW_HIDE);
}

void TForm::Close()
{
    // The main form goes when the message loop ends, after the running handler.
    if (Application.MainForm() == this)
        Application.Terminate();
    else
        Hide();
}

void TForm::ChangeScale(UINT to, UINT from)
{
    const auto scale = [&](int value) { return RescaleForDpi(value, to, from); };
    clientSize_ = {scale(clientSize_.cx), scale(clientSize_.cy)};
    // Before the controls, which show them again at their new size.
    for (const auto& component : components_)
        component->ScaleShown(to, from);
    ScaleChildren(to, from);
}

void TForm::ChangeDpi(UINT dpi, const RECT& suggested)
{
    const UINT from = std::exchange(dpi_, dpi);
    // The controls move once, when everything has its new size and the window its new place.
    DisableAlign();
    try {
        if (dpi != from) {
            if (unique_hfont font = MakeFont())
                ApplyFont(std::move(font));
            if (iconId_)
                LoadIcons();
            // Until FinishCreate the sizes are still those at 96 DPI, which it scales.
            if (!creating_)
                ChangeScale(dpi, from);
        }
        ::SetWindowPos(handle_, nullptr, suggested.left, suggested.top,
                       suggested.right - suggested.left, suggested.bottom - suggested.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    catch (...) {
        EnableAlign();
        throw;
    }
    RECT client{};
    ::GetClientRect(handle_, &client);
    clientSize_ = {client.right, client.bottom};
    EnableAlign();
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void TForm::FinishCreate()
{
    if (std::exchange(creating_, false)) {
        // The constructor gave its sizes for 96 DPI.
        if (dpi_ != DesignDpi) {
            ChangeScale(dpi_, DesignDpi);
            SetClientSize(clientSize_.cx, clientSize_.cy);
        }
        EnableAlign();
    }
    else {
        Realign();
    }
    // Containers before their children, each container's children in creation order.
    const auto finish = [](const auto& self, TWinControl& container) -> void {
        for (TControl* control : container.Controls()) {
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

void TForm::CreateLate(TWinControl& container, const std::function<void()>& make)
{
    if (creating_) {
        make(); // FinishCreate scales, places and finishes them with the rest
        return;
    }
    const size_t first = components_.size();
    const size_t firstChild = container.Controls().size();
    container.DisableAlign();
    try {
        make();
        if (dpi_ != DesignDpi) {
            for (size_t i = first; i < components_.size(); ++i)
                components_[i]->ScaleShown(dpi_, DesignDpi);
            // A control inside another new one is scaled with it.
            const std::vector<TControl*>& children = container.Controls();
            for (size_t i = firstChild; i < children.size(); ++i)
                children[i]->ChangeScale(dpi_, DesignDpi);
        }
    }
    catch (...) {
        container.EnableAlign();
        throw;
    }
    container.EnableAlign();
    for (size_t i = first; i < components_.size(); ++i)
        if (auto* control = dynamic_cast<TControl*>(components_[i].get()))
            control->Loaded();
}

void TForm::HandleMessage(TMessage& message)
{
    switch (message.Msg) {
    case WM_ERASEBKGND: {
        RECT r{};
        ::GetClientRect(handle_, &r);
        HBRUSH brush = background_.Brush();
        ::FillRect(reinterpret_cast<HDC>(message.WParam), &r, brush);
        message.Result = 1;
        return;
    }
    case WM_WINDOWPOSCHANGED: {
        RECT r{};
        ::GetWindowRect(handle_, &r);
        bounds_ = r;
        break; // DefWindowProc turns it into WM_SIZE and WM_MOVE
    }
    case WM_SIZE:
        Realign();
        message.Result = 0;
        return;
    case WM_SHOWWINDOW:
        DefaultHandler(message);
        if (message.WParam && OnShow)
            OnShow(*this);
        return;
    case WM_NCCREATE:
        EnableNonClientScaling(handle_);
        break;
    case WM_DPICHANGED:
        if (const auto* suggested = reinterpret_cast<const RECT*>(message.LParam);
            suggested && HIWORD(message.WParam) != 0) {
            ChangeDpi(HIWORD(message.WParam), *suggested);
            message.Result = 0;
            return;
        }
        break;
    case WM_CLOSE:
        Close();
        message.Result = 0;
        return;
    case WM_ACTIVATE:
        // The focus leaves with the form and comes back to the control that had it.
        if (LOWORD(message.WParam) == WA_INACTIVE) {
            if (TControl* focused = TControl::FindControl(::GetFocus());
                focused && focused != this && focused->Form() == this)
                activeControl_ = focused;
        }
        else if (!::IsIconic(handle_) && ActiveControl()) {
            FocusActiveControl();
            message.Result = 0;
            return;
        }
        break;
    default:
        break;
    }
    TWinControl::HandleMessage(message);
}
