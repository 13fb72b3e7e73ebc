// The label scan: the button walks the selected folder or key and everything below it, and
// adds a line to the memo for each item whose label part holds an entry.
#include "ui/UTestFileACL.h"

#include "common/ScopeExit.h"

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

void TForm3::ScanFolderEntry(TFiles&, const std::wstring& Path, bool IsFile, bool&, bool&)
{
    try {
        SetScanStatus(Path);
        ScanPump();
        if (IsFile || !FileAcl)
            return;
        if (const auto line = FolderLabelLine(*FileAcl, Path, scanNames_))
            Memo1->Lines().Add(*line);
    }
    catch (const Exception&) {
        // A folder that cannot be examined yields no line; the walk goes on.
    }
}

void TForm3::ScanKeyLabels(HKEY Hive, std::wstring KeyPath)
{
    if (KeyPath.empty() || KeyPath.back() != L'\\')
        KeyPath += L'\\';
    TStringList names; // in the order the registry enumerates them
    try {
        SetScanStatus(KeyPath);
        ScanPump();
        if (!RegAcl || !Registry)
            return;
        const HKEY key = OpenRegistryKey(Hive, KeyPath);
        if (const auto line = KeyLabelLine(*RegAcl, key, Hive, KeyPath, scanNames_))
            Memo1->Lines().Add(*line);
        Registry->GetKeyNames(names);
        for (int i = 0; i < names.Count(); ++i)
            ScanKeyLabels(Hive, KeyPath + names[i] + L"\\");
    }
    catch (...) {
        // A key that cannot be examined is skipped with everything below it.
    }
}
