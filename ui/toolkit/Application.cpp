// The application object and the screen cursor.
#include "ui/toolkit/Toolkit.h"

#include <objbase.h>

TApplication Application;
TScreen Screen;

namespace {

std::wstring Widen(const char* text)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return {};
    std::wstring result(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
    result.resize(static_cast<size_t>(length - 1));
    return result;
}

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

COLORREF ColorToRGB(TColor color) noexcept
{
    if (color & clSystemColor)
        return ::GetSysColor(static_cast<int>(color & 0xFF));
    return color;
}

void TBackground::SetColor(TColor color)
{
    color_ = color;
    brush_.reset(color & clSystemColor ? nullptr : ::CreateSolidBrush(color));
}

HBRUSH TBackground::Brush() const noexcept
{
    return brush_ ? brush_.get() : ::GetSysColorBrush(static_cast<int>(color_ & 0xFF));
}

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
    if (mainForm_)
        mainForm_->Show();
    while (!terminated_) {
        MSG msg;
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            terminated_ = true;
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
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
    catch (const std::exception& x) {
        return Widen(x.what());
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
