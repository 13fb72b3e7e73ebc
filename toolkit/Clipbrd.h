#pragma once
// The system clipboard, for text.
#include <string>

// Replaces what the clipboard holds by text (Unicode text). Raises EFileAccess with the
// system's text when the clipboard cannot be had.
void SetClipboardText(const std::wstring& text);
// The Unicode text that the clipboard holds; empty when it holds none.
std::wstring ClipboardText();
