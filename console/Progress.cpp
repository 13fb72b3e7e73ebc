#include "console/Progress.h"

#include "console/Output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace {

// The characters of the basic plane whose East Asian width is wide or fullwidth. Ranges
// taken whole where a few unassigned or neutral points sit inside: counting one too many
// cells only shortens the line.
constexpr std::array<std::pair<char32_t, char32_t>, 40> WideRanges{{
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0},
    {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B55}, {0x2E80, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
}};
constexpr std::pair<char32_t, char32_t> FullwidthSigns{0xFFE0, 0xFFE6};

constexpr wchar_t Replacement = 0xFFFD;
constexpr wchar_t Ellipsis = 0x2026;
constexpr wchar_t NoBreakSpace = 0x00A0;

bool IsControl(wchar_t c) noexcept
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Length of the character that starts at text[at]: 2 for a whole pair, else 1.
size_t LengthAt(std::wstring_view text, size_t at) noexcept
{
    return IS_HIGH_SURROGATE(text[at]) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1])
               ? 2
               : 1;
}

char32_t CodeAt(std::wstring_view text, size_t at) noexcept
{
    if (LengthAt(text, at) == 2)
        return 0x10000 + ((static_cast<char32_t>(text[at]) - 0xD800) << 10) +
               (static_cast<char32_t>(text[at + 1]) - 0xDC00);
    return text[at];
}

// The console's own width, through its screen buffer; its writes as every console write goes.
class TConsoleScreen final : public TProgressConsole {
  public:
    explicit TConsoleScreen(HANDLE handle) noexcept : handle_(handle), out_(handle) {}

    int Width() override
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!::GetConsoleScreenBufferInfo(handle_, &info))
            return 0;
        const int window = info.srWindow.Right - info.srWindow.Left + 1;
        return window > 0 ? window : std::max<int>(info.dwSize.X, 0);
    }

    void Write(std::wstring_view text) override { out_.Write(text); }

  private:
    HANDLE handle_;
    TStdHandleOut out_;
};

} // namespace

std::unique_ptr<TProgressConsole> ConsoleOf(HANDLE handle)
{
    // A file or a pipe has no screen buffer: the call fails for it.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !::GetConsoleScreenBufferInfo(handle, &info))
        return nullptr;
    return std::make_unique<TConsoleScreen>(handle);
}

int CellsOf(char32_t c) noexcept
{
    if (c > 0xFFFF)
        return 2;
    for (const auto& [first, last] : WideRanges)
        if (c >= first && c <= last)
            return 2;
    return c >= FullwidthSigns.first && c <= FullwidthSigns.second ? 2 : 1;
}

int CellsOf(std::wstring_view text) noexcept
{
    int cells = 0;
    for (size_t at = 0; at < text.size(); at += LengthAt(text, at))
        cells += CellsOf(CodeAt(text, at));
    return cells;
}

std::wstring Displayable(std::wstring_view text)
{
    std::wstring shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = LengthAt(text, at);
        const wchar_t c = text[at];
        if (length == 2)
            shown.append(text.substr(at, 2));
        else if (IsControl(c) || IS_HIGH_SURROGATE(c) || IS_LOW_SURROGATE(c))
            shown += Replacement;
        else
            shown += c;
        at += length;
    }
    return shown;
}

std::wstring EndInCells(std::wstring_view text, int cells)
{
    std::wstring shown = Displayable(text);
    if (CellsOf(shown) <= cells)
        return shown;
    if (cells < 1)
        return {};
    // The longest end that leaves a cell for the ellipsis; Displayable left no lone surrogate,
    // so a low surrogate always ends a pair.
    const std::wstring_view view = shown;
    size_t start = view.size();
    int used = 0;
    while (start > 0) {
        const size_t before =
            start >= 2 && IS_LOW_SURROGATE(view[start - 1]) ? start - 2 : start - 1;
        const int next = CellsOf(CodeAt(view, before));
        if (used + next > cells - 1)
            break;
        used += next;
        start = before;
    }
    return Ellipsis + std::wstring(view.substr(start));
}

