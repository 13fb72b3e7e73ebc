// Expanding a key with 20,000 subkeys in the main window (and selecting it, collapsing and
// expanding it again) against a bare loop that does the work the expansion cannot avoid, in
// one run, alternating rounds. The label scans are measured from outside the program by
// ScanDriver.
// Usage: MainWindowBench expand [rounds]. Prints figures; never fails on them.
#include "bench/BenchSupport.h"
#include "testsupport/RegistryNames.h"
#include "toolkit/Handles.h"
#include "ui/UTestFileACL.h"

#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace bench;

namespace {

const wchar_t* const BenchKeyName = L"TestFileACL_bench";

// Makes the key at path below parent, and the keys between that are missing.
void CreateKeyPath(HKEY parent, const std::wstring& path)
{
    unique_hkey key;
    ::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                      nullptr);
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
    TTreeNode node = form.TVReg()->FirstRoot();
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
    unique_hkey key;
    ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put());
    std::vector<std::wstring> names = testsupport::SubkeyNames(key.get());
    key.reset();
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
    RemoveLeftovers(); // the keys of runs that were stopped before their clean-up
    const ScratchKey benchKey(BenchKeyName);
    const std::wstring path = benchKey.Path() + L"\\wide";
    std::wprintf(L"Creating %d subkeys...\n", count);
    for (int i = 0; i < count; ++i)
        CreateKeyPath(benchKey.Key(), L"wide\\" + ScrambledName(i));

    const auto form = std::make_unique<TForm3>();
    form->Show();
    form->PageControl1->SetActivePageIndex(1);
    Pump();
    const TTreeNode wide = NodeAt(*form, ChainOf(path));
    const TTreeNode parent = wide.Parent();

    // The bare loop's tree: a plain tree view of the same size in a window of its own.
    const unique_hwnd frame(::CreateWindowExW(0, L"STATIC", L"bare",
                                              WS_OVERLAPPEDWINDOW | WS_VISIBLE, 640, 0, 400, 400,
                                              nullptr, nullptr, nullptr, nullptr));
    const HWND tree = ::CreateWindowExW(
        0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES, 0, 0,
        form->TVReg()->Width(), form->TVReg()->Height(), frame.get(), nullptr, nullptr, nullptr);

    std::vector<double> ours, bare, select, again, bareReset;
    for (int round = 0; round < rounds; ++round) {
        // From unlisted, as the user first meets the key: one placeholder, not selected.
        wide.Collapse();
        wide.DeleteChildren();
        form->TVReg()->AddChild(wide, L"", 0, 0);
        parent.Select();
        Pump();
        LONGLONG start = Now();
        wide.Expand();
        ::UpdateWindow(form->TVReg()->Handle());
        ours.push_back(Seconds(Now() - start) * 1000);
        Pump();

        bare.push_back(BareExpand(tree, path));
        Pump();
        // What any re-listing must pay first: the control's removal of the children and their
        // placeholders, in the bare tree.
        start = Now();
        TreeView_Expand(tree, TreeView_GetRoot(tree), TVE_COLLAPSE | TVE_COLLAPSERESET);
        bareReset.push_back(Seconds(Now() - start) * 1000);

        parent.Select();
        Pump();
        start = Now();
        wide.Select();
        ::UpdateWindow(form->Handle());
        select.push_back(Seconds(Now() - start) * 1000);

        start = Now();
        wide.Collapse();
        wide.Expand();
        ::UpdateWindow(form->TVReg()->Handle());
        again.push_back(Seconds(Now() - start) * 1000);
        Pump();
    }
    std::wprintf(L"Key with %d subkeys, %d rounds, medians:\n", wide.Count(), rounds);
    // Speed ratio: the bare loop's time over ours (at least 0.80 wanted).
    std::wprintf(L"  expansion %.1f ms, bare loop %.1f ms, speed ratio %.2f\n", Median(ours),
                 Median(bare), Median(bare) / Median(ours));
    std::wprintf(L"  selecting the key (its three lists) %.1f ms\n", Median(select));
    std::wprintf(L"  collapsing and expanding it again %.1f ms (%.2f times the expansion)\n",
                 Median(again), Median(again) / Median(ours));
    std::wprintf(L"  removing the %d children and their placeholders in the bare tree %.1f ms\n",
                 wide.Count(), Median(bareReset));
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
    if (mode == L"expand")
        return Expand(rounds);
    std::fwprintf(stderr, L"usage: MainWindowBench expand [rounds]\n");
    return 2;
}
