#pragma once
// Shared by the window tests: the exceptions that reach the application, a wait that
// dispatches messages, rectangles placed and printed so that a failed comparison shows both,
// a tree's captions, a splitter dragged and a memo double-clicked with the messages of the
// mouse, and keys as the keyboard sends them.
#include <windows.h>

#include "testsupport/WaitFor.h"
#include "toolkit/ComCtrls.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

// For a fixture: the exceptions that reach the application between CatchErrors and
// ReleaseErrors are kept in errors, as their texts, in place of the default error box.
class CatchesErrors {
  protected:
    void CatchErrors()
    {
        errors.clear();
        Application.OnException = [this](std::exception_ptr e) {
            errors.push_back(TApplication::ExceptionText(e));
        };
    }
    static void ReleaseErrors() { Application.OnException = nullptr; }

    std::vector<std::wstring> errors;
};

// Dispatches messages until condition holds; false when it does not within the bound.
inline bool PumpUntil(const std::function<bool()>& condition,
                      DWORD boundMs = testsupport::WaitBoundMs)
{
    return testsupport::WaitFor(condition, boundMs, [] {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Application.ProcessMessages();
    });
}

// A window's rectangle in the client coordinates of reference.
inline RECT RectIn(HWND window, HWND reference)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    ::MapWindowPoints(nullptr, reference, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline RECT RectIn(const TControl& control, HWND reference)
{
    return RectIn(control.Handle(), reference);
}

// The captions of node's children, in order.
inline std::vector<std::wstring> ChildNames(TTreeNode node)
{
    std::vector<std::wstring> names;
    for (TTreeNode child = node.FirstChild(); child; child = child.NextSibling())
        names.push_back(child.Text());
    return names;
}

inline std::string Describe(const RECT& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", static_cast<long>(r.left),
                  static_cast<long>(r.top), static_cast<long>(r.right),
                  static_cast<long>(r.bottom));
    return text;
}

// Drags a splitter with the messages that the mouse would send: the button goes down at
// construction and up at destruction; SplitterDrag(splitter).MoveBy(dx, 0) is one drag.
class SplitterDrag {
  public:
    explicit SplitterDrag(TSplitter& splitter) : splitter_(splitter)
    {
        RECT r{};
        ::GetWindowRect(splitter_.Handle(), &r);
        start_ = at_ = {r.left + 1, r.top + 1};
        Send(WM_LBUTTONDOWN, start_);
    }
    ~SplitterDrag() { Send(WM_LBUTTONUP, at_); }
    SplitterDrag(const SplitterDrag&) = delete;
    SplitterDrag& operator=(const SplitterDrag&) = delete;

    // Moves the mouse to dx, dy from where the drag began.
    void MoveBy(int dx, int dy)
    {
        at_ = {start_.x + dx, start_.y + dy};
        Send(WM_MOUSEMOVE, at_);
    }

  private:
    void Send(UINT msg, POINT screen)
    {
        ::ScreenToClient(splitter_.Handle(), &screen);
        ::SendMessageW(splitter_.Handle(), msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                       MAKELPARAM(screen.x, screen.y));
    }

    TSplitter& splitter_;
    POINT start_{};
    POINT at_{};
};

// Keys as the keyboard delivers them: posted to the window with the focus and dispatched
// by Application.ProcessMessages, the modifiers held in the thread's keyboard state. A
// system key (F10, keys with Alt) comes as WM_SYSKEYDOWN and WM_SYSKEYUP.
inline void PostKey(WORD key, bool ctrl, bool shift, bool system)
{
    BYTE state[256] = {};
    ::GetKeyboardState(state);
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    state[VK_SHIFT] = shift ? 0x80 : 0;
    ::SetKeyboardState(state);
    HWND target = ::GetFocus();
    const UINT scan = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    ::PostMessageW(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key,
                   static_cast<LPARAM>(1 | (scan << 16)));
    ::PostMessageW(target, system ? WM_SYSKEYUP : WM_KEYUP, key,
                   static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000u));
    Application.ProcessMessages();
    state[VK_CONTROL] = 0;
    state[VK_SHIFT] = 0;
    ::SetKeyboardState(state);
}

inline void Press(WORD key, bool ctrl = false, bool shift = false)
{
    PostKey(key, ctrl, shift, false);
}

inline void PressSystemKey(WORD key, bool shift = false)
{
    PostKey(key, false, shift, true);
}

// A double click of the left button at a point of a window's client area, as the mouse
// delivers it: down, up, double click and up, posted and then dispatched.
inline void DoubleClick(HWND window, POINT client)
{
    const LPARAM at = MAKELPARAM(client.x, client.y);
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(window, WM_LBUTTONUP, 0, at);
    ::PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::PostMessageW(window, WM_LBUTTONUP, 0, at);
    Application.ProcessMessages();
}

// A point of a memo's client area on a character of a line: just inside its cell.
inline POINT PointOnLine(const TMemo& memo, int line, int column)
{
    const LRESULT start = ::SendMessageW(memo.Handle(), EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    const LRESULT place =
        ::SendMessageW(memo.Handle(), EM_POSFROMCHAR, static_cast<WPARAM>(start + column), 0);
    return {static_cast<short>(LOWORD(place)) + 2, static_cast<short>(HIWORD(place)) + 2};
}

// Whether a menu of the system showed while action ran; a menu that shows is closed at
// once, and one that never shows is waited for at most MenuWaitTicks timer ticks.
namespace menu_watch {
inline bool seen = false;
inline int ticks = 0;
inline constexpr int MenuWaitTicks = 100; // of 50 ms
inline void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
{
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (menu && ::IsWindowVisible(menu))
        seen = true;
    if (seen || ++ticks >= MenuWaitTicks)
        ::EndMenu();
}
} // namespace menu_watch

inline bool MenuShowsDuring(const std::function<void()>& action)
{
    menu_watch::seen = false;
    menu_watch::ticks = 0;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &menu_watch::Tick);
    action();
    ::KillTimer(nullptr, timer);
    return menu_watch::seen;
}

// A right click on node as the tree reports it to its container: NM_RCLICK, whose place
// is read from the position of the last message. False when the node is not on screen.
inline bool RightClick(TTreeView& tree, TTreeNode node)
{
    RECT item{};
    if (!TreeView_GetItemRect(tree.Handle(), node.ItemId(), &item, TRUE))
        return false;
    POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ::ClientToScreen(tree.Handle(), &at);
    NMHDR click{tree.Handle(), 0, static_cast<UINT>(NM_RCLICK)};
    // A filter of (0, 0) would take any message, such as the icon thread's, so the marker
    // has a number of its own.
    HWND container = tree.Parent()->Handle();
    MSG msg{};
    ::SetCursorPos(at.x, at.y);
    ::PostMessageW(container, WM_APP, 0, 0);
    ::GetMessageW(&msg, container, WM_APP, WM_APP);
    ::SendMessageW(container, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    return true;
}
