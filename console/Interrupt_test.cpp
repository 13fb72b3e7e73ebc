// Ctrl+C and Ctrl+Break ask a run to stop instead of ending the process: what the handler does
// with each signal, the stop request, and a signal sent to a program's own process group.
#include "console/Interrupt.h"

#include "testsupport/CtrlBreakRun.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StopOnCtrl, CtrlCAndCtrlBreakRequestTheStopAndOtherSignalsAreLeftToTheSystem)
{
    const std::pair<DWORD, bool> cases[] = {
        {CTRL_C_EVENT, true},       {CTRL_BREAK_EVENT, true},     {CTRL_CLOSE_EVENT, false},
        {CTRL_LOGOFF_EVENT, false}, {CTRL_SHUTDOWN_EVENT, false},
    };
    for (const auto& [signal, handled] : cases) {
        ClearStopRequest();
        EXPECT_EQ(StopOnCtrl(signal), handled) << signal;
        EXPECT_EQ(StopRequested(), handled) << signal;
    }
    ClearStopRequest();
}

TEST(StopOnCtrl, ARunStartsWithoutTheRequestOfAnEarlierOne)
{
    RequestStop();
    TStopOnCtrl stop;
    EXPECT_FALSE(stop.Requested());
    RequestStop();
    EXPECT_TRUE(stop.Requested());
    ClearStopRequest();
    EXPECT_FALSE(stop.Requested());
}

// The program run by the signal test below is this test program with this variable set: it
// then plays the child before any test runs.
constexpr const wchar_t* ChildVariable = L"TESTFILEACL_STOP_ON_CTRL_CHILD";
constexpr const char* ChildReady = "stop-on-ctrl: handler set";
constexpr DWORD ChildStopped = 3;
constexpr DWORD ChildNotStopped = 4;

// The child: sets the handler, says so, and ends with a status telling whether the stop was
// requested within the bound.
class ChildWaitingForTheStop : public ::testing::Environment {
  public:
    void SetUp() override
    {
        if (::GetEnvironmentVariableW(ChildVariable, nullptr, 0) == 0)
            return;
        TStopOnCtrl stop;
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), ChildReady,
                    static_cast<DWORD>(std::char_traits<char>::length(ChildReady)), &written,
                    nullptr);
        const bool stopped = testsupport::WaitFor([&] { return stop.Requested(); });
        ::ExitProcess(stopped ? ChildStopped : ChildNotStopped);
    }
};

[[maybe_unused]] const ::testing::Environment* const child =
    ::testing::AddGlobalTestEnvironment(new ChildWaitingForTheStop);

std::wstring ThisProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size())
            return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

// Without the handler the system's own would end the program with STATUS_CONTROL_C_EXIT.
TEST(StopOnCtrl, CtrlBreakToTheProgramsProcessGroupStopsItsRun)
{
    ASSERT_TRUE(::SetEnvironmentVariableW(ChildVariable, L"1"));
    const testsupport::BrokenRun run = testsupport::RunAndBreak(
        ThisProgram(), L"--gtest_filter=StopOnCtrl.ARunStartsWithoutTheRequestOfAnEarlierOne",
        [](const std::string& out, const std::string&) {
            return out.find(ChildReady) != std::string::npos;
        });
    ::SetEnvironmentVariableW(ChildVariable, nullptr);
    ASSERT_TRUE(run.Started);
    ASSERT_TRUE(run.Sent) << "output: " << run.Out << "\nerror: " << run.Err;
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.Status, ChildStopped) << "signal " << run.Signal << "\noutput: " << run.Out;
}

} // namespace
