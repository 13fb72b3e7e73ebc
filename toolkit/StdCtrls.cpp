// Panels, splitters, buttons and memos.
#include "toolkit/StdCtrls.h"

#include "common/SysError.h"
#include "toolkit/Forms.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

// TPanel

TPanel::TPanel(TWinControl& parent) : TWinControl(&parent)
{
    CreateOwnWindow(L"TestFileACL.Panel", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
}

std::wstring TPanel::Caption() const
{
    return WindowText();
}

void TPanel::SetCaption(const std::wstring& caption)
{
    ::SetWindowTextW(handle_, caption.c_str());
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void TPanel::SetColor(TColor color)
{
    background_.SetColor(color);
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void TPanel::SetBevelOuter(TBevelCut bevel)
{
    bevelOuter_ = bevel;
    Realign();
    ::InvalidateRect(handle_, nullptr, TRUE);
}

RECT TPanel::AlignRect() const
{
    RECT r = TWinControl::AlignRect();
    if (bevelOuter_ != bvNone)
        ::InflateRect(&r, -1, -1); // children sit inside the one-pixel bevel
    return r;
}

void TPanel::Paint(HDC dc)
{
    RECT r{};
    ::GetClientRect(handle_, &r);
    HBRUSH brush = background_.Brush();
    ::FillRect(dc, &r, brush);
    if (bevelOuter_ != bvNone) {
        ::DrawEdge(dc, &r, bevelOuter_ == bvLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        ::InflateRect(&r, -1, -1);
    }
    const std::wstring caption = Caption();
    if (caption.empty())
        return;
    TForm* form = Form();
    HGDIOBJ oldFont = form ? ::SelectObject(dc, form->Font()) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

void TPanel::HandleMessage(TMessage& message)
{
    switch (message.Msg) {
    case WM_ERASEBKGND:
        message.Result = 1; // WM_PAINT fills everything
        return;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(handle_, &ps);
        Paint(dc);
        ::EndPaint(handle_, &ps);
        message.Result = 0;
        return;
    }
    case WM_SIZE:
        ::InvalidateRect(handle_, nullptr, TRUE); // the caption is centred
        break;
    default:
        break;
    }
    TWinControl::HandleMessage(message);
}

// TSplitter

TSplitter::TSplitter(TWinControl& parent) : TControl(&parent)
{
    SetBounds(0, 0, 3, 100);
    CreateOwnWindow(L"TestFileACL.Splitter", 0, 0, nullptr, ::GetSysColorBrush(COLOR_BTNFACE));
    SetAlign(alLeft);
}

TControl* TSplitter::ResizedControl() const
{
    TWinControl* container = Parent();
    if (!container)
        return nullptr;
    // A point just outside the splitter, on the side of the control it resizes.
    const RECT b = BoundsRect();
    POINT p{b.left, b.top};
    switch (Align()) {
    case alLeft:
        p.x = b.left - 1;
        break;
    case alTop:
        p.y = b.top - 1;
        break;
    case alRight:
        p.x = b.right;
        break;
    case alBottom:
        p.y = b.bottom;
        break;
    default:
        return nullptr;
    }
    for (TControl* control : container->Controls()) {
        if (control == this || !control->Visible())
            continue;
        const RECT r = control->BoundsRect();
        if (::PtInRect(&r, p))
            return control;
    }
    return nullptr;
}

void TSplitter::ChangeScale(UINT to, UINT from)
{
    TControl::ChangeScale(to, from);
    minSize_ = RescaleForDpi(minSize_, to, from);
}

void TSplitter::BeginDrag(POINT at)
{
    dragged_ = ResizedControl();
    if (!dragged_)
        return;
    const bool horizontal = Align() == alLeft || Align() == alRight;
    const RECT area = Parent()->AlignRect();
    // The control may grow until the others across the same axis leave MinSize.
    maxSize_ = (horizontal ? area.right - area.left : area.bottom - area.top) - minSize_;
    for (TControl* control : Parent()->Controls()) {
        if (!control->Visible())
            continue;
        if (horizontal && (control->Align() == alLeft || control->Align() == alRight))
            maxSize_ -= control->Width();
        if (!horizontal && (control->Align() == alTop || control->Align() == alBottom))
            maxSize_ -= control->Height();
    }
    startSize_ = horizontal ? dragged_->Width() : dragged_->Height();
    maxSize_ += startSize_;
    dragStart_ = at;
    ::SetCapture(handle_);
}

void TSplitter::DragTo(POINT at)
{
    int delta = 0;
    switch (Align()) {
    case alLeft:
        delta = at.x - dragStart_.x;
        break;
    case alRight:
        delta = dragStart_.x - at.x;
        break;
    case alTop:
        delta = at.y - dragStart_.y;
        break;
    case alBottom:
        delta = dragStart_.y - at.y;
        break;
    default:
        return;
    }
    int size = std::max(startSize_ + delta, minSize_);
    size = std::min(size, std::max(maxSize_, minSize_));
    if (Align() == alLeft || Align() == alRight)
        dragged_->SetWidth(size);
    else
        dragged_->SetHeight(size);
}

void TSplitter::HandleMessage(TMessage& message)
{
    switch (message.Msg) {
    case WM_SETCURSOR:
        if (!Screen.CursorHandle() && LOWORD(message.LParam) == HTCLIENT) {
            const bool horizontal = Align() == alLeft || Align() == alRight;
            ::SetCursor(::LoadCursorW(nullptr, horizontal ? IDC_SIZEWE : IDC_SIZENS));
            message.Result = TRUE;
            return;
        }
        break;
    case WM_LBUTTONDOWN: {
        POINT at{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
        ::ClientToScreen(handle_, &at);
        BeginDrag(at);
        message.Result = 0;
        return;
    }
    case WM_MOUSEMOVE:
        if (dragged_ && ::GetCapture() == handle_) {
            POINT at{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
            ::ClientToScreen(handle_, &at);
            DragTo(at);
            message.Result = 0;
            return;
        }
        break;
    case WM_LBUTTONUP:
        if (dragged_) {
            dragged_ = nullptr;
            ::ReleaseCapture();
        }
        message.Result = 0;
        return;
    case WM_CAPTURECHANGED:
        dragged_ = nullptr;
        break;
    default:
        break;
    }
    DefaultHandler(message);
}

// TButton

namespace {

// A button as its tip's one tool, with its hint as the text.
TOOLINFOW ButtonTool(HWND button, std::wstring& hint, UINT flags)
{
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | flags;
    tool.hwnd = button;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    tool.lpszText = hint.data();
    return tool;
}

} // namespace

TButton::TButton(TWinControl& parent) : TControl(&parent)
{
    SetBounds(0, 0, 75, 25);
    CreateControlWindow(WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, 0);
}

TButton::~TButton()
{
    if (handle_ && ::IsWindow(handle_))
        ::RemoveWindowSubclass(handle_, &TButton::HoverProc, 0);
}

void TButton::SetHint(std::wstring hint)
{
    hint_ = std::move(hint);
    if (!tip_)
        return;
    TOOLINFOW tool = ButtonTool(handle_, hint_, 0);
    ::SendMessageW(tip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TButton::SetShowHint(bool show)
{
    if (show == showHint_)
        return;
    showHint_ = show;
    if (tip_)
        ::SendMessageW(tip_.get(), TTM_ACTIVATE, show, 0);
    else if (show)
        ::SetWindowSubclass(handle_, &TButton::HoverProc, 0, reinterpret_cast<DWORD_PTR>(this));
    else
        ::RemoveWindowSubclass(handle_, &TButton::HoverProc, 0);
}

// Waits for the mouse's first move over the button: a tip made with every window would
// cost the program's start for a tip that is seldom seen.
LRESULT CALLBACK TButton::HoverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR self) noexcept
{
    if (msg == WM_MOUSEMOVE) {
        ::RemoveWindowSubclass(hwnd, &TButton::HoverProc, 0);
        const MSG move{hwnd, msg, wParam, lParam, static_cast<DWORD>(::GetMessageTime()), {}};
        try {
            reinterpret_cast<TButton*>(self)->MakeTip(move);
        }
        catch (...) {
            Application.HandleException(std::current_exception());
        }
    }
    return ::DefSubclassProc(hwnd, msg, wParam, lParam);
}

void TButton::MakeTip(const MSG& firstMove)
{
    tip_ = MakeTipWindow(handle_);
    // The tip watches the button's mouse by itself from now on.
    TOOLINFOW tool = ButtonTool(handle_, hint_, TTF_SUBCLASS);
    ::SendMessageW(tip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // This move came before the tip watched: it starts the tip's wait all the same.
    MSG move = firstMove;
    ::SendMessageW(tip_.get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
}

std::wstring TButton::Caption() const
{
    return WindowText();
}

void TButton::SetCaption(const std::wstring& caption)
{
    ::SetWindowTextW(handle_, caption.c_str());
}

bool TButton::DialogKey(WORD key, TShiftState shift)
{
    // Space clicks a focused button by itself; Enter does so only in dialogs.
    if (key != VK_RETURN || shift.Ctrl || shift.Alt)
        return false;
    ::SendMessageW(handle_, BM_CLICK, 0, 0);
    return true;
}

void TButton::Click()
{
    if (OnClick)
        OnClick(*this);
}

bool TButton::Command(WORD code, LRESULT& result)
{
    if (code != BN_CLICKED)
        return false;
    result = 0;
    Click();
    return true;
}

// TMemo

TMemo::TMemo(TWinControl& parent, TScrollStyle scrollBars) : TControl(&parent)
{
    SetBounds(0, 0, 185, 89);
    CreateControlWindow(WC_EDITW,
                        ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN |
                            WS_TABSTOP | (scrollBars == ssVertical ? WS_VSCROLL : 0),
                        WS_EX_CLIENTEDGE);
    LiftLimit();
    if (!::SetWindowSubclass(handle_, &TMemo::EditProc, 0, reinterpret_cast<DWORD_PTR>(this)))
        throw Exception(L"Impossible de pr\u00e9parer le m\u00e9mo");
}

TMemo::~TMemo()
{
    // Nothing that the edit receives while it dies reaches this object.
    if (handle_ && ::IsWindow(handle_))
        ::RemoveWindowSubclass(handle_, &TMemo::EditProc, 0);
}

bool TMemo::SeesWaitingLines(UINT msg) noexcept
{
    switch (msg) {
    // The user's keys, clicks and menu.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_CONTEXTMENU:
    // What the edit's menu and keys do, and what another window reads of the text.
    case WM_COPY:
    case WM_CUT:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case EM_SETSEL:
    case EM_GETSEL:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case EM_GETLINECOUNT:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK TMemo::EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR self) noexcept
{
    if (SeesWaitingLines(msg)) {
        try {
            reinterpret_cast<const TMemo*>(self)->ShowWaitingLines();
        }
        catch (...) {
            Application.HandleException(std::current_exception());
        }
    }
    if (msg == WM_NCDESTROY)
        ::RemoveWindowSubclass(hwnd, &TMemo::EditProc, 0);
    const LRESULT result = ::DefSubclassProc(hwnd, msg, wParam, lParam);
    if (msg == WM_LBUTTONDBLCLK) {
        try {
            reinterpret_cast<TMemo*>(self)->DblClick({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        }
        catch (...) {
            Application.HandleException(std::current_exception());
        }
    }
    return result;
}

void TMemo::DblClick(POINT at)
{
    if (OnDblClick)
        OnDblClick(*this, LineAt(at));
}

void TMemo::LiftLimit() noexcept
{
    // The scan appends without limit: no line may be dropped at the edit's default cap.
    ::SendMessageW(handle_, EM_SETLIMITTEXT, 0, 0);
}

std::wstring TMemo::Text() const
{
    ShowWaitingLines();
    return WindowText();
}

void TMemo::SetText(const std::wstring& text)
{
    // The new text replaces the lines that wait as it replaces those shown.
    waiting_.clear();
    changing_ = true;
    ::SetWindowTextW(handle_, text.c_str());
    changing_ = false;
    LiftLimit();
    end_ = text.empty() || text.back() == L'\n' ? End::Closed : End::Open;
}

void TMemo::SelectAll()
{
    ShowWaitingLines();
    ::SendMessageW(handle_, EM_SETSEL, 0, -1);
}

int TMemo::SelStart() const
{
    ShowWaitingLines();
    DWORD start = 0;
    ::SendMessageW(handle_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    return static_cast<int>(start);
}

int TMemo::SelLength() const
{
    ShowWaitingLines();
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(handle_, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    return static_cast<int>(end - start);
}

int TMemo::LineAt(POINT client) const
{
    ShowWaitingLines();
    const LRESULT found =
        ::SendMessageW(handle_, EM_CHARFROMPOS, 0, MAKELPARAM(client.x, client.y));
    // The answer holds the line in 16 bits; a memo shows fewer lines than that at once, so
    // the line is the one with those low bits at or after the first visible line.
    const auto first = static_cast<int>(::SendMessageW(handle_, EM_GETFIRSTVISIBLELINE, 0, 0));
    return first + static_cast<WORD>(HIWORD(found) - static_cast<WORD>(first));
}

bool TMemo::DialogKey(WORD key, TShiftState shift)
{
    if (key != 'A' || !shift.Ctrl || shift.Alt || shift.Shift)
        return false;
    SelectAll();
    return true;
}

bool TMemo::Command(WORD code, LRESULT& result)
{
    if (code != EN_CHANGE)
        return false;
    // The user typed: where the text ends is found out when the next line comes.
    if (!changing_)
        end_ = End::Unknown;
    result = 0;
    return true;
}

bool TMemo::LineOpen() const
{
    if (end_ == End::Unknown) {
        const std::wstring text = WindowText(); // the edit's own, not the lines that wait
        end_ = text.empty() || text.back() == L'\n' ? End::Closed : End::Open;
    }
    return end_ == End::Open;
}

void TMemo::Append(const std::wstring& text) const
{
    // At the end, without reading or setting the whole text: each line costs the same.
    const int end = ::GetWindowTextLengthW(handle_);
    changing_ = true;
    ::SendMessageW(handle_, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    ::SendMessageW(handle_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    changing_ = false;
}

void TMemo::ShowWaitingLines() const
{
    if (timerSet_) {
        ::KillTimer(handle_, ShowTimerId());
        timerSet_ = false;
    }
    if (waiting_.empty())
        return;
    // Taken out first: the edit's messages sent from here come back through EditProc, which
    // then finds nothing waiting. A long burst leaves no large buffer behind.
    std::wstring lines;
    lines.swap(waiting_);
    // Where the text ends is looked at now: the user may have typed since the lines came.
    if (LineOpen())
        lines.insert(0, L"\r\n");
    const ULONGLONG start = Now();
    Append(lines);
    end_ = End::Closed;
    shownAt_ = Now();
    showPeriod_ = leastPeriod_ == 0 ? 0
                                    : std::clamp(2 * (shownAt_ - start), leastPeriod_,
                                                 std::max(leastPeriod_, MaxShowPeriod));
}

void TMemo::SetShowPeriod(ULONGLONG period)
{
    ShowWaitingLines();
    leastPeriod_ = period;
    showPeriod_ = period;
}

void TMemo::SetShowClock(TClock clock)
{
    ShowWaitingLines();
    clock_ = std::move(clock);
    shownAt_ = 0;
}

void CALLBACK TMemo::ShowTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) noexcept
{
    try {
        if (const auto* memo = dynamic_cast<const TMemo*>(TControl::FromHandle(hwnd)))
            memo->ShowWaitingLines();
    }
    catch (...) {
        Application.HandleException(std::current_exception());
    }
}

void TMemo::AddLine(const std::wstring& line)
{
    waiting_ += line;
    waiting_ += L"\r\n";
    const ULONGLONG since = Now() - shownAt_;
    if (since >= showPeriod_) {
        ShowWaitingLines();
    }
    else if (!timerSet_) {
        ::SetTimer(handle_, ShowTimerId(), static_cast<UINT>(showPeriod_ - since), &ShowTimerProc);
        timerSet_ = true;
    }
}

void TMemoLines::Add(const std::wstring& line)
{
    memo_.AddLine(line);
}

int TMemoLines::Count() const
{
    memo_.ShowWaitingLines();
    const int lines = static_cast<int>(::SendMessageW(memo_.Handle(), EM_GETLINECOUNT, 0, 0));
    // The empty line after a final line break is no line of the text.
    return memo_.LineOpen() ? lines : lines - 1;
}

namespace {

// Characters of line index of an edit control.
int LineLength(HWND edit, int index)
{
    const LRESULT start = ::SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(index), 0);
    if (start < 0)
        return 0;
    return static_cast<int>(::SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
}

} // namespace

std::wstring TMemoLines::operator[](int index) const
{
    memo_.ShowWaitingLines();
    HWND edit = memo_.Handle();
    const int length = LineLength(edit, index);
    // EM_GETLINE reads the buffer size from the buffer's first word.
    std::wstring text(static_cast<size_t>(std::max(length, 1)) + 1, L'\0');
    text[0] = static_cast<wchar_t>(text.size());
    const LRESULT copied = ::SendMessageW(edit, EM_GETLINE, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void TMemoLines::Clear()
{
    memo_.SetText(L"");
}
