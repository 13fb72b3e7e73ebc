// The system clipboard, for text.
#include "toolkit/Clipbrd.h"

#include <windows.h>

#include "common/SysError.h"
#include "toolkit/Handles.h"

#include <cstring>
#include <cwchar>

namespace {

// The clipboard open for this thread, and for owner when one is given, while it lives.
class OpenClipboardScope {
  public:
    explicit OpenClipboardScope(HWND owner = nullptr)
    {
        // Another program (a clipboard viewer) may hold it for a moment.
        for (int attempt = 0; !::OpenClipboard(owner); ++attempt) {
            if (attempt == 9)
                RaiseLastError();
            ::Sleep(10);
        }
    }
    ~OpenClipboardScope() { ::CloseClipboard(); }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
};

} // namespace

void SetClipboardText(HWND owner, const std::wstring& text)
{
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    unique_hglobal block(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!block)
        RaiseLastError();
    void* data = ::GlobalLock(block.get());
    if (!data)
        RaiseLastError();
    std::memcpy(data, text.c_str(), bytes);
    ::GlobalUnlock(block.get());

    OpenClipboardScope open(owner);
    CheckWin32(::EmptyClipboard());
    if (!::SetClipboardData(CF_UNICODETEXT, block.get()))
        RaiseLastError();
    block.release(); // the clipboard owns it now
}

std::wstring ClipboardText()
{
    OpenClipboardScope open;
    HANDLE block = ::GetClipboardData(CF_UNICODETEXT);
    if (!block)
        return {};
    const auto* data = static_cast<const wchar_t*>(::GlobalLock(block));
    if (!data)
        return {};
    // The block may be larger than its text.
    const size_t capacity = ::GlobalSize(block) / sizeof(wchar_t);
    std::wstring text(data, wcsnlen(data, capacity));
    ::GlobalUnlock(block);
    return text;
}
