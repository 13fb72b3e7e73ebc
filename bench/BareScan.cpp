// The bare loops that the label scans are held against: the work a scan cannot avoid and
// nothing else, in a process of their own, nothing shown.
//   BareScan folders FOLDER [rounds]  a recursive search below FOLDER, folders before their
//                                     contents, links not entered, the label part of each
//                                     folder read
//   BareScan keys SUBKEY [rounds]     below HKEY_CURRENT_USER: each key opened relative to its
//                                     parent, its label part read, its subkeys enumerated,
//                                     depth first
// Prints a line per round and last "bare scan: N items in T ms (best of R)", which
// ScanDriver reads (items: the entries below FOLDER, or the keys with SUBKEY itself).
#include "bench/BenchSupport.h"
#include "common/Owned.h"
#include "testsupport/RegistryNames.h"

#include <cstdio>

using namespace bench;

namespace {

// What one round met.
struct Count {
    long Items = 0;
    long Reads = 0;    // label parts asked for
    long Failed = 0;   // of which the system refused
    long Labelled = 0; // of which held a label entry
    DWORD LastError = 0;
};

// The label part of files and keys into one block, kept from one read to the next and
// grown only when a read says it needs more.
class LabelReader {
  public:
    explicit LabelReader(Count& count) : count_(count) {}

    void ReadFile(const std::wstring& path)
    {
        const std::wstring name = FilePath(path);
        DWORD needed = 0;
        const auto read = [&]() -> DWORD {
            return ::GetFileSecurityW(name.c_str(), LABEL_SECURITY_INFORMATION, Block(), Size(),
                                      &needed)
                       ? ERROR_SUCCESS
                       : ::GetLastError();
        };
        DWORD error = read();
        if (error == ERROR_INSUFFICIENT_BUFFER) {
            block_.resize(needed);
            error = read();
        }
        Look(error);
    }

    void ReadKey(HKEY key)
    {
        DWORD size = Size();
        LONG status = ::RegGetKeySecurity(key, LABEL_SECURITY_INFORMATION, Block(), &size);
        if (status == ERROR_INSUFFICIENT_BUFFER) {
            block_.resize(size);
            size = Size();
            status = ::RegGetKeySecurity(key, LABEL_SECURITY_INFORMATION, Block(), &size);
        }
        Look(static_cast<DWORD>(status));
    }

  private:
    PSECURITY_DESCRIPTOR Block() noexcept { return block_.data(); }
    DWORD Size() const noexcept { return static_cast<DWORD>(block_.size()); }

    // A label is an entry of the SACL part that the read asked for.
    void Look(DWORD error)
    {
        ++count_.Reads;
        if (error != ERROR_SUCCESS) {
            ++count_.Failed;
            count_.LastError = error;
            return;
        }
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL sacl = nullptr;
        if (::GetSecurityDescriptorSacl(Block(), &present, &sacl, &defaulted) && present && sacl &&
            sacl->AceCount > 0)
            ++count_.Labelled;
    }

    Count& count_;
    std::vector<BYTE> block_ = std::vector<BYTE>(4096);
};

void WalkFolder(const std::wstring& folder, LabelReader& labels, Count& count)
{
    labels.ReadFile(folder);
    WIN32_FIND_DATAW found;
    const unique_hfind search(::FindFirstFileExW(FilePath(folder + L"\\*").c_str(), FindExInfoBasic,
                                                 &found, FindExSearchNameMatch, nullptr,
                                                 FIND_FIRST_EX_LARGE_FETCH));
    if (!search)
        return;
    do {
        if (IsDotEntry(found.cFileName))
            continue;
        ++count.Items;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const std::wstring child = folder + L"\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            labels.ReadFile(child); // a link: its own label, never what it leads to
        else
            WalkFolder(child, labels, count);
    } while (::FindNextFileW(search.get(), &found));
}

void WalkKey(HKEY parent, const std::wstring& name, LabelReader& labels, Count& count)
{
    unique_hkey key;
    if (::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return;
    ++count.Items;
    labels.ReadKey(key.get());
    for (const std::wstring& child : testsupport::SubkeyNames(key.get()))
        WalkKey(key.get(), child, labels, count);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 2 ? argv[1] : L"";
    if (mode != L"folders" && mode != L"keys") {
        std::fwprintf(stderr, L"usage: BareScan folders FOLDER [rounds] | keys SUBKEY [rounds]\n");
        return 2;
    }
    const std::wstring start = argv[2];
    const int rounds = argc > 3 ? std::max(1, _wtoi(argv[3])) : 3;
    double best = 0;
    long items = 0;
    for (int round = 1; round <= rounds; ++round) {
        Count count;
        LabelReader labels(count);
        const LONGLONG begin = Now();
        if (mode == L"folders")
            WalkFolder(start, labels, count);
        else
            WalkKey(HKEY_CURRENT_USER, start, labels, count);
        const double ms = Seconds(Now() - begin) * 1000;
        std::wprintf(L"round %d: %.1f ms, %ld %ls, %ld label reads, %ld failed (last error "
                     L"%lu), %ld labelled\n",
                     round, ms, count.Items, mode == L"folders" ? L"entries" : L"keys", count.Reads,
                     count.Failed, count.LastError, count.Labelled);
        if (round == 1 || ms < best)
            best = ms;
        items = count.Items;
    }
    std::wprintf(L"bare scan: %ld items in %.1f ms (best of %d)\n", items, best, rounds);
    return 0;
}
