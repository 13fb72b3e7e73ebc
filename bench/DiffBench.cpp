// diff over two generated dumps of about 1,000,000 items each, against a loop that only reads
// and parses both files with the same reader: the time and the peak memory of each, each run
// in a process of its own so that its peak is its own, and the ratio of their speeds.
//
//   DiffBench [items in thousands]           generates the dumps, runs both, prints the figures
//   DiffBench diff|read <old> <new>          one run, in this process: prints its figures
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include "bench/BenchSupport.h"
#include "console/DumpDiff.h"
#include "console/DumpReader.h"
#include "console/DumpRecords.h"
#include "console/Verbs.h"
#include "testsupport/FakeAccount.h"
#include "testsupport/FakeReaders.h"
#include "testsupport/Sddl.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace bench;

namespace {

// Text that goes nowhere: the figures are the reading's and the comparison's, not a console's.
class TDiscard final : public TTextOut {
  public:
    void Write(std::wstring_view text) override { written += text.size(); }
    size_t written = 0;
};

// The dump's start and the tree below it: 100 folders of 100 folders of 99 files.
const std::wstring Start = L"C:\\Donn\u00e9es";
constexpr int Top = 100;
constexpr int Middle = 100;

// Descriptors as NTFS gives a tree that inherits from its root: the folders' entries
// inherited by folders and files, the files' by files.
const wchar_t* const RootSddl =
    L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;0x4;;;BU)"
    L"(A;OICIIO;GA;;;CO)";
const wchar_t* const FolderSddl =
    L"O:BAG:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)"
    L"(A;CIID;0x4;;;BU)(A;OICIIOID;GA;;;CO)";
const wchar_t* const FileSddl = L"O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
// What the new dump changes: an entry given to one top folder and inherited below it, an
// owner, a folder's DACL protected, files removed and added.
const wchar_t* const Granted = L"(A;OICI;0x1301bf;;;S-1-5-21-1-2-3-1001)";
const wchar_t* const GrantedToFolders = L"(A;OICIID;0x1301bf;;;S-1-5-21-1-2-3-1001)";
const wchar_t* const GrantedToFiles = L"(A;ID;0x1301bf;;;S-1-5-21-1-2-3-1001)";
constexpr int GrantedTop = 7;

std::wstring Number(int value, int digits)
{
    std::wstring text = std::to_wstring(value);
    return std::wstring(digits - std::min<int>(digits, static_cast<int>(text.size())), L'0') + text;
}

// Writes one dump; the new one with the changes. The result is its count of items.
unsigned long long Generate(const std::wstring& path, bool changed, int files)
{
    testsupport::FakeAccount account;
    account.NameEachSid = true;
    TOutputFile file(path, false);
    TDumpOut out(TFormat::Json, file, account);
    std::vector<std::vector<BYTE>> blocks;
    std::vector<std::wstring> made;
    const auto block = [&](const std::wstring& sddl) -> const std::vector<BYTE>& {
        for (size_t i = 0; i < made.size(); ++i)
            if (made[i] == sddl)
                return blocks[i];
        made.push_back(sddl);
        return blocks.emplace_back(testsupport::DescriptorFromSddl(sddl));
    };
    const auto item = [&](const std::wstring& name, TItemKind kind, const std::wstring& sddl) {
        TDumpedItem dumped;
        dumped.Item = name;
        dumped.Kind = kind;
        if (kind != TItemKind::File)
            dumped.Listed = true;
        // The owner, the group, the DACL and an empty label, read in one call.
        dumped.Descriptor = block(sddl + L"S:");
        dumped.Read = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                      DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
        // Without the security privilege, as most users run it.
        dumped.Failures.push_back(
            {SACL_SECURITY_INFORMATION, L"privil\u00e8ge de s\u00e9curit\u00e9 non d\u00e9tenu"});
        out.Item(dumped);
    };
    item(Start, TItemKind::Folder, RootSddl);
    for (int top = 0; top < Top; ++top) {
        const bool granted = changed && top == GrantedTop;
        const std::wstring topName = Start + L"\\d" + Number(top, 3);
        std::wstring topSddl = FolderSddl;
        if (granted)
            topSddl += Granted;
        if (changed && top == 70)
            topSddl = L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
                      L"(A;CI;0x4;;;BU)(A;OICIIO;GA;;;CO)";
        item(topName, TItemKind::Folder, topSddl);
        for (int middle = 0; middle < Middle; ++middle) {
            const std::wstring middleName = topName + L"\\d" + Number(middle, 3);
            std::wstring middleSddl =
                granted ? std::wstring(FolderSddl) + GrantedToFolders : std::wstring(FolderSddl);
            if (changed && top == 42 && middle == 13)
                middleSddl.replace(2, 2, L"S-1-5-21-1-2-3-1001");
            item(middleName, TItemKind::Folder, middleSddl);
            const std::wstring fileSddl =
                granted ? std::wstring(FileSddl) + GrantedToFiles : std::wstring(FileSddl);
            for (int f = 0; f < files; ++f) {
                if (changed && top == 50 && middle == 50 && f >= 10 && f < 15)
                    continue;
                item(middleName + L"\\f" + Number(f, 3) + L".txt", TItemKind::File, fileSddl);
            }
            if (changed && top == 60 && middle == 60)
                for (int g = 0; g < 5; ++g)
                    item(middleName + L"\\g" + Number(g, 3) + L".txt", TItemKind::File, fileSddl);
        }
    }
    out.End(Start, {DumpFilesOption}, true);
    file.Replace();
    return out.Items();
}

