// The main window's heavy paths against bare loops that do the work they cannot avoid, in
// one run each, alternating rounds (the scans also against the bare loops with the one pump
// of the message queue per item that the scan makes to keep the window alive):
//   expand   expanding a key with 20,000 subkeys (and selecting it, collapsing and expanding)
//   folders  the label scan of a generated tree of about 10,000 folders and 50,000 files
//   keys     the label scan of a generated tree of about 20,000 keys
// Usage: MainWindowBench expand|folders|keys [rounds]. Prints figures; never fails on them.
#include "bench/BenchSupport.h"
#include "testsupport/RegistryNames.h"
#include "ui/UTestFileACL.h"

#include <shellapi.h>

#include <cstdio>
#include <functional>

using namespace bench;

namespace {

const std::wstring BenchKey = L"Software\\TestFileACL_bench";

void CreateKeyPath(const std::wstring& path)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) == ERROR_SUCCESS)
        ::RegCloseKey(key);
}

// Names in no particular order, so that sorting has work to do.
std::wstring ScrambledName(int i)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"Key%08X-%d", static_cast<unsigned>(i) * 2654435761u, i);
    return text;
}

void Pump()
{
    Application.ProcessMessages();
}

// Expands the chain of captions from a hive down, returning the last node.
TTreeNode NodeAt(TForm3& form, const std::vector<std::wstring>& chain)
{
    TTreeNode node = form.TVReg->FirstRoot();
    while (node && node.Text() != chain.front())
        node = node.NextSibling();
    for (size_t i = 1; i < chain.size() && node; ++i) {
        node.Expand();
        Pump();
        TTreeNode child = node.FirstChild();
        while (child && child.Text() != chain[i])
            child = child.NextSibling();
        node = child;
    }
    return node;
}

std::vector<std::wstring> ChainOf(const std::wstring& below)
{
    std::vector<std::wstring> chain{L"HKEY_CURRENT_USER"};
    for (size_t at = 0; at <= below.size();) {
        size_t end = below.find(L'\\', at);
        if (end == std::wstring::npos)
            end = below.size();
        chain.push_back(below.substr(at, end - at));
        at = end + 1;
    }
    return chain;
}

void Report(const wchar_t* what, const wchar_t* unit, double ours, double bare)
{
    std::wprintf(L"%-44ls ours %10.1f %ls   bare loop %10.1f %ls   ratio %.2f\n", what, ours, unit,
                 bare, unit, ours / bare);
}

// ---------------------------------------------------------------------------------------

// The bare loop: enumerate the names, sort them, insert each with a placeholder and show.
double BareExpand(HWND tree, const std::wstring& path)
{
    TreeView_DeleteAllItems(tree);
    TVINSERTSTRUCTW insert{};
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<wchar_t*>(L"wide");
    const HTREEITEM root = TreeView_InsertItem(tree, &insert);
    const LONGLONG start = Now();
    HKEY key = nullptr;
    ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    std::vector<std::wstring> names = testsupport::SubkeyNames(key);
    ::RegCloseKey(key);
    std::sort(names.begin(), names.end(), testsupport::SortsBefore);
    for (const std::wstring& n : names) {
        insert.hParent = root;
        insert.item.pszText = const_cast<wchar_t*>(n.c_str());
        const HTREEITEM child = TreeView_InsertItem(tree, &insert);
        insert.hParent = child;
        insert.item.pszText = const_cast<wchar_t*>(L"");
        TreeView_InsertItem(tree, &insert);
    }
    TreeView_Expand(tree, root, TVE_EXPAND);
    ::UpdateWindow(tree);
    return Seconds(Now() - start) * 1000;
}

