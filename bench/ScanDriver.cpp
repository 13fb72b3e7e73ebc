// The label scans as a user sees them: the program started as a user starts it, in a process
// of its own, driven from this one through its window alone (a folder or key selected in its
// tree, the button clicked), timed from the click until its status bar reads "Terminé",
// side by side with BareScan's loop over the same tree in a process of its own, in turn.
//
//   ScanDriver make-folders [SHAPE]            the folder tree, in a folder of its own on
//                                              the desktop; prints where a link to an
//                                              ancestor goes when the system made none
//   ScanDriver folders PROGRAM BARE [rounds]   scans of that tree (3 rounds by default)
//   ScanDriver remove-folders                  removes the tree
//   ScanDriver keys PROGRAM BARE [rounds [SHAPE]]
//                                              makes the key tree, scans it, removes it
//   ScanDriver access-folders CONSOLE BARE [rounds]
//                                              the console program's access --recurse
//                                              --files over the folder tree
//   ScanDriver access-keys CONSOLE BARE [rounds]
//                                              the same over a key tree (20x20x52) it makes
//                                              and removes
//
// access is timed as a user's script times it: the console program started in a process of
// its own until it ends, its output read through a pipe; BareScan's access loop is timed the
// same way (its start included), in turn. Each round asks, as the README's example does, where
// a Low process may write (--writable --level low: nothing, under Wine); a last run writes
// every item's record as JSON, for the cost of the records themselves.
//
// Folder shapes: "wide" (40 x 49 folders of 5 files at every level, a 30-level chain, a folder
// named in Greek and CJK, a link to the tree at the chain's end) and "leaves" (40 folders of
// 50 folders of 5 files, the chain, a Greek folder with a CJK subfolder, a link to the tree in
// its first folder). Key shapes: "20x20x52" (made key by key), "20x50x20-imported" (imported
// by the registry editor from a file before the program starts) and "deep8" (20,775 keys
// eight levels deep).
//
// Prints the figures; fails only when the window cannot be driven.
#include "bench/BenchSupport.h"
#include "common/Owned.h"
#include "testsupport/StartedProgram.h"
#include "testsupport/WaitFor.h"

#include <commctrl.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <optional>
#include <vector>

using namespace bench;

namespace {

const wchar_t* const Done = L"Termin\u00e9";
const std::wstring TreeName = L"TestFileACL_scanbench";
const std::wstring KeyParent = L"Software";

constexpr UINT AnswerBoundMs = 5000; // the program answers only when it looks at its queue
constexpr double ScanBoundMs = 30 * 60 * 1000.0;
constexpr DWORD WaitBoundMs = 60 * 1000;

// Why the window could not be driven; ends the run.
struct Failure {
    std::wstring What;
};

[[noreturn]] void Fail(const std::wstring& what)
{
    throw Failure{what + L" (error " + std::to_wstring(::GetLastError()) + L")"};
}

double Milliseconds(LONGLONG since)
{
    return Seconds(Now() - since) * 1000;
}

// Waits for ready to hold, at most WaitBoundMs.
void WaitFor(const std::wstring& what, const std::function<bool()>& ready)
{
    if (!testsupport::WaitFor(ready, WaitBoundMs))
        Fail(L"waited in vain for " + what);
}

// The generated trees

std::wstring FolderTreeRoot()
{
    wchar_t desktop[MAX_PATH];
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)))
        Fail(L"no desktop folder");
    return std::wstring(desktop) + L"\\" + TreeName;
}