// The process's peak memory: its working set and its private bytes, in MiB.
struct Memory {
    double WorkingSet;
    double Private;
};

Memory PeakMemory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return {static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20),
            static_cast<double>(counters.PeakPagefileUsage) / (1 << 20)};
}

// One run in this process: "diff" runs the verb, "read" only reads and parses both dumps in
// step. Prints "seconds working-set private status records".
int RunOne(const std::wstring& mode, const std::wstring& old, const std::wstring& now)
{
    const LONGLONG start = Now();
    int status = 0;
    unsigned long long records = 0;
    if (mode == L"diff") {
        testsupport::FakeFileReader files;
        testsupport::FakeKeyReader keys;
        testsupport::FakeAccount lookup;
        TRegistryExt registry;
        TCommandReaders readers{files, keys, registry, lookup};
        TDiscard out;
        TDiscard err;
        const std::vector<std::wstring> arguments{L"diff", old, now, L"--format", L"json"};
        status = RunCommandLine(arguments, readers, out, err);
        records = out.written;
    }
    else {
        try {
            TDumpReader a(old);
            TDumpReader b(now);
            TDumpItem x;
            TDumpItem y;
            bool moreA = true;
            bool moreB = true;
            while (moreA || moreB) {
                if (moreA && (moreA = a.Next(x)))
                    ++records;
                if (moreB && (moreB = b.Next(y)))
                    ++records;
            }
        }
        catch (const Exception& e) {
            std::fwprintf(stderr, L"%ls\n", e.Message().c_str());
            status = 1;
        }
    }
    const double seconds = Seconds(Now() - start);
    const Memory peak = PeakMemory();
    std::printf("%.3f %.1f %.1f %d %llu\n", seconds, peak.WorkingSet, peak.Private, status,
                records);
    return 0;
}

struct Figures {
    double Seconds = 0;
    double WorkingSet = 0;
    double Private = 0;
    int Status = -1;
    unsigned long long Records = 0;
};

std::optional<Figures> RunChild(const std::wstring& self, const wchar_t* mode,
                                const std::wstring& old, const std::wstring& now)
{
    const std::optional<std::string> output =
        RunForOutput(self, L"\"" + self + L"\" " + mode + L" \"" + old + L"\" \"" + now + L"\"");
    Figures figures;
    if (!output ||
        std::sscanf(output->c_str(), "%lf %lf %lf %d %llu", &figures.Seconds, &figures.WorkingSet,
                    &figures.Private, &figures.Status, &figures.Records) != 5)
        return std::nullopt;
    return figures;
}

LONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

} // namespace

int main()
{
    int argc = 0;
    const unique_hlocal argvBlock(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    const auto argv = static_cast<LPWSTR*>(argvBlock.get());
    if (argv && argc == 4)
        return RunOne(argv[1], argv[2], argv[3]);
    // About a million items: 1 + 100 + 10,000 folders and 99 files in each of the 10,000.
    int files = 99;
    if (argv && argc > 1)
        files = std::max(1, (_wtoi(argv[1]) * 1000 - 1 - Top - Top * Middle) / (Top * Middle));
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));

    ScratchFolder scratch(L"DiffBench");
    if (!scratch.Created()) {
        std::fwprintf(stderr, L"cannot create %ls\n", scratch.Path().c_str());
        return 1;
    }
    const std::wstring old = scratch.PathOf(L"old.jsonl");
    const std::wstring now = scratch.PathOf(L"new.jsonl");
    LONGLONG start = Now();
    unsigned long long oldItems = 0;
    unsigned long long newItems = 0;
    try {
        oldItems = Generate(old, false, files);
        newItems = Generate(now, true, files);
    }
    catch (const Exception& e) {
        std::fwprintf(stderr, L"cannot write the dumps: %ls\n", e.Message().c_str());
        return 1;
    }
    std::printf("dumps: %llu and %llu items, %.1f and %.1f MiB (%.0f bytes per item), made in "
                "%.1f s\n",
                oldItems, newItems, FileSize(old) / 1048576.0, FileSize(now) / 1048576.0,
                static_cast<double>(FileSize(old)) / static_cast<double>(oldItems),
                Seconds(Now() - start));
    std::fflush(stdout);

    // Each twice, in turn, so that both find the files cached alike; the best time of each.
    std::optional<Figures> best[2];
    const wchar_t* modes[] = {L"read", L"diff"};
    for (int round = 0; round < 2; ++round) {
        for (int m = 0; m < 2; ++m) {
            const std::optional<Figures> ran = RunChild(self, modes[m], old, now);
            if (!ran) {
                std::fwprintf(stderr, L"the %ls run gave no figures\n", modes[m]);
                return 1;
            }
            std::printf("  %-4ls round %d: %.2f s, peak working set %.1f MiB, peak private %.1f "
                        "MiB, status %d\n",
                        modes[m], round + 1, ran->Seconds, ran->WorkingSet, ran->Private,
                        ran->Status);
            std::fflush(stdout);
            if (!best[m] || ran->Seconds < best[m]->Seconds)
                best[m] = ran;
        }
    }
    {
        // What the comparison found, as a person reads it: a handful of records.
        testsupport::FakeFileReader files;
        testsupport::FakeKeyReader keys;
        testsupport::FakeAccount lookup;
        TRegistryExt registry;
        TCommandReaders readers{files, keys, registry, lookup};
        class : public TTextOut {
          public:
            void Write(std::wstring_view text) override { std::printf("%s", ToUtf8(text).c_str()); }
        } shown;
        std::printf("the differences:\n");
        const std::vector<std::wstring> arguments{L"diff", old, now};
        RunCommandLine(arguments, readers, shown, shown);
    }
    const Figures& read = *best[0];
    const Figures& diff = *best[1];
    std::printf("read and parse both: %.2f s (%.0f items/s), peak working set %.1f MiB\n",
                read.Seconds, static_cast<double>(oldItems + newItems) / read.Seconds,
                read.WorkingSet);
    std::printf("diff:                %.2f s (%.0f items/s), peak working set %.1f MiB, peak "
                "private %.1f MiB, status %d, %llu characters of differences\n",
                diff.Seconds, static_cast<double>(oldItems + newItems) / diff.Seconds,
                diff.WorkingSet, diff.Private, diff.Status, diff.Records);
    std::printf("diff speed / read-and-parse speed: %.2f (target: at least 0.5); diff memory "
                "under 1 GiB: %s\n",
                read.Seconds / diff.Seconds,
                diff.WorkingSet < 1024 && diff.Private < 1024 ? "yes" : "no");
    return 0;
}