int Expand(int rounds)
{
    const int count = 20000;
    const std::wstring path = BenchKey + L"\\wide";
    std::wprintf(L"Creating %d subkeys...\n", count);
    for (int i = 0; i < count; ++i)
        CreateKeyPath(path + L"\\" + ScrambledName(i));

    TForm3& form = *new TForm3();
    form.Show();
    form.PageControl1->SetActivePageIndex(1);
    Pump();
    const TTreeNode wide = NodeAt(form, ChainOf(path));
    const TTreeNode parent = wide.Parent();

    // The bare loop's tree: a plain tree view of the same size in a window of its own.
    const HWND frame = ::CreateWindowExW(0, L"STATIC", L"bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                         640, 0, 400, 400, nullptr, nullptr, nullptr, nullptr);
    const HWND tree = ::CreateWindowExW(
        0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES, 0, 0,
        form.TVReg->Width(), form.TVReg->Height(), frame, nullptr, nullptr, nullptr);

    std::vector<double> ours, bare, select, again;
    for (int round = 0; round < rounds; ++round) {
        // From unlisted, as the user first meets the key: one placeholder, not selected.
        wide.Collapse();
        wide.DeleteChildren();
        form.TVReg->AddChild(wide, L"", 0, 0);
        parent.Select();
        Pump();
        LONGLONG start = Now();
        wide.Expand();
        ::UpdateWindow(form.TVReg->Handle());
        ours.push_back(Seconds(Now() - start) * 1000);
        Pump();

        bare.push_back(BareExpand(tree, path));
        Pump();

        parent.Select();
        Pump();
        start = Now();
        wide.Select();
        ::UpdateWindow(form.Handle());
        select.push_back(Seconds(Now() - start) * 1000);

        start = Now();
        wide.Collapse();
        wide.Expand();
        ::UpdateWindow(form.TVReg->Handle());
        again.push_back(Seconds(Now() - start) * 1000);
        Pump();
    }
    std::wprintf(L"Key with %d subkeys, %d rounds, medians:\n", wide.Count(), rounds);
    // Speed ratio: the bare loop's time over ours (at least 0.80 wanted).
    std::wprintf(L"  expansion %.1f ms, bare loop %.1f ms, speed ratio %.2f\n", Median(ours),
                 Median(bare), Median(bare) / Median(ours));
    std::wprintf(L"  selecting the key (its three lists) %.1f ms\n", Median(select));
    std::wprintf(L"  collapsing and expanding it again %.1f ms\n", Median(again));

    ::DestroyWindow(frame);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, BenchKey.c_str());
    return 0;
}

// ---------------------------------------------------------------------------------------

// The cost of one pump of an empty message queue, in microseconds: the scan pumps once per
// item, the bare loops do not.
double EmptyPumpMicroseconds()
{
    const int pumps = 20000;
    Pump();
    const LONGLONG start = Now();
    for (int i = 0; i < pumps; ++i)
        Pump();
    return Seconds(Now() - start) * 1e6 / pumps;
}

// The bare loop of a folder scan: the same recursive search and a label read of each folder;
// with pump, also one pump of the message queue per entry.
void BareFolderScan(const std::wstring& folder, long& entries, std::vector<BYTE>& block, bool pump)
{
    ++entries;
    if (pump)
        Pump();
    DWORD needed = 0;
    ::GetFileSecurityW(folder.c_str(), LABEL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed > block.size())
        block.resize(needed);
    ::GetFileSecurityW(folder.c_str(), LABEL_SECURITY_INFORMATION, block.data(),
                       static_cast<DWORD>(block.size()), &needed);
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const wchar_t* name = found.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0')))
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            BareFolderScan(folder + L"\\" + name, entries, block, pump);
        }
        else {
            ++entries;
            if (pump)
                Pump();
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

int Folders(int rounds)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    wchar_t longTemp[MAX_PATH];
    ::GetLongPathNameW(temp, longTemp, MAX_PATH);
    const std::wstring root = std::wstring(longTemp) + L"TestFileACL_scan_bench_" +
                              std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(root.c_str(), nullptr);
    long folders = 1, files = 0;
    std::wprintf(L"Generating a tree...\n");
    GenerateTree(root, 0, folders, files);

    TForm3& form = *new TForm3();
    form.Show();
    Pump();
    form.ShellTreeView1->SetPath(root);
    Pump();
    std::vector<double> ours, bare, pumping;
    std::vector<BYTE> block;
    for (int round = 0; round < rounds; ++round) {
        LONGLONG start = Now();
        form.Button1->Click();
        ours.push_back(static_cast<double>(folders + files) / Seconds(Now() - start));
        Pump();
        for (const bool pump : {false, true}) {
            long entries = 0;
            start = Now();
            BareFolderScan(root, entries, block, pump);
            (pump ? pumping : bare)
                .push_back(static_cast<double>(entries) / Seconds(Now() - start));
        }
    }
    std::wprintf(L"Tree of %ld folders and %ld files, %d rounds, medians:\n", folders, files,
                 rounds);
    Report(L"folder scan (entries per second)", L"/s", Median(ours), Median(bare));
    Report(L"  against the bare loop pumping per entry", L"/s", Median(ours), Median(pumping));
    std::wprintf(L"one pump of an empty queue: %.1f us\n", EmptyPumpMicroseconds());
    RemoveTree(root);
    return 0;
}

