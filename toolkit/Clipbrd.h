#pragma once
// The system clipboard, for text.
#include <windows.h>

#include <string>

// Replaces what the clipboard holds by text (Unicode text); owner, the window that copies,
// becomes the clipboard's owner (emptying a clipboard opened without a window leaves it with
// no owner, and Windows then refuses the data). Raises EFileAccess with the system's text
// when the clipboard cannot be had.
void SetClipboardText(HWND owner, const std::wstring& text);
// The Unicode text that the clipboard holds; empty when it holds none.
std::wstring ClipboardText();