bool IsLink(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(FilePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
               (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
}

constexpr int WideFanOut[] = {40, 49}; // 2,000 folders
constexpr int ChainLength = 30;

// The chain's deepest folder, where the link to the tree's root goes.
std::wstring ChainEnd(const std::wstring& root)
{
    std::wstring folder = root + L"\\chain";
    for (int level = 0; level < ChainLength; ++level)
        folder += L"\\folder0";
    return folder;
}

const std::wstring GreekName = L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac";
const std::wstring CjkName = L"\u6f22\u5b57";

// Empty files in folder.
void AddFiles(const std::wstring& folder, int count, long& files)
{
    for (int i = 0; i < count; ++i) {
        const unique_hfile file(
            ::CreateFileW(FilePath(folder + L"\\file" + std::to_wstring(i) + L".dat").c_str(),
                          GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            ++files;
    }
}

bool AddFolder(const std::wstring& folder, long& folders)
{
    if (!::CreateDirectoryW(FilePath(folder).c_str(), nullptr))
        return false;
    ++folders;
    return true;
}

// 40 folders of 50 folders of 5 files, a 30-level chain, a Greek folder with a CJK subfolder,
// and a link to the tree in its first folder.
std::wstring MakeLeavesTree(const std::wstring& root, long& folders, long& files)
{
    for (int a = 0; a < 40; ++a) {
        const std::wstring first = root + L"\\f" + std::to_wstring(a);
        if (!AddFolder(first, folders))
            continue;
        for (int b = 0; b < 50; ++b) {
            const std::wstring second = first + L"\\g" + std::to_wstring(b);
            if (AddFolder(second, folders))
                AddFiles(second, 5, files);
        }
    }
    std::wstring chain = root + L"\\chain";
    for (int level = 0; level < ChainLength && AddFolder(chain, folders); ++level)
        chain += L"\\folder0";
    if (AddFolder(root + L"\\" + GreekName, folders))
        AddFolder(root + L"\\" + GreekName + L"\\" + CjkName, folders);
    return root + L"\\f0\\up";
}

int MakeFolders(const std::wstring& shape)
{
    const std::wstring root = FolderTreeRoot();
    RemoveFolderTree(root); // a failed run's leftovers
    if (!::CreateDirectoryW(root.c_str(), nullptr))
        Fail(L"cannot make " + root + L" (a link left in it? remove the folder)");
    long folders = 1;
    long files = 0;
    const LONGLONG start = Now();
    if (shape == L"leaves") {
        const std::wstring link = MakeLeavesTree(root, folders, files);
        ::CreateSymbolicLinkW(FilePath(link).c_str(), root.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
        std::wprintf(L"generated %ld folders and %ld files in %.1f s below %ls (leaves)\n", folders,
                     files, Seconds(Now() - start), root.c_str());
        if (!IsLink(link))
            std::wprintf(L"link wanted: %ls -> %ls\n", link.c_str(), root.c_str());
        return 0;
    }
    const std::vector<int> chain(ChainLength, 1);
    const struct {
        const wchar_t* Name;
        std::span<const int> FanOut;
    } tops[] = {{L"wide", WideFanOut},
                {L"chain", chain},
                {L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac-\u6f22\u5b57", {}}};
    for (const auto& top : tops) {
        const std::wstring folder = root + L"\\" + top.Name;
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            ++folders;
            GenerateTree(folder, top.FanOut, folders, files);
        }
    }
    // Wine makes no link here and says it did: the caller makes one when none is there.
    const std::wstring link = ChainEnd(root) + L"\\up";
    ::CreateSymbolicLinkW(FilePath(link).c_str(), root.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    std::wprintf(L"generated %ld folders and %ld files in %.1f s below %ls\n", folders, files,
                 Seconds(Now() - start), root.c_str());
    if (!IsLink(link))
        std::wprintf(L"link wanted: %ls -> %ls\n", link.c_str(), root.c_str());
    return 0;
}

int RemoveFolders()
{
    const std::wstring root = FolderTreeRoot();
    RemoveFolderTree(root);
    if (::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES)
        std::wprintf(L"%ls is left: remove it by hand\n", root.c_str());
    return 0;
}

// A key tree below one scratch key of HKEY_CURRENT_USER\Software, each level's fan-out
// given, made key by key or imported by the registry editor from a file; removed, with
// everything below, when the object goes.
class KeyTree {
  public:
    KeyTree(std::vector<int> fanOut, bool imported) : fanOut_(std::move(fanOut))
    {
        if (!root_.Created())
            Fail(L"cannot create the key " + root_.Path());
        RemoveLeftovers(); // the trees of runs that were stopped before their clean-up
        if (imported)
            Import();
        else
            CreateBelow(root_.Key(), 0);
    }

    long Count() const noexcept { return count_; }
    // The top key's name below HKEY_CURRENT_USER\Software, and its path below the hive.
    const std::wstring& Name() const noexcept { return root_.Name(); }
    const std::wstring& Path() const noexcept { return root_.Path(); }

  private:
    static std::wstring LevelName(size_t level, int index)
    {
        return std::wstring(1, static_cast<wchar_t>(L'a' + level)) + std::to_wstring(index);
    }

    void CreateBelow(HKEY parent, size_t level)
    {
        if (level == fanOut_.size())
            return;
        for (int i = 0; i < fanOut_[level]; ++i) {
            unique_hkey key;
            const LONG status =
                ::RegCreateKeyExW(parent, LevelName(level, i).c_str(), 0, nullptr, 0,
                                  KEY_CREATE_SUB_KEY, nullptr, key.put(), nullptr);
            if (status != ERROR_SUCCESS) {
                ::SetLastError(static_cast<DWORD>(status));
                Fail(L"cannot create the key " + LevelName(level, i));
            }
            ++count_;
            CreateBelow(key.get(), level + 1);
        }
    }

    void AddSections(std::wstring& text, const std::wstring& path, size_t level)
    {
        if (level == fanOut_.size())
            return;
        for (int i = 0; i < fanOut_[level]; ++i) {
            const std::wstring child = path + L"\\" + LevelName(level, i);
            text += L"[" + child + L"]\r\n\r\n";
            ++count_;
            AddSections(text, child, level + 1);
        }
    }

    // As a user brings a tree in: a .reg file that the registry editor imports silently.
    void Import()
    {
        std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n";
        AddSections(text, L"HKEY_CURRENT_USER\\" + root_.Path(), 0);
        wchar_t folder[MAX_PATH];
        ::GetTempPathW(MAX_PATH, folder);
        const std::wstring file = std::wstring(folder) + L"TestFileACL_scanbench.reg";
        {
            const unique_hfile out(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            DWORD written = 0;
            if (!out ||
                !::WriteFile(out.get(), text.data(),
                             static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr))
                Fail(L"cannot write " + file);
        }
        wchar_t windows[MAX_PATH];
        ::GetWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring editor = std::wstring(windows) + L"\\regedit.exe";
        if (!RunForOutput(editor, L"\"" + editor + L"\" /s \"" + file + L"\""))
            Fail(L"cannot start " + editor);
        ::DeleteFileW(file.c_str());
        unique_hkey last;
        std::wstring lastPath = root_.Path();
        for (size_t level = 0; level < fanOut_.size(); ++level)
            lastPath += L"\\" + LevelName(level, fanOut_[level] - 1);
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, lastPath.c_str(), 0, KEY_READ, last.put()) !=
            ERROR_SUCCESS)
            Fail(L"the registry editor did not import the tree");
    }

    const ScratchKey root_{TreeName};
    std::vector<int> fanOut_;
    long count_ = 1; // the root
};

// The bare loop

struct BareRound {
    double Ms = 0;
    long Items = 0;
    std::wstring Work; // BareScan's line on what the round did
};

// One round of BareScan in a process of its own; its output comes through a pipe.
BareRound RunBare(const std::wstring& program, const std::wstring& mode, const std::wstring& start)
{
    const std::optional<std::string> run =
        RunForOutput(program, L"\"" + program + L"\" " + mode + L" \"" + start + L"\" 1");
    if (!run)
        Fail(L"cannot start " + program);
    const std::string& output = *run;

    BareRound round;
    const size_t summary = output.rfind("bare scan: ");
    if (summary == std::string::npos ||
        std::sscanf(output.c_str() + summary, "bare scan: %ld items in %lf ms", &round.Items,
                    &round.Ms) != 2)
        Fail(L"no figures from the bare loop");
    const size_t work = output.find(", ");
    const size_t end = output.find_first_of("\r\n", work);
    if (work != std::string::npos && end != std::string::npos)
        for (size_t i = work + 2; i < end; ++i)
            round.Work += static_cast<wchar_t>(static_cast<unsigned char>(output[i]));
    return round;
}

// The program and its window, from outside

// Memory in the program's process, for the controls' messages whose pointers the system
// does not carry from one process to another.
class RemoteBlock {
  public:
    RemoteBlock(HANDLE process, size_t size)
        : process_(process), at_(static_cast<BYTE*>(::VirtualAllocEx(
                                 process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)))
    {
        if (!at_)
            Fail(L"no memory in the program's process");
    }
    ~RemoteBlock() { ::VirtualFreeEx(process_, at_, 0, MEM_RELEASE); }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    LPARAM At(size_t offset) const noexcept { return reinterpret_cast<LPARAM>(at_ + offset); }
    void Write(size_t offset, const void* data, size_t size) const
    {
        if (!::WriteProcessMemory(process_, at_ + offset, data, size, nullptr))
            Fail(L"cannot write to the program's memory");
    }
    void Read(LPCVOID from, void* data, size_t size) const
    {
        if (!::ReadProcessMemory(process_, from, data, size, nullptr))
            Fail(L"cannot read the program's memory");
    }

  private:
    HANDLE process_;
    BYTE* at_;
};

// The program's main window and the controls that a user of the scans touches, in a
// process of its own that ends with the object.
class Program {
  public:
    explicit Program(const std::wstring& path) : started_(path)
    {
        if (!started_.Running())
            Fail(L"cannot start " + path);
        remote_.emplace(started_.Process(), TextOffset + TextChars * sizeof(wchar_t));
        if (!started_.WaitForWindow(L"TestFileACL.Form", std::chrono::milliseconds(WaitBoundMs)))
            Fail(L"the main window did not show");
        ::EnumChildWindows(started_.Window(), &Program::TakeControl,
                           reinterpret_cast<LPARAM>(this));
        // The registry tree is made when its page first shows (ShowPage).
        if (!shellTree_ || !tabs_ || !button_ || !memo_ || !status_)
            Fail(L"the window lacks a control");
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        DWORD_PTR result = 0;
        if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL,
                                   static_cast<UINT>(WaitBoundMs), &result))
            Fail(L"the program does not answer");
        return static_cast<LRESULT>(result);
    }

    HTREEITEM Next(HWND tree, UINT relation, HTREEITEM item = nullptr) const
    {
        return reinterpret_cast<HTREEITEM>(
            Send(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }

    std::wstring ItemText(HWND tree, HTREEITEM item) const
    {
        TVITEMW data{};
        data.mask = TVIF_HANDLE | TVIF_TEXT;
        data.hItem = item;
        data.pszText = reinterpret_cast<wchar_t*>(remote_->At(TextOffset));
        data.cchTextMax = ItemChars;
        remote_->Write(0, &data, sizeof data);
        if (!Send(tree, TVM_GETITEMW, 0, remote_->At(0)))
            Fail(L"cannot read a tree item");
        return RemoteText(ItemChars);
    }

    // The item named text among first and the siblings after it.
    HTREEITEM ItemNamed(HWND tree, HTREEITEM first, const std::wstring& text) const
    {
        for (HTREEITEM item = first; item; item = Next(tree, TVGN_NEXT, item))
            if (ItemText(tree, item) == text)
                return item;
        Fail(L"no item " + text + L" in the tree");
    }
    HTREEITEM ChildNamed(HWND tree, HTREEITEM parent, const std::wstring& text) const
    {
        return ItemNamed(tree, Next(tree, TVGN_CHILD, parent), text);
    }

    void Select(HWND tree, HTREEITEM item) const
    {
        Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        if (Next(tree, TVGN_CARET) != item)
            Fail(L"the tree did not select the item");
    }

    // As the user expands: the item selected, the numpad's + pressed on the tree; waits
    // until its children are listed (the placeholder of an unlisted key has no text).
    void Expand(HWND tree, HTREEITEM item) const
    {
        Select(tree, item);
        constexpr LPARAM scanCode = 0x4E << 16;
        ::PostMessageW(tree, WM_KEYDOWN, VK_ADD, scanCode | 1);
        ::PostMessageW(tree, WM_KEYUP, VK_ADD, scanCode | 1 | (LPARAM{3} << 30));
        // The children are replaced while the item expands: they are read once it shows
        // expanded.
        WaitFor(L"the expansion", [&] {
            if (!(Send(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) &
                  TVIS_EXPANDED))
                return false;
            const HTREEITEM child = Next(tree, TVGN_CHILD, item);
            return child && !ItemText(tree, child).empty();
        });
    }

    // The page control's page, as the program learns of a change of page; its tree (0: the
    // shell tree, 1: the registry tree).
    HWND ShowPage(int index)
    {
        Send(tabs_, TCM_SETCURFOCUS, static_cast<WPARAM>(index));
        ::EnumChildWindows(started_.Window(), &Program::TakeControl,
                           reinterpret_cast<LPARAM>(this));
        const HWND pageTree = index == 0 ? shellTree_ : regTree_;
        if (Send(tabs_, TCM_GETCURSEL) != index || !pageTree || !::IsWindowVisible(pageTree))
            Fail(L"the page did not change");
        return pageTree;
    }

    // The status bar's one panel; empty when the program did not answer within
    // AnswerBoundMs, and waitedMs how long the answer took.
    std::optional<std::wstring> StatusText(double& waitedMs) const
    {
        const LONGLONG start = Now();
        DWORD_PTR length = 0;
        const bool answered =
            ::SendMessageTimeoutW(status_, SB_GETTEXTLENGTHW, 0, 0, SMTO_NORMAL, AnswerBoundMs,
                                  &length) &&
            LOWORD(length) < TextChars &&
            ::SendMessageTimeoutW(status_, SB_GETTEXTW, 0, remote_->At(TextOffset), SMTO_NORMAL,
                                  AnswerBoundMs, &length);
        waitedMs = Milliseconds(start);
        if (!answered)
            return std::nullopt;
        return RemoteText(LOWORD(length) + 1);
    }

    // Clicks the button and times it until the status bar reads "Terminé".
    struct Scan {
        double Ms = 0;
        int Polls = 0;
        int Unanswered = 0;
        double LongestAnswerMs = 0;
    };
    Scan ClickAndWait() const
    {
        double waited = 0;
        if (StatusText(waited) == Done)
            Fail(L"the status bar reads Termin\u00e9 before the click");
        Scan scan;
        const LONGLONG start = Now();
        if (!::PostMessageW(button_, BM_CLICK, 0, 0))
            Fail(L"cannot click the button");
        for (;;) {
            const std::optional<std::wstring> text = StatusText(waited);
            ++scan.Polls;
            scan.LongestAnswerMs = std::max(scan.LongestAnswerMs, waited);
            if (!text)
                ++scan.Unanswered;
            else if (*text == Done)
                break;
            if (Milliseconds(start) > ScanBoundMs)
                Fail(L"the scan did not end");
            ::Sleep(10);
        }
        scan.Ms = Milliseconds(start);
        return scan;
    }

    // The memo's lines once it has taken the lines waiting for it.
    long MemoLines() const
    {
        LRESULT lines = -1;
        for (int i = 0; i < 50; ++i) {
            const LRESULT now = Send(memo_, EM_GETLINECOUNT);
            if (now == lines)
                break;
            lines = now;
            ::Sleep(100);
        }
        // An empty edit counts one line.
        return Send(memo_, WM_GETTEXTLENGTH) == 0 ? 0 : static_cast<long>(lines);
    }

  private:
    static constexpr size_t TextOffset = 256; // after a TVITEMW
    static constexpr int TextChars = 32768;   // the longest path
    static constexpr int ItemChars = 1024;    // a tree item's caption

    // The text that a message left in the block's text area, at most chars long.
    std::wstring RemoteText(size_t chars) const
    {
        std::vector<wchar_t> text(std::min<size_t>(chars, TextChars) + 1, L'\0');
        remote_->Read(reinterpret_cast<LPCVOID>(remote_->At(TextOffset)), text.data(),
                      (text.size() - 1) * sizeof(wchar_t));
        return text.data();
    }

    static BOOL CALLBACK TakeControl(HWND window, LPARAM context)
    {
        auto& program = *reinterpret_cast<Program*>(context);
        wchar_t name[64];
        if (!::GetClassNameW(window, name, 64))
            return TRUE;
        const std::wstring kind = name;
        if (kind == WC_TREEVIEWW) {
            const HTREEITEM root = program.Next(window, TVGN_ROOT);
            const bool registry = root && program.ItemText(window, root) == L"HKEY_LOCAL_MACHINE";
            (registry ? program.regTree_ : program.shellTree_) = window;
        }
        else if (kind == WC_TABCONTROLW)
            program.tabs_ = window;
        else if (kind == STATUSCLASSNAMEW)
            program.status_ = window;
        else if (kind == WC_EDITW)
            program.memo_ = window;
        else if (kind == WC_BUTTONW) {
            wchar_t caption[64];
            if (::GetWindowTextW(window, caption, 64) &&
                std::wcscmp(caption, L"Lister les Labels") == 0)
                program.button_ = window;
        }
        return TRUE;
    }

    testsupport::StartedProgram started_;
    std::optional<RemoteBlock> remote_; // made with the process, freed before it closes
    HWND shellTree_ = nullptr;
    HWND regTree_ = nullptr;
    HWND tabs_ = nullptr;
    HWND button_ = nullptr;
    HWND memo_ = nullptr;
    HWND status_ = nullptr;
};

// The measurement

std::wstring Times(const std::vector<double>& ms)
{
    std::wstring text;
    for (double t : ms) {
        wchar_t one[32];
        std::swprintf(one, 32, L"%ls%.1f", text.empty() ? L"" : L", ", t);
        text += one;
    }
    return text;
}

// Rounds of one bare loop and one scan each, in turn; the item scanned is selected again
// (another one in between) before each scan, which clears the status bar's end text.
int Measure(const Program& program, HWND tree, HTREEITEM item, HTREEITEM other,
            const std::wstring& bare, const std::wstring& mode, const std::wstring& start,
            int rounds, const wchar_t* unit)
{
    std::vector<double> scans;
    std::vector<double> bares;
    long items = 0;
    for (int round = 1; round <= rounds; ++round) {
        const BareRound loop = RunBare(bare, mode, start);
        if (round == 1)
            std::wprintf(L"bare loop's work: %ls\n", loop.Work.c_str());
        items = loop.Items;
        bares.push_back(loop.Ms);

        program.Select(tree, other);
        program.Select(tree, item);
        const Program::Scan scan = program.ClickAndWait();
        scans.push_back(scan.Ms);
        std::wprintf(L"round %d: scan %.1f ms (status read %d times, answers within %.1f ms, "
                     L"%d unanswered); bare loop %.1f ms\n",
                     round, scan.Ms, scan.Polls, scan.LongestAnswerMs, scan.Unanswered, loop.Ms);
        std::fflush(stdout);
    }
    const double scan = *std::min_element(scans.begin(), scans.end());
    const double loop = *std::min_element(bares.begin(), bares.end());
    std::wprintf(L"scan, click to \"%ls\": best %9.1f ms (%ls), %8.0f %ls per second\n", Done, scan,
                 Times(scans).c_str(), items / (scan / 1000), unit);
    std::wprintf(L"bare loop:              best %9.1f ms (%ls), %8.0f %ls per second\n", loop,
                 Times(bares).c_str(), items / (loop / 1000), unit);
    std::wprintf(L"ratio (bare loop / scan): %.2f\n", loop / scan);
    std::wprintf(L"memo: %ld lines\n", program.MemoLines());
    return 0;
}

// The console program, from outside

// A program run in a process of its own until it ends, its output read through a pipe.
struct TimedRun {
    double Ms = 0;
    std::string Output;
};

TimedRun RunTimed(const std::wstring& program, const std::wstring& arguments)
{
    const LONGLONG start = Now();
    std::optional<std::string> output = RunForOutput(program, L"\"" + program + L"\" " + arguments);
    if (!output)
        Fail(L"cannot start " + program);
    return {Milliseconds(start), std::move(*output)};
}

long LineCount(const std::string& text)
{
    return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
}

// Rounds of BareScan's access loop and of the console program's access, in turn, over start
// (a folder, or a key below HKEY_CURRENT_USER for keys).
int MeasureAccess(const std::wstring& console, const std::wstring& bare, bool keys,
                  const std::wstring& start, int rounds)
{
    const std::wstring item = keys ? L"HKCU\\" + start : start;
    const std::wstring asked = L"access \"" + item + L"\" --recurse --files --writable --level low";
    const std::wstring bareArguments =
        std::wstring(keys ? L"access-keys" : L"access-folders") + L" \"" + start + L"\" 1";
    std::vector<double> accesses;
    std::vector<double> bares;
    std::wprintf(L"access: TestFileACLCmd %ls\n", asked.c_str());
    for (int round = 1; round <= rounds; ++round) {
        const TimedRun loop = RunTimed(bare, bareArguments);
        const TimedRun access = RunTimed(console, asked);
        bares.push_back(loop.Ms);
        accesses.push_back(access.Ms);
        std::string work = loop.Output.substr(0, loop.Output.find_first_of("\r\n"));
        std::wprintf(L"round %d: access %.1f ms (%ld records); bare loop %.1f ms (%hs)\n", round,
                     access.Ms, LineCount(access.Output), loop.Ms, work.c_str());
        std::fflush(stdout);
    }
    const double access = *std::min_element(accesses.begin(), accesses.end());
    const double loop = *std::min_element(bares.begin(), bares.end());
    // Into a file, as a script has it written: Wine's pipes would be timed, not the program.
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"TestFileACL_accessbench.jsonl";
    TimedRun all =
        RunTimed(console, L"access \"" + item + L"\" --recurse --files --format json --output \"" +
                              file + L"\"");
    {
        const unique_hfile written(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
        char chunk[65536];
        DWORD got = 0;
        while (written && ::ReadFile(written.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
            all.Output.append(chunk, got);
    }
    ::DeleteFileW(file.c_str());
    const long items = LineCount(all.Output);
    std::wprintf(L"access --writable --level low: best %9.1f ms (%ls), %8.0f items per second\n",
                 access, Times(accesses).c_str(), items / (access / 1000));
    std::wprintf(L"bare loop:                     best %9.1f ms (%ls), %8.0f items per second\n",
                 loop, Times(bares).c_str(), items / (loop / 1000));
    std::wprintf(L"ratio (bare loop / access): %.2f\n", loop / access);
    std::wprintf(L"access, every item's record as JSON into a file (--output): %.1f ms, %ld "
                 L"records, %.1f MB; ratio (bare loop / access): %.2f\n",
                 all.Ms, items, all.Output.size() / 1048576.0, loop / all.Ms);
    return 0;
}

int AccessFolders(const std::wstring& console, const std::wstring& bare, int rounds)
{
    const std::wstring root = FolderTreeRoot();
    if (::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES)
        Fail(L"no tree at " + root + L": make it first (make-folders)");
    std::wprintf(L"tree: %ls\n", root.c_str());
    return MeasureAccess(console, bare, false, root, rounds);
}

int AccessKeys(const std::wstring& console, const std::wstring& bare, int rounds)
{
    const KeyTree keys({20, 20, 52}, false);
    std::wprintf(L"made %ld keys below HKCU\\%ls\n", keys.Count(), KeyParent.c_str());
    return MeasureAccess(console, bare, true, keys.Path(), rounds);
}

int Folders(const std::wstring& programPath, const std::wstring& bare, int rounds)
{
    const std::wstring root = FolderTreeRoot();
    if (::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES)
        Fail(L"no tree at " + root + L": make it first (make-folders)");
    const std::wstring chainLink = ChainEnd(root) + L"\\up";
    const std::wstring firstLink = root + L"\\f0\\up";
    std::wprintf(L"tree: %ls; link to it: %ls\n", root.c_str(),
                 IsLink(chainLink)   ? L"at the chain's end"
                 : IsLink(firstLink) ? L"in the first folder"
                                     : L"MISSING");

    Program program(programPath);
    const HWND tree = program.ShowPage(0);
    const HTREEITEM desktop = program.Next(tree, TVGN_ROOT);
    const HTREEITEM folder = program.ChildNamed(tree, desktop, TreeName);
    return Measure(program, tree, folder, desktop, bare, L"folders", root, rounds, L"entries");
}

int Keys(const std::wstring& programPath, const std::wstring& bare, int rounds,
         const std::wstring& shape)
{
    std::wprintf(L"making the keys (%ls)...\n", shape.c_str());
    std::fflush(stdout);
    const LONGLONG start = Now();
    const bool imported = shape == L"20x50x20-imported";
    const KeyTree keys(imported            ? std::vector<int>{20, 50, 20}
                       : shape == L"deep8" ? std::vector<int>{3, 3, 3, 3, 3, 4, 4, 4}
                                           : std::vector<int>{20, 20, 52},
                       imported);
    std::wprintf(L"made %ld keys below HKCU\\%ls in %.1f s%ls\n", keys.Count(), KeyParent.c_str(),
                 Seconds(Now() - start), imported ? L" (imported by the registry editor)" : L"");

    Program program(programPath);
    const HWND tree = program.ShowPage(1);
    const HTREEITEM hive =
        program.ItemNamed(tree, program.Next(tree, TVGN_ROOT), L"HKEY_CURRENT_USER");
    program.Expand(tree, hive);
    const HTREEITEM software = program.ChildNamed(tree, hive, KeyParent);
    program.Expand(tree, software);
    const HTREEITEM top = program.ChildNamed(tree, software, keys.Name());
    return Measure(program, tree, top, software, bare, L"keys", keys.Path(), rounds, L"keys");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const int rounds = argc > 4 ? std::max(1, _wtoi(argv[4])) : 3;
    // "Terminé" and the tree's names as they are, whatever the console's code page.
    _setmode(_fileno(stdout), _O_U8TEXT);
    _setmode(_fileno(stderr), _O_U8TEXT);
    try {
        if (mode == L"make-folders")
            return MakeFolders(argc > 2 ? argv[2] : L"wide");
        if (mode == L"remove-folders")
            return RemoveFolders();
        if (mode == L"folders" && argc > 3)
            return Folders(argv[2], argv[3], rounds);
        if (mode == L"keys" && argc > 3)
            return Keys(argv[2], argv[3], rounds, argc > 5 ? argv[5] : L"20x20x52");
        if (mode == L"access-folders" && argc > 3)
            return AccessFolders(argv[2], argv[3], rounds);
        if (mode == L"access-keys" && argc > 3)
            return AccessKeys(argv[2], argv[3], rounds);
    }
    catch (const Failure& failure) {
        std::fwprintf(stderr, L"ScanDriver: %ls\n", failure.What.c_str());
        return 1;
    }
    std::fwprintf(stderr, L"usage: ScanDriver make-folders [wide|leaves] | remove-folders | "
                          L"folders PROGRAM BARE [rounds] | keys PROGRAM BARE [rounds [SHAPE]] | "
                          L"access-folders|access-keys CONSOLE BARE [rounds]\n");
    return 2;
}
