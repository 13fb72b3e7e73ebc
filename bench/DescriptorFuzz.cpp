// Feeds the descriptor decoding, the entry texts and the SDDL rebuild with hostile descriptors:
// the test kit's corpus changed at random, each input ending a page whose next page cannot be
// read. Prints the inputs per second; an input that faults is saved to a file and the run ends
// with the fault's code.
// Usage: DescriptorFuzz [--seconds S] [--inputs N] [--seed N] [--crash file]
//   (60 seconds, no limit of inputs, a seed from the clock, DescriptorFuzz-crash.bin)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "bench/BenchSupport.h"
#include "testsupport/DescriptorFuzz.h"

using namespace bench;

int wmain(int argc, wchar_t** argv)
{
    double seconds = 60;
    unsigned long long inputs = ~0ULL;
    auto seed = static_cast<unsigned>(::GetTickCount());
    std::wstring crashFile = L"DescriptorFuzz-crash.bin";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--seconds")
            seconds = std::wcstod(argv[i + 1], nullptr);
        else if (option == L"--inputs")
            inputs = std::wcstoull(argv[i + 1], nullptr, 10);
        else if (option == L"--seed")
            seed = static_cast<unsigned>(std::wcstoul(argv[i + 1], nullptr, 10));
        else if (option == L"--crash")
            crashFile = argv[i + 1];
        else {
            std::fwprintf(stderr, L"unknown option %ls\n", option.c_str());
            return 2;
        }
    }
    // The crash file is named in full now: the handler runs when nothing may be allocated.
    if (!::GetFullPathNameW(crashFile.c_str(), MAX_PATH, testsupport::FuzzCrashFile, nullptr))
        return 2;

    const std::vector<testsupport::FuzzSeed> corpus = testsupport::FuzzCorpus();
    std::wprintf(L"corpus: %zu descriptors (%zu of %zu SDDL texts converted by this system)\n",
                 corpus.size(), corpus.size() - 2, std::size(testsupport::FuzzSddlTexts));
    std::wprintf(L"seed %u, crash file %ls\n", seed, testsupport::FuzzCrashFile);
    std::fflush(stdout);

    const LONGLONG start = Now();
    LONGLONG lastReport = start;
    const testsupport::FuzzTally tally =
        testsupport::FuzzInputs(corpus, seed, inputs, [&](const testsupport::FuzzTally& t) {
            if (t.Inputs % 256 != 0)
                return false;
            const LONGLONG now = Now();
            if (Seconds(now - lastReport) >= 10) {
                lastReport = now;
                std::wprintf(L"%llu inputs, %.0f per second\n", t.Inputs,
                             t.Inputs / Seconds(now - start));
                std::fflush(stdout);
            }
            return Seconds(now - start) >= seconds;
        });
    const double elapsed = Seconds(Now() - start);
    std::wprintf(L"inputs:    %llu in %.1f s\n", tally.Inputs, elapsed);
    std::wprintf(L"rate:      %.0f inputs per second\n", tally.Inputs / elapsed);
    std::wprintf(L"entries:   %llu decoded, %llu texts made, %llu raises of the program's class\n",
                 tally.Entries, tally.Texts, tally.Raised);
    std::wprintf(L"crashes:   0\n");
    return 0;
}
