// The label scan: the button walks the selected folder or key and everything below it, and
// adds a line to the memo for each item whose label part holds an entry.
#include "ui/UTestFileACL.h"

#include "common/ScopeExit.h"

#include <algorithm>

void TForm3::Button1Click(TObject&)
{
    const TCursor saved = Screen.Cursor();
    Screen.SetCursor(crHourGlass);
    if (scanDepth_++ == 0)
        scanNames_.Clear();
    scanStatusShown_ = 0; // the first item shows at once
    scanPumped_.reset();  // and pumps the queue at once
    // The cursor and the end text come back however the scan ends.
    const TScopeExit finish([&]() noexcept {
        --scanDepth_;
        // A scan started later in the same pump is not one that Escape stopped.
        scanStopped_ = std::min(scanStopped_, scanDepth_);
        Screen.SetCursor(saved);
        SetStatusText(L"Termin\u00e9");
    });
    if (PageControl1->ActivePageIndex() == 0) {
        TFiles walker(false);
        walker.OnEntry = [this](TFiles& sender, const std::wstring& path, bool isFile,
                                bool& skipFolder, bool& abortWalk) {
            ScanFolderEntry(sender, path, isFile, skipFolder, abortWalk);
        };
        walker.Walk(FolderScanMask(ShellTreeView1->Path()), true, 0);
    }
    else {
        const TTreeNode node = TVReg->Selected();
        const std::wstring path = KeyPathOfNode(node);
        ScanKeyLabels(RootKeyOfNode(node), path);
    }
}

void TForm3::StopScansOnEscape()
{
    // The pump hands the form the keys typed during a scan; outside one, Escape goes on to
    // the control as before.
    KeyPreview = true;
    OnKeyDown = [this](TObject&, WORD& key, TShiftState shift) {
        if (key == VK_ESCAPE && scanDepth_ > 0 && !shift.Ctrl && !shift.Alt && !shift.Shift) {
            scanStopped_ = scanDepth_;
            key = 0;
        }
    };
}

void TForm3::SetScanStatus(const std::wstring& text)
{
    const ULONGLONG now = ::GetTickCount64();
    if (scanStatusShown_ != 0 && now - scanStatusShown_ < ScanStatusPeriod)
        return;
    SetStatusText(text);
    scanStatusShown_ = now;
}

void TForm3::ScanPump()
{
    const auto now = std::chrono::steady_clock::now();
    if (scanPumped_ && now - *scanPumped_ < ScanPumpPeriod)
        return;
    Application.ProcessMessages();
    scanPumped_ = std::chrono::steady_clock::now();
}

bool TForm3::TScanEvents::Examine(const std::wstring& item)
{
    form_.SetScanStatus(item);
    form_.ScanPump();
    return form_.scanDepth_ > form_.scanStopped_;
}

void TForm3::TScanEvents::Line(const std::wstring& line)
{
    form_.Memo1->Lines().Add(line);
}

// The window lists what it found; what it could not examine shows nowhere, as before.
void TForm3::TScanEvents::Skipped(const std::wstring&, const Exception&) {}

TLabelScan TForm3::LabelScan()
{
    return TLabelScan(FileAcl.get(), RegAcl.get(), Registry.get(), scanNames_, scanEvents_);
}

void TForm3::ScanFolderEntry(TFiles&, const std::wstring& Path, bool IsFile, bool&, bool& AbortWalk)
{
    LabelScan().FolderEntry(Path, IsFile, AbortWalk);
}

void TForm3::ScanKeyLabels(HKEY Hive, std::wstring KeyPath)
{
    LabelScan().Keys(Hive, std::move(KeyPath));
}
