// The console program's start: the arguments and the two standard sinks to the commands, with
// the progress line and the stop of a long run.
#include "console/ConsoleWatch.h"
#include "console/Verbs.h"

#include <string>
#include <vector>

int wmain(int argc, wchar_t* argv[])
{
    TStdHandleOut out(::GetStdHandle(STD_OUTPUT_HANDLE));
    TStdHandleOut err(::GetStdHandle(STD_ERROR_HANDLE));
    TConsoleWatch watch(ConsoleOf(::GetStdHandle(STD_ERROR_HANDLE)));
    TBesideProgress shownOut(out, watch);
    TBesideProgress shownErr(err, watch);
    const std::vector<std::wstring> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunProgram(arguments, shownOut, shownErr, RunsUnderWow64, &watch);
}
