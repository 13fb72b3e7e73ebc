// Removal of the scratch that crashed runs left behind: by the prefix of its name and by
// whether the process that made it still runs.
#include "testsupport/Leftovers.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport;

// Another run of this program with the given arguments, its output discarded.
class ChildRun {
  public:
    explicit ChildRun(const std::wstring& arguments, DWORD flags = 0)
    {
        wchar_t path[MAX_PATH];
        const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(path, length) + L"\" " + arguments;
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const unique_hfile nowhere(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                                 &inherited, OPEN_EXISTING, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = nowhere.get();
        PROCESS_INFORMATION started{};
        if (::CreateProcessW(path, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                             &startup, &started)) {
            process_.reset(started.hProcess);
            thread_.reset(started.hThread);
            id_ = started.dwProcessId;
        }
    }
    ~ChildRun() { Stop(); }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    bool Started() const noexcept { return static_cast<bool>(process_); }
    DWORD Id() const noexcept { return id_; }

    // Ends the process if it still runs. The handle stays, so that the id names a process
    // that has ended and goes to no other.
    void Stop()
    {
        if (process_ && ::TerminateProcess(process_.get(), 1))
            ::WaitForSingleObject(process_.get(), INFINITE);
    }

    // The exit code once the process has ended within the time; none otherwise.
    std::optional<DWORD> Wait(DWORD milliseconds)
    {
        DWORD code = 0;
        if (!process_ || ::WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(process_.get(), &code))
            return std::nullopt;
        return code;
    }

  private:
    unique_handle process_;
    unique_handle thread_;
    DWORD id_ = 0;
};

// Where scratch of one kind lives: keys below HKEY_CURRENT_USER\Software, folders in the
// temporary folder.
enum class ScratchPlace { Key, Folder };

enum class Owner { Ended, Running };

struct Case {
    ScratchPlace place;
    std::wstring before; // the name is before, the owner's id, after
    Owner owner;
    const wchar_t* after;
    bool removed;
};

const std::wstring Prefix(ScratchPrefix);

const Case Cases[] = {
    // Names as ScratchName makes them, their process ended.
    {ScratchPlace::Key, Prefix, Owner::Ended, L"-1-Registr2Test", true},
    {ScratchPlace::Key, Prefix, Owner::Ended, L"-12-\u0416\u4E2D tag", true},
    {ScratchPlace::Folder, Prefix, Owner::Ended, L"-2-TestFileACL_ui", true},
    {ScratchPlace::Folder, Prefix, Owner::Ended, L"-987654-", true},
    // A run still going keeps its scratch.
    {ScratchPlace::Key, Prefix, Owner::Running, L"-1-Registr2Test", false},
    {ScratchPlace::Folder, Prefix, Owner::Running, L"-2-UFiles", false},
    // Names that only look like scratch.
    {ScratchPlace::Key, L"X" + Prefix, Owner::Ended, L"-1-a", false},
    {ScratchPlace::Folder, Prefix.substr(0, Prefix.size() - 1), Owner::Ended, L"-1-a", false},
    {ScratchPlace::Folder, Prefix + L"x", Owner::Ended, L"-1-a", false},
    {ScratchPlace::Key, Prefix, Owner::Ended, L"", false},
    {ScratchPlace::Key, Prefix, Owner::Ended, L"x-1", false},
    {ScratchPlace::Folder, L"TestFileACL_ui-", Owner::Ended, L"-2", false},
};

// Makes the scratch with something below it: subkeys, one named with a NUL and a key below
// that (which the registry's tree deletion cannot reach), or files and folders that reach past
// the classic path limit.
void Make(ScratchPlace place, const std::wstring& name)
{
    if (place == ScratchPlace::Key) {
        unique_hkey key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\" + name + L"\\inner").c_str(),
                                    0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
        const unique_hkey hidden = CreateKeyNamed(key.get(), std::wstring(L"\0hidden", 7));
        ASSERT_TRUE(hidden);
        ASSERT_TRUE(CreateKeyNamed(hidden.get(), L"below"));
        return;
    }
    std::wstring path = L"\\\\?\\" + TempFolder() + L"\\" + name;
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
    for (wchar_t letter : {L'a', L'b', L'c'}) {
        path += L"\\" + std::wstring(100, letter);
        ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
    }
    const unique_hfile file(::CreateFileW((path + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
}

bool Exists(ScratchPlace place, const std::wstring& name)
{
    if (place == ScratchPlace::Key) {
        unique_hkey key;
        return ::RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\" + name).c_str(), 0, KEY_READ,
                               key.put()) == ERROR_SUCCESS;
    }
    return ::GetFileAttributesW((TempFolder() + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Remove(ScratchPlace place, const std::wstring& name)
{
    if (place == ScratchPlace::Key)
        DeleteKeyTree(SoftwareKey().get(), name);
    else
        RemoveFolderTree(TempFolder() + L"\\" + name);
}

// A run of this program that never gets to run: held before its first instruction.
ChildRun HeldRun()
{
    return ChildRun(L"--gtest_list_tests", CREATE_SUSPENDED);
}

TEST(Leftovers, RemovedWhenTheirProcessHasEndedAndTheirNameIsScratch)
{
    ChildRun ended = HeldRun();
    ChildRun running = HeldRun();
    ASSERT_TRUE(ended.Started());
    ASSERT_TRUE(running.Started());
    ended.Stop();
    ASSERT_FALSE(ProcessRunning(ended.Id()));
    ASSERT_TRUE(ProcessRunning(running.Id()));

    std::vector<std::wstring> names;
    for (const Case& c : Cases) {
        const DWORD owner = c.owner == Owner::Ended ? ended.Id() : running.Id();
        names.push_back(c.before + std::to_wstring(owner) + c.after);
        Remove(c.place, names.back());
        Make(c.place, names.back());
    }

    RemoveLeftovers();

    for (size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(::testing::Message() << names[i]);
        EXPECT_EQ(Exists(Cases[i].place, names[i]), !Cases[i].removed);
        Remove(Cases[i].place, names[i]);
    }
}

TEST(Leftovers, ATestProgramRemovesThemBeforeItsFirstTest)
{
    ChildRun ended = HeldRun();
    ASSERT_TRUE(ended.Started());
    ended.Stop();
    const std::wstring name = Prefix + std::to_wstring(ended.Id()) + L"-1-TestFileACL_ui";
    Make(ScratchPlace::Folder, name);

    ChildRun run(L"--gtest_filter=ScratchKey.*");
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(60000), std::optional<DWORD>(0));
    EXPECT_FALSE(Exists(ScratchPlace::Folder, name));
    Remove(ScratchPlace::Folder, name);
}

} // namespace
