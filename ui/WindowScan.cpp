// The label scan: the button walks the selected folder or key and everything below it, and
// adds a line to the memo for each item whose label part holds an entry.
#include "ui/WindowScan.h"

namespace {

TScanClock ClockOr(const TScanClock& chosen, TScanClock system)
{
    return chosen ? chosen : std::move(system);
}

} // namespace

TWindowScan::TWindowScan(TForm3& form)
    : form_(form), running_(form.scan_), outer_(form.scan_), savedCursor_(Screen.Cursor()),
      ownNames_(*form.lookup_), names_(outer_ ? outer_->names_ : ownNames_),
      pumpPeriod_(form.options_.ScanPumpPeriod), statusPeriod_(form.options_.ScanStatusPeriod),
      pumpClock_(ClockOr(form.options_.ScanClock,
                         [] { return std::chrono::steady_clock::now().time_since_epoch(); })),
      statusClock_(ClockOr(form.options_.ScanClock,
                           [] { return std::chrono::milliseconds(::GetTickCount64()); })),
      labelCheck_(names_, *this, false),
      walk_(form.FileAcl.get(), form.RegAcl.get(), form.Registry.get(), labelCheck_, *this)
{
    Screen.SetCursor(crHourGlass);
    running_ = this;
}

TWindowScan::~TWindowScan()
{
    // The cursor and the end text come back however the scan ends.
    running_ = outer_;
    Screen.SetCursor(savedCursor_);
    form_.SetStatusText(L"Termin\u00e9");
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

void TWindowScan::ShowStatus(const std::wstring& text)
{
    const std::chrono::nanoseconds now = statusClock_();
    if (shown_ && now - *shown_ < statusPeriod_)
        return;
    form_.SetStatusText(text);
    shown_ = now;
}

void TWindowScan::Pump()
{
    if (pumped_ && pumpClock_() - *pumped_ < pumpPeriod_)
        return;
    Application.ProcessMessages();
    pumped_ = pumpClock_();
}

bool TWindowScan::Examine(const std::wstring& item)
{
    ShowStatus(item);
    Pump();
    return !stopped_;
}

void TWindowScan::Found(const TLabelFound& found)
{
    form_.Memo1->Lines().Add(found.Line());
}

// The window lists what it found; what it could not examine shows nowhere.
void TWindowScan::Skipped(const std::wstring&, TSkipWhat, const Exception&) {}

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
        const TTreeNode node = TVReg()->Selected();
        ScanKeyLabels(RootKeyOfNode(node), KeyPathOfNode(node));
    }
}

void TForm3::ScanFolderEntry(TFiles&, const std::wstring& Path, bool IsFile, bool&, bool& AbortWalk)
{
    // Called outside a click's scan, the entry is a scan of its own.
    std::optional<TWindowScan> own;
    if (!scan_)
        own.emplace(*this);
    scan_->Walk().FolderEntry(Path, IsFile, AbortWalk);
}

void TForm3::ScanKeyLabels(HKEY Hive, std::wstring KeyPath)
{
    std::optional<TWindowScan> own;
    if (!scan_)
        own.emplace(*this);
    scan_->Walk().Keys(Hive, std::move(KeyPath));
}
