// Compares the speed of a silent walk with a bare recursive file search over the same tree.
// Usage: WalkBench [folder]. Without a folder it generates a tree of about 10,000 folders
// and 50,000 files in the temporary folder and removes it afterwards.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>

#include "bench/BenchSupport.h"
#include "files/FolderLinks.h"
#include "files/UFiles.h"

using namespace bench;

namespace {

// The reference: the same search, recursion and subfolder paths, but nothing reported.
void BareLoop(const std::wstring& folder, long& entries)
{
    WIN32_FIND_DATAW found;
    unique_hfind search(::FindFirstFileExW((folder + L"*.*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
    if (!search)
        return;
    do {
        const wchar_t* name = found.cFileName;
        if (IsDotEntry(name))
            continue;
        ++entries;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            EntersFolder(found.dwFileAttributes, found.dwReserved0))
            BareLoop(folder + name + L"\\", entries);
    } while (::FindNextFileW(search.get(), &found));
}

} // namespace

int main()
{
    int argc = 0;
    const unique_hlocal argvBlock(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    const auto argv = static_cast<LPWSTR*>(argvBlock.get());
    std::wstring root;
    // The generated tree, removed when the run ends.
    std::optional<ScratchFolder> generated;
    if (argv && argc > 1) {
        root = argv[1];
        while (root.size() > 3 && root.back() == L'\\')
            root.pop_back();
    }
    else {
        generated.emplace(L"UFilesBench");
        root = generated->Path();
        if (!generated->Created()) {
            std::fwprintf(stderr, L"cannot create %ls (error %lu)\n", root.c_str(),
                          ::GetLastError());
            return 1;
        }
        long folders = 0;
        long files = 0;
        const LONGLONG start = Now();
        GenerateTree(root, TreeFanOut, folders, files);
        std::wprintf(L"generated %ld folders and %ld files in %.1f s\n", folders, files,
                     Seconds(Now() - start));
    }
    std::wprintf(L"tree: %ls\n", root.c_str());

    long walkerEntries = 0;
    TFiles walker(true);
    walker.OnEntry = [&walkerEntries](TFiles&, const std::wstring&, bool, bool&, bool&) {
        ++walkerEntries;
    };
    const std::wstring maskPath = root + L"\\*.*";
    const std::wstring folder = root + L"\\";

    // One walk of each first, so that both measure a warm cache.
    walker.Walk(maskPath, true, 0);
    long bareEntries = 0;
    BareLoop(folder, bareEntries);
    std::wprintf(L"entries: walker %ld (the start folder included), bare loop %ld\n", walkerEntries,
                 bareEntries);

    constexpr int Rounds = 5;
    double walkerSeconds = 0;
    double bareSeconds = 0;
    long walkerTotal = 0;
    long bareTotal = 0;
    for (int round = 1; round <= Rounds; ++round) {
        walkerEntries = 0;
        LONGLONG start = Now();
        walker.Walk(maskPath, true, 0);
        const double walkerTime = Seconds(Now() - start);

        bareEntries = 0;
        start = Now();
        BareLoop(folder, bareEntries);
        const double bareTime = Seconds(Now() - start);

        std::wprintf(L"round %d: walker %.0f entries/s, bare loop %.0f entries/s\n", round,
                     walkerEntries / walkerTime, bareEntries / bareTime);
        walkerSeconds += walkerTime;
        bareSeconds += bareTime;
        walkerTotal += walkerEntries;
        bareTotal += bareEntries;
    }

    const double walkerRate = walkerTotal / walkerSeconds;
    const double bareRate = bareTotal / bareSeconds;
    std::wprintf(L"walker:    %.0f entries/s\n", walkerRate);
    std::wprintf(L"bare loop: %.0f entries/s\n", bareRate);
    std::wprintf(L"ratio:     %.3f (walker / bare loop)\n", walkerRate / bareRate);
    return 0;
}
