// The bare loops that the label scans are held against: the work a scan cannot avoid and
// nothing else, in a process of their own, nothing shown.
//   BareScan folders FOLDER [rounds]  a recursive search below FOLDER, folders before their
//                                     contents, links not entered, the label part of each
//                                     folder read
//   BareScan keys SUBKEY [rounds]     below HKEY_CURRENT_USER: each key opened relative to its
//                                     parent, its label part read, its subkeys enumerated,
//                                     depth first
//   BareScan access-folders FOLDER [rounds]
//                                     the reads of access --recurse --files: FOLDER and each
//                                     entry below it opened for its descriptor (READ_CONTROL,
//                                     and the SACL's right with the security privilege, which
//                                     it enables where held, as the program does), its owner,
//                                     group, DACL and label (and SACL) read in one call
//   BareScan access-keys SUBKEY [rounds]
//                                     the same for keys: each opened relative to its parent
//                                     for reading (and its SACL), its parts read in one call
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

// Parts of the descriptors of files and keys into one block, kept from one read to the next
// and grown only when a read says it needs more.
class PartsReader {
  public:
    PartsReader(Count& count, SECURITY_INFORMATION parts) : count_(count), parts_(parts) {}

    // By path, as the label scan reads.
    void ReadFile(const std::wstring& path)
    {
        const std::wstring name = FilePath(path);
        Read([&](DWORD size, DWORD* needed) -> DWORD {
            return ::GetFileSecurityW(name.c_str(), parts_, block_.data(), size, needed)
                       ? ERROR_SUCCESS
                       : ::GetLastError();
        });
    }

    // Through a handle opened for the descriptor with access, as access reads: its "\\?\"
    // form, shared every way, a link itself.
    void ReadOpened(const std::wstring& path, DWORD access)
    {
        const unique_hfile item(::CreateFileW(
            (L"\\\\?\\" + path).c_str(), access,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!item)
            return Look(::GetLastError());
        Read([&](DWORD size, DWORD* needed) -> DWORD {
            return ::GetKernelObjectSecurity(item.get(), parts_, block_.data(), size, needed)
                       ? ERROR_SUCCESS
                       : ::GetLastError();
        });
    }

    void ReadKey(HKEY key)
    {
        Read([&](DWORD size, DWORD* needed) -> DWORD {
            *needed = size;
            return static_cast<DWORD>(::RegGetKeySecurity(key, parts_, block_.data(), needed));
        });
    }

  private:
    template <typename Call> void Read(const Call& call)
    {
        DWORD needed = 0;
        DWORD error = call(Size(), &needed);
        if (error == ERROR_INSUFFICIENT_BUFFER) {
            block_.resize(needed);
            error = call(Size(), &needed);
        }
        Look(error);
    }

    DWORD Size() const noexcept { return static_cast<DWORD>(block_.size()); }

    // A label is an entry of the SACL that the read asked for.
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
        if (::GetSecurityDescriptorSacl(block_.data(), &present, &sacl, &defaulted) && present &&
            sacl && sacl->AceCount > 0)
            ++count_.Labelled;
    }

    Count& count_;
    SECURITY_INFORMATION parts_;
    std::vector<BYTE> block_ = std::vector<BYTE>(4096);
};

void WalkFolder(const std::wstring& folder, PartsReader& labels, Count& count)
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

void WalkKey(HKEY parent, const std::wstring& name, PartsReader& labels, Count& count)
{
    unique_hkey key;
    if (::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return;
    ++count.Items;
    labels.ReadKey(key.get());
    for (const std::wstring& child : testsupport::SubkeyNames(key.get()))
        WalkKey(key.get(), child, labels, count);
}

// FOLDER and everything below it, each entry read, folders before their contents, links read
// as themselves and not entered.
void AccessWalkFolder(const std::wstring& folder, DWORD access, PartsReader& parts, Count& count)
{
    parts.ReadOpened(folder, access);
    WIN32_FIND_DATAW found;
    const unique_hfind search(::FindFirstFileExW((L"\\\\?\\" + folder + L"\\*").c_str(),
                                                 FindExInfoBasic, &found, FindExSearchNameMatch,
                                                 nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search)
        return;
    do {
        if (IsDotEntry(found.cFileName))
            continue;
        ++count.Items;
        const std::wstring child = folder + L"\\" + found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            AccessWalkFolder(child, access, parts, count);
        else
            parts.ReadOpened(child, access);
    } while (::FindNextFileW(search.get(), &found));
}

void AccessWalkKey(HKEY parent, const std::wstring& name, REGSAM access, PartsReader& parts,
                   Count& count)
{
    unique_hkey key;
    if (::RegOpenKeyExW(parent, name.c_str(), 0, access, key.put()) != ERROR_SUCCESS)
        return;
    ++count.Items;
    parts.ReadKey(key.get());
    for (const std::wstring& child : testsupport::SubkeyNames(key.get()))
        AccessWalkKey(key.get(), child, access, parts, count);
}

// Enables the security privilege where the token holds it, as the program does; whether it is
// on.
bool EnableSecurityPrivilege()
{
    unique_handle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put()))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, L"SeSecurityPrivilege", &privileges.Privileges[0].Luid))
        return false;
    return ::AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr,
                                   nullptr) &&
           ::GetLastError() == ERROR_SUCCESS;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 2 ? argv[1] : L"";
    if (mode != L"folders" && mode != L"keys" && mode != L"access-folders" &&
        mode != L"access-keys") {
        std::fwprintf(stderr, L"usage: BareScan folders|access-folders FOLDER [rounds] | "
                              L"keys|access-keys SUBKEY [rounds]\n");
        return 2;
    }
    const bool withSacl = mode.starts_with(L"access") && EnableSecurityPrivilege();
    const std::wstring start = argv[2];
    const int rounds = argc > 3 ? std::max(1, _wtoi(argv[3])) : 3;
    double best = 0;
    long items = 0;
    for (int round = 1; round <= rounds; ++round) {
        Count count;
        PartsReader labels(count, LABEL_SECURITY_INFORMATION);
        // What access reads: owner, group, DACL and label, and the SACL with the privilege.
        PartsReader parts(count, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                     DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION |
                                     (withSacl ? SACL_SECURITY_INFORMATION : 0));
        const DWORD saclRight = withSacl ? ACCESS_SYSTEM_SECURITY : 0;
        const LONGLONG begin = Now();
        if (mode == L"folders")
            WalkFolder(start, labels, count);
        else if (mode == L"keys")
            WalkKey(HKEY_CURRENT_USER, start, labels, count);
        else if (mode == L"access-folders")
            AccessWalkFolder(start, READ_CONTROL | saclRight, parts, count);
        else
            AccessWalkKey(HKEY_CURRENT_USER, start, KEY_READ | saclRight, parts, count);
        const double ms = Seconds(Now() - begin) * 1000;
        std::wprintf(L"round %d: %.1f ms, %ld %ls, %ld %ls reads, %ld failed (last error "
                     L"%lu), %ld labelled\n",
                     round, ms, count.Items, mode.ends_with(L"folders") ? L"entries" : L"keys",
                     count.Reads, mode.starts_with(L"access") ? L"descriptor" : L"label",
                     count.Failed, count.LastError, count.Labelled);
        if (round == 1 || ms < best)
            best = ms;
        items = count.Items;
    }
    std::wprintf(L"bare scan: %ld items in %.1f ms (best of %d)\n", items, best, rounds);
    return 0;
}