std::wstring StartInCells(std::wstring_view text, int cells)
{
    const std::wstring shown = Displayable(text);
    const std::wstring_view view = shown;
    size_t end = 0;
    int used = 0;
    while (end < view.size()) {
        const int next = CellsOf(CodeAt(view, end));
        if (used + next > cells)
            break;
        used += next;
        end += LengthAt(view, end);
    }
    return std::wstring(view.substr(0, end));
}

std::wstring GroupedCount(unsigned long long count)
{
    const std::wstring digits = std::to_wstring(count);
    std::wstring grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += NoBreakSpace;
        grouped += digits[i];
    }
    return grouped;
}

std::wstring DurationText(std::chrono::steady_clock::duration elapsed)
{
    using namespace std::chrono;
    const long long tenths =
        std::max<long long>(duration_cast<milliseconds>(elapsed).count(), 0) / 100;
    wchar_t text[48];
    if (tenths < 600)
        std::swprintf(text, 48, L"%lld,%lld s", tenths / 10, tenths % 10);
    else if (const long long seconds = tenths / 10; seconds < 3600)
        std::swprintf(text, 48, L"%lld min %02lld s", seconds / 60, seconds % 60);
    else
        std::swprintf(text, 48, L"%lld h %02lld min %02lld s", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    return text;
}

TProgress::TProgress(TProgressConsole* console, TProgressClock clock)
    : console_(console), clock_(std::move(clock)), start_(clock_()), lastDraw_(start_)
{
}

void TProgress::Examined(const std::wstring& item)
{
    Examined([&] { return item; });
}

void TProgress::Examined(const std::function<std::wstring()>& item)
{
    ++examined_;
    if (!console_)
        return;
    const auto now = clock_();
    // The first draw also waits a period from the start: a short run draws nothing.
    if (now - lastDraw_ >= Period)
        Draw(item(), now);
}

void TProgress::Found() noexcept
{
    ++found_;
}

void TProgress::Skipped() noexcept
{
    ++skipped_;
}

void TProgress::Draw(const std::wstring& item, std::chrono::steady_clock::time_point now)
{
    lastDraw_ = now;
    // Writing into a line's last cell moves the cursor to the next line on Windows consoles.
    const int room = console_->Width() - 1;
    if (room < 1)
        return;
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    const unsigned long long rate =
        elapsedMs > 0 ? examined_ * 1000 / static_cast<unsigned long long>(elapsedMs) : 0;
    std::wstring line = L"Examinés : " + GroupedCount(examined_) + L", trouvés : " +
                        GroupedCount(found_) + L", ignorés : " + GroupedCount(skipped_) + L", " +
                        GroupedCount(rate) + L"/s | ";
    const int counters = CellsOf(line);
    if (counters >= room)
        line = StartInCells(line, room);
    else
        line += EndInCells(item, room - counters);
    const int cells = CellsOf(line);
    // Spaces over what an earlier, longer line left past this one's end, within the room of a
    // console that may have narrowed since.
    const int extent = std::max(std::min(drawnCells_, room), cells);
    std::wstring text = L"\r" + line;
    text.append(static_cast<size_t>(extent - cells), L' ');
    console_->Write(text);
    drawnCells_ = extent;
}

void TProgress::Erase()
{
    if (console_ && drawnCells_ > 0) {
        // Within the room of a console that may have narrowed since the draw: more spaces
        // would wrap to the next line.
        const int room = std::max(console_->Width() - 1, 0);
        std::wstring erase = L"\r";
        erase.append(static_cast<size_t>(std::min(drawnCells_, room)), L' ');
        erase += L'\r';
        console_->Write(erase);
        drawnCells_ = 0;
    }
}

std::wstring TProgress::Finish(bool stopped)
{
    Erase();
    std::wstring summary = stopped ? L"Interrompu. Examinés : " : L"Examinés : ";
    summary += GroupedCount(examined_) + L", trouvés : " + GroupedCount(found_) + L", ignorés : " +
               GroupedCount(skipped_) + L", durée : " + DurationText(clock_() - start_);
    return summary;
}