// ---------------------------------------------------------------------------------------

// The bare loop of a key scan: open each key relative to its parent, read its label part,
// enumerate its subkeys; with pump, also one pump of the message queue per key.
void BareKeyScan(HKEY parent, const std::wstring& name, long& keys, std::vector<BYTE>& block,
                 bool pump)
{
    if (pump)
        Pump();
    HKEY key = nullptr;
    if (::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    ++keys;
    DWORD size = static_cast<DWORD>(block.size());
    if (::RegGetKeySecurity(key, LABEL_SECURITY_INFORMATION, block.data(), &size) ==
        ERROR_INSUFFICIENT_BUFFER) {
        block.resize(size);
        ::RegGetKeySecurity(key, LABEL_SECURITY_INFORMATION, block.data(), &size);
    }
    for (const std::wstring& child : testsupport::SubkeyNames(key))
        BareKeyScan(key, child, keys, block, pump);
    ::RegCloseKey(key);
}

int Keys(int rounds)
{
    const std::wstring path = BenchKey + L"\\tree";
    std::wprintf(L"Creating about 20,000 keys...\n");
    long keys = 1;
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 20; ++b) {
            keys += b == 0 ? 2 : 1;
            for (int c = 0; c < 49; ++c, ++keys)
                CreateKeyPath(path + L"\\a" + std::to_wstring(a) + L"\\b" + std::to_wstring(b) +
                              L"\\c" + std::to_wstring(c));
        }

    TForm3& form = *new TForm3();
    form.Show();
    form.PageControl1->SetActivePageIndex(1);
    Pump();
    const TTreeNode node = NodeAt(form, ChainOf(path));
    node.Select();
    Pump();
    std::vector<double> ours, bare, pumping;
    std::vector<BYTE> block(64);
    for (int round = 0; round < rounds; ++round) {
        LONGLONG start = Now();
        form.Button1->Click();
        ours.push_back(static_cast<double>(keys) / Seconds(Now() - start));
        Pump();
        for (const bool pump : {false, true}) {
            long seen = 0;
            start = Now();
            BareKeyScan(HKEY_CURRENT_USER, path, seen, block, pump);
            (pump ? pumping : bare).push_back(static_cast<double>(seen) / Seconds(Now() - start));
        }
    }
    std::wprintf(L"Tree of %ld keys, %d rounds, medians:\n", keys, rounds);
    Report(L"key scan (keys per second)", L"/s", Median(ours), Median(bare));
    Report(L"  against the bare loop pumping per key", L"/s", Median(ours), Median(pumping));
    std::wprintf(L"one pump of an empty queue: %.1f us\n", EmptyPumpMicroseconds());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, BenchKey.c_str());
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const int rounds = argc > 2 ? _wtoi(argv[2]) : 3;
    Application.Initialize();
    // Any error box would stop the run: report and go on instead.
    Application.OnException = [](std::exception_ptr e) {
        std::wprintf(L"error: %ls\n", TApplication::ExceptionMessage(e).c_str());
    };
    ::RegDeleteTreeW(HKEY_CURRENT_USER, BenchKey.c_str());
    if (mode == L"expand")
        return Expand(rounds);
    if (mode == L"folders")
        return Folders(rounds);
    if (mode == L"keys")
        return Keys(rounds);
    std::fwprintf(stderr, L"usage: MainWindowBench expand|folders|keys [rounds]\n");
    return 2;
}
