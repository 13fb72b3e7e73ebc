#pragma once
// The application object, the screen cursor and forms (top-level windows).
#include "toolkit/Controls.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using TExceptionEvent = std::function<void(std::exception_ptr E)>;

// The application object: COM and the common controls for the user-interface thread, the
// forms it owns, the message loop with the keyboard's form keys, and the default handling
// of exceptions.
class TApplication : public TObject {
  public:
    TApplication();
    ~TApplication() override;

    // COM (apartment-threaded) and the common controls; once, before the first form.
    void Initialize();

    // Creates a form of type T and keeps it until the application ends; the first form
    // created is the main form, which Run shows and whose closing ends the loop.
    template <class T, class... Args> T& CreateForm(Args&&... args)
    {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        T& result = *form;
        AddForm(std::move(form));
        return result;
    }
    // Makes a form that the application does not own the main form (nullptr: none).
    void SetMainForm(TForm* form) noexcept { mainForm_ = form; }

    // Shows the main form and dispatches messages until it is closed, then hides it. A
    // close requested while a handler runs (inside its ProcessMessages) takes effect when
    // that handler has returned: the window stays as it is until then.
    void Run();
    void ProcessMessages(); // dispatches the messages waiting now, then returns
    void Terminate();       // ends Run once the running handler has returned
    bool Terminated() const noexcept { return terminated_; }
    TForm* MainForm() const noexcept { return mainForm_; }
    HINSTANCE Instance() const noexcept;

    // Replaces the default error box (tests capture instead of blocking).
    TExceptionEvent OnException;

    // The layer's catch-all: OnException when set, otherwise ShowException. Never throws.
    void HandleException(std::exception_ptr e) noexcept;
    // The default handler: a modal error box with the title and a stop icon.
    void ShowException(std::exception_ptr e);
    // The exception's message: Message() of the program's Exception, the UTF-8 what() of
    // any other std::exception widened back.
    static std::wstring ExceptionMessage(std::exception_ptr e);
    // The error box text: the message with a full stop at its end unless it has one.
    static std::wstring ExceptionText(std::exception_ptr e);

  private:
    void AddForm(std::unique_ptr<TForm> form);
    // Gives a key to the form it was typed in; false when the window takes it itself.
    bool FormKey(const MSG& msg) noexcept;
    void Dispatch(MSG& msg) noexcept;

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    std::wstring title_;
    bool terminated_ = false;
    bool comInitialized_ = false;
};

extern TApplication Application;

enum TCursor : int { crDefault = 0, crHourGlass = -11 };

// The screen cursor: crHourGlass shows the busy cursor over every window of the program.
class TScreen : public TObject {
  public:
    TCursor Cursor() const noexcept { return cursor_; }
    void SetCursor(TCursor cursor);
    HCURSOR CursorHandle() const noexcept; // nullptr for crDefault

  private:
    TCursor cursor_ = crDefault;
};

extern TScreen Screen;

enum TFormBorderStyle { bsSizeable, bsToolWindow };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition { poDesigned, poScreenCenter };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// A top-level window. A derived form creates its controls in its constructor (in the
// order their alignment needs, which is also the order of Tab), sets them up, and ends
// with FinishCreate, which lays them out (once: the placement is held back until then),
// lets them finish (the shell tree builds its root) and runs OnCreate. The window stays
// hidden until Show (Application.Run shows the main form).
//
// Keyboard: the active control has the focus when the form is shown and gets it back when
// the form is activated again; Tab and Shift+Tab move it through the tab stops, Ctrl+Tab
// and Ctrl+Shift+Tab switch the pages of a page control.
class TForm : public TWinControl {
  public:
    TForm();
    // A form owned by owner: shown above it, hidden while it is minimized, destroyed before
    // it; no button of its own in the taskbar.
    explicit TForm(const TForm* owner);
    ~TForm() override;

    // Creates a component owned by the form; components are freed with the form, in the
    // reverse order of their creation.
    template <class T, class... Args> T* MakeComponent(Args&&... args)
    {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* result = component.get();
        components_.push_back(std::move(component));
        return result;
    }

    std::wstring Caption() const;
    void SetCaption(const std::wstring& caption);

    void SetClientSize(int width, int height);

    void SetBorderStyle(TFormBorderStyle style);
    void SetBorderIcons(unsigned icons);
    void SetFormStyle(TFormStyle style);
    void SetPosition(TPosition position);
    void SetBounds(int left, int top, int width, int height) override;

    TColor Color() const noexcept { return background_.Color(); }
    void SetColor(TColor color);
    // The font of the form and of every control on it (height in pixels at 96 DPI,
    // negative: the character height as in LOGFONT), made at the form's density.
    void SetFont(const std::wstring& name, int height);
    HFONT Font() const noexcept { return font_.get(); }
    void SetIcon(int resourceId);

    // The control that has, or gets, the focus on this form: the one chosen last, by the
    // user or by SetActiveControl; the first tab stop when none was chosen or it can no
    // longer take the focus.
    TControl* ActiveControl() const;
    // Chooses the active control and focuses it when the form is active.
    void SetActiveControl(TControl* control);
    // Moves the focus to the next (or previous) tab stop after the active control,
    // wrapping around.
    void SelectNext(bool forward);

    void Show();
    void Hide();
    // The main form ends the application (when the running handler has returned); any
    // other form is hidden.
    void Close();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    // With KeyPreview, the form's OnKeyDown sees every key typed in the form before the
    // focused control does; setting the key to 0 there keeps it from the control.
    bool KeyPreview = false;

  protected:
    // Ends the creation of a derived form (see the class comment). Exceptions of
    // OnCreate go to Application.HandleException; the form is created all the same.
    void FinishCreate();
    // Makes controls inside container after FinishCreate, as the constructor makes its own
    // (a page's content made when the page is first needed): make creates them with sizes at
    // 96 DPI, and they are then scaled to the form's density (what controls show first), placed in
    // one pass and finished (Loaded). Before FinishCreate it only runs make.
    void CreateLate(TWinControl& container, const std::function<void()>& make);
    void HandleMessage(TMessage& message) override;
    // The client size and what the form's components size for controls to show (ScaleShown);
    // then the controls.
    void ChangeScale(UINT to, UINT from) override;

  private:
    friend class TApplication;
    friend class TControl;
    // The form's keys (Tab, Ctrl+Tab) and the focused control's DialogKey.
    bool KeyDown(const MSG& msg);
    bool SwitchPage(bool forward);
    void FocusActiveControl();
    void ApplyFrame();
    // The window's density became dpi: fonts, icons and sizes follow, and the window takes
    // the place and size that the system suggests for the new density.
    void ChangeDpi(UINT dpi, const RECT& suggested);
    unique_hfont MakeFont() const;
    void ApplyFont(unique_hfont font);
    void LoadIcons();
    void Center();
    DWORD FrameStyle() const noexcept;
    DWORD FrameExStyle() const noexcept;

    std::vector<std::unique_ptr<TObject>> components_;
    bool creating_ = true; // until FinishCreate: the placement is held back
    TControl* activeControl_ = nullptr;
    UINT dpi_ = DesignDpi; // the window's density, which WM_DPICHANGED tells
    unique_hfont font_;
    std::wstring fontName_ = L"Tahoma";
    int fontHeight_ = -11; // at 96 DPI
    int iconId_ = 0;
    TBackground background_;
    unique_hicon bigIcon_;
    unique_hicon smallIcon_;
    TFormBorderStyle borderStyle_ = bsSizeable;
    unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TFormStyle formStyle_ = fsNormal;
    TPosition position_ = poDesigned;
    SIZE clientSize_{};
};
