#pragma once
// Panels, splitters, push buttons and memos.
#include "toolkit/Controls.h"
#include "toolkit/Handles.h"

#include <functional>
#include <string>
#include <utility>

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A plain container, optionally a caption bar: background colour, centred caption and an
// outer bevel of one pixel, inside which the children are placed.
class TPanel : public TWinControl {
  public:
    explicit TPanel(TWinControl& parent);
    // A panel on a panel (rather than a copy of it).
    explicit TPanel(TPanel& parent) : TPanel(static_cast<TWinControl&>(parent)) {}

    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);
    TColor Color() const noexcept { return background_.Color(); }
    void SetColor(TColor color);
    TBevelCut BevelOuter() const noexcept { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel);
    RECT AlignRect() const override;

  protected:
    void HandleMessage(TMessage& message) override;

  private:
    void Paint(HDC dc);

    TBackground background_;
    TBevelCut bevelOuter_ = bvRaised;
};

// A bar that the mouse drags to resize the control just before it (to its left for a
// left-aligned splitter, above it for a top-aligned one). With no such control it does
// nothing. Aligned left and 3 pixels wide at creation.
class TSplitter : public TControl {
  public:
    explicit TSplitter(TWinControl& parent);

    int MinSize() const noexcept { return minSize_; }
    // The control that a drag resizes, or nullptr.
    TControl* ResizedControl() const;

  protected:
    void HandleMessage(TMessage& message) override;
    void ChangeScale(UINT to, UINT from) override; // MinSize too

  private:
    void BeginDrag(POINT at);
    void DragTo(POINT at);

    int minSize_ = 30;
    TControl* dragged_ = nullptr;
    POINT dragStart_{};
    int startSize_ = 0;
    int maxSize_ = 0;
};

// A push button. Its hint shows as a tip when the mouse rests on it, once SetShowHint
// asked for that; the tip's window is made when the mouse first comes over the button.
// Space and Enter click it when it has the focus.
class TButton : public TControl {
  public:
    explicit TButton(TWinControl& parent);
    ~TButton() override;

    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);
    const std::wstring& Hint() const noexcept { return hint_; }
    void SetHint(std::wstring hint);
    void SetShowHint(bool show);
    // The tip's window; nullptr until the mouse first came over the button.
    HWND HintWindow() const noexcept { return tip_.get(); }
    void Click(); // what a click does: OnClick

    TNotifyEvent OnClick;

  protected:
    bool Command(WORD code, LRESULT& result) override;
    bool DialogKey(WORD key, TShiftState shift) override;

  private:
    static LRESULT CALLBACK HoverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self) noexcept;
    void MakeTip(const MSG& firstMove);

    std::wstring hint_;
    bool showHint_ = false;
    unique_hwnd tip_;
};

enum TScrollStyle { ssNone, ssVertical };

// A double click on a line of a memo: the line's index.
using TLineEvent = std::function<void(TObject& Sender, int Line)>;

class TMemo;

// The lines of a memo. Each line that Add appends ends with a line break; text that does
// not end with one (typed, or given to SetText) has its last line closed first.
class TMemoLines {
  public:
    explicit TMemoLines(TMemo& memo) noexcept : memo_(memo) {}
    // Appends a line at the end; as fast at the 100,000th line as at the first. A line
    // shows at once, unless it comes within TMemo::ShowPeriod of the last lines shown:
    // then it waits, and the lines that came meanwhile show together when the period has
    // passed. Every read of the memo sees them at once, and so does the user: they show
    // before a key, a click, the edit's menu or its copy reaches the edit.
    void Add(const std::wstring& line);
    int Count() const;
    std::wstring operator[](int index) const;
    void Clear();

  private:
    TMemo& memo_;
};

// A multi-line edit that the user may edit, without a limit on its length. Enter breaks a
// line; Tab leaves it as it leaves any other control; Ctrl+A selects all of it.
class TMemo : public TControl {
  public:
    explicit TMemo(TWinControl& parent, TScrollStyle scrollBars = ssNone);
    ~TMemo() override;

    TMemoLines& Lines() noexcept { return lines_; }
    std::wstring Text() const;
    void SetText(const std::wstring& text);
    void SelectAll();
    // The selection, in characters from the start of the text.
    int SelStart() const;
    int SelLength() const;
    // The index of the line at a point of the client area (the last line below the text).
    int LineAt(POINT client) const;

    // A double click of the left button, after the edit has selected the word there: the
    // line under the mouse.
    TLineEvent OnDblClick;

    // Lines added within this many milliseconds of the last ones shown wait to be shown
    // together: an insertion into the edit control costs a redraw and time in proportion
    // to the whole text, so one insertion per line would make a long scan ever slower.
    // When an insertion itself takes long, the wait is twice its time, up to MaxShowPeriod.
    static constexpr ULONGLONG ShowPeriod = 50;
    static constexpr ULONGLONG MaxShowPeriod = 1000;

    // This memo's least wait (ShowPeriod unless set); 0 shows every line at once. Lines
    // that wait show first.
    void SetShowPeriod(ULONGLONG period);
    ULONGLONG GetShowPeriod() const noexcept { return leastPeriod_; }
    // The milliseconds the waits are measured with (GetTickCount64 unless set; an empty
    // clock sets that back). A test's clock decides when a line is due; a line that waits
    // still shows on the memo's timer, after the wait in real time.
    using TClock = std::function<ULONGLONG()>;
    void SetShowClock(TClock clock);

  protected:
    bool Command(WORD code, LRESULT& result) override;
    bool DialogKey(WORD key, TShiftState shift) override;

  private:
    friend class TMemoLines;
    // Whether the text ends inside a line (text that has no line break at its end).
    bool LineOpen() const;
    void Append(const std::wstring& text) const;
    void LiftLimit() noexcept;
    // Puts the line into the edit now, or makes it wait for the lines after it.
    void AddLine(const std::wstring& line);
    // Shows the lines that wait; every read and change of the text comes after it.
    void ShowWaitingLines() const;
    static void CALLBACK ShowTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) noexcept;
    // The user's input and the edit's own commands (select all, copy, its menu) act on
    // every line added: the lines that wait show before the edit sees such a message.
    static bool SeesWaitingLines(UINT msg) noexcept;
    void DblClick(POINT at);
    static LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR self) noexcept;
    // The memo's address: an id that the edit's own timers do not use.
    UINT_PTR ShowTimerId() const noexcept { return reinterpret_cast<UINT_PTR>(this); }

    TMemoLines lines_{*this};
    // Lines added but not yet in the edit, each with its line break; when lines were last
    // put into the edit, and how long lines wait after that.
    mutable std::wstring waiting_;
    mutable ULONGLONG shownAt_ = 0;
    mutable ULONGLONG showPeriod_ = ShowPeriod;
    ULONGLONG leastPeriod_ = ShowPeriod;
    TClock clock_;
    ULONGLONG Now() const { return clock_ ? clock_() : ::GetTickCount64(); }
    mutable bool timerSet_ = false;
    // What the program knows of the end of the text: open, closed, or unknown since the
    // user typed (found out from the text once, when the next line is added).
    enum class End { Closed, Open, Unknown };
    mutable End end_ = End::Closed;
    mutable bool changing_ = false; // the program, not the user, changes the text
};
