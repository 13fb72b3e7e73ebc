// The label scan: the button walks the selected folder or key and everything below it, and
// adds a line to the memo for each item whose label part holds an entry.
#include "ui/WindowScan.h"

#include "ui/UTestFileACL.h"

namespace {

TScanClock ClockOr(const TScanClock& chosen, TScanClock system)
{
    return chosen ? chosen : std::move(system);
}

} // namespace

TWindowScan::TWindowScan(TScanWindow& window)
    : window_(window), running_(window.RunningScan()), outer_(running_),
      savedCursor_(Screen.Cursor()), ownNames_(window.Accounts()),
      names_(outer_ ? outer_->names_ : ownNames_), pace_(window.ScanPace()),
      pumpClock_(
          ClockOr(pace_.Clock, [] { return std::chrono::steady_clock::now().time_since_epoch(); })),
      statusClock_(
          ClockOr(pace_.Clock, [] { return std::chrono::milliseconds(::GetTickCount64()); })),
      labelCheck_(names_, *this, false), walk_(window.Readers().FileAcl, window.Readers().RegAcl,
                                               window.Readers().Registry, labelCheck_, *this)
{
    Screen.SetCursor(crHourGlass);
    running_ = this;
}

TWindowScan::~TWindowScan()
{
    // The cursor and the end text come back however the scan ends.
    running_ = outer_;
    Screen.SetCursor(savedCursor_);
    window_.SetStatusText(L"Termin\u00e9");
}

void TWindowScan::StopOnEscape(TForm& form, TWindowScan* const& running)
{
    form.KeyPreview = true;
    form.OnKeyDown = [&running](TObject&, WORD& key, TShiftState shift) {
        if (key == VK_ESCAPE && running && !shift.Ctrl && !shift.Alt && !shift.Shift) {
            running->Stop();
            key = 0;
        }
    };
}

void TWindowScan::Stop() noexcept
{
    for (TWindowScan* scan = this; scan; scan = scan->outer_)
        scan->stopped_ = true;
}

void TWindowScan::ShowStatus(const TWalkItem& item)
{
    const std::chrono::nanoseconds now = statusClock_();
    if (shown_ && now - *shown_ < pace_.StatusPeriod)
        return;
    window_.SetStatusText(item.Kind == TItemKind::Key ? ShownKeyName(item.Path) : item.Path);
    shown_ = now;
}

void TWindowScan::Pump()
{
    if (pumped_ && pumpClock_() - *pumped_ < pace_.PumpPeriod)
        return;
    Application.ProcessMessages();
    pumped_ = pumpClock_();
}

bool TWindowScan::Examine(const TWalkItem& item)
{
    ShowStatus(item);
    Pump();
    return !stopped_;
}

void TWindowScan::Found(const TLabelFound& found)
{
    window_.AddFoundLine(found.Line());
}

// The window lists what it found; what it could not examine shows nowhere.
void TWindowScan::Skipped(const TWalkItem&, TSkipWhat, const Exception&) {}

void TForm3::Button1Click(TObject&)
{
    TWindowScan scan(*this);
    if (PageControl1->ActivePageIndex() == 0) {
        TFiles walker(false);
        walker.OnEntry = [this](TFiles& sender, const std::wstring& path, bool isFile,
                                bool& skipFolder, bool& abortWalk) {
            ScanFolderEntry(sender, path, isFile, skipFolder, abortWalk);
        };
        walker.Walk(FolderScanMask(ShellTreeView1->Path()), true, 0);
    }
    else {
        TKeyItem key = SelectedKey();
        ScanKeyLabels(key.Hive, std::move(key.Path));
    }
}

void TForm3::ScanFolderEntry(TFiles&, const std::wstring& Path, bool IsFile, bool&, bool& AbortWalk)
{
    // Called outside a click's scan, the entry is a scan of its own.
    std::optional<TWindowScan> own;
    if (!scan_)
        own.emplace(static_cast<TScanWindow&>(*this));
    scan_->Walk().FolderEntry(Path, IsFile, AbortWalk);
}

void TForm3::ScanKeyLabels(HKEY Hive, std::wstring KeyPath)
{
    std::optional<TWindowScan> own;
    if (!scan_)
        own.emplace(static_cast<TScanWindow&>(*this));
    scan_->Walk().Keys(Hive, std::move(KeyPath));
}
