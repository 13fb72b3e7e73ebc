// The access evaluator against the system's AccessCheck: a long seeded run of random DACLs
// over the current token's SIDs, and the cases where systems are known to depart from the
// documented check, with both answers side by side.
// Usage: AccessCompare [--cases N] [--seed N]   (100000 cases, seed 20261219)
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "bench/BenchSupport.h"
#include "testsupport/AccessCompare.h"
#include "testsupport/Sddl.h"

using namespace bench;

namespace {

std::wstring SidText(const std::vector<BYTE>& sid)
{
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text))
        return L"?";
    const unique_hlocal owner(text);
    return text;
}

const wchar_t* AnswerName(TAnswer answer)
{
    return answer == TAnswer::Granted   ? L"granted"
           : answer == TAnswer::Refused ? L"refused"
                                        : L"undecided";
}

// Each documented case that a system may decide otherwise: both answers per right asked.
void ShowDepartures(const testsupport::CurrentToken& token)
{
    const std::wstring me = SidText(token.Requester.User.Sid);
    struct Departure {
        const wchar_t* name;
        std::wstring sddl;
        DWORD rights;
    };
    const Departure departures[] = {
        {L"allow all, then deny write (entry order)",
         L"O:S-1-5-21-1-2-3-500G:SYD:(A;;FA;;;WD)(D;;FW;;;WD)", FILE_WRITE_DATA | FILE_READ_DATA},
        {L"owner, empty DACL (implied rights)", L"O:" + me + L"G:SYD:",
         READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE | SYNCHRONIZE},
        {L"owner, OWNER RIGHTS read only", L"O:" + me + L"G:SYD:(A;;FR;;;OW)",
         READ_CONTROL | WRITE_DAC | FILE_READ_DATA},
        {L"owner outside, OWNER RIGHTS all", L"O:S-1-5-21-1-2-3-500G:SYD:(A;;FA;;;OW)",
         FILE_READ_DATA},
        {L"System label no-write-up",
         L"O:S-1-5-21-1-2-3-500G:SYD:(A;;FA;;;WD)S:(ML;;NW;;;S-1-16-16384)",
         FILE_WRITE_DATA | DELETE},
    };
    for (const Departure& d : departures) {
        std::wprintf(L"%ls\n  %ls\n", d.name, d.sddl.c_str());
        std::vector<BYTE> descriptor;
        try {
            descriptor = testsupport::DescriptorFromSddl(d.sddl);
        }
        catch (const std::exception&) {
            std::wprintf(L"  (this system's converter refuses the text)\n");
            continue;
        }
        TAccessQuery query;
        query.Descriptor = descriptor.data();
        query.Size = descriptor.size();
        query.ParentDeleteChild = 0; // the system's check knows no parent folder
        const TEffectiveAccess ours = EvaluateAccess(query, token.Requester);
        GENERIC_MAPPING mapping = KindMapping(TItemKind::File);
        for (const TRightAnswer& answer : ours.Rights) {
            if ((d.rights & answer.Right) == 0)
                continue;
            BYTE privileges[sizeof(PRIVILEGE_SET) + 8 * sizeof(LUID_AND_ATTRIBUTES)]{};
            DWORD size = sizeof privileges;
            DWORD granted = 0;
            BOOL status = FALSE;
            const BOOL ok = ::AccessCheck(
                descriptor.data(), token.Impersonation.get(), answer.Right, &mapping,
                reinterpret_cast<PRIVILEGE_SET*>(privileges), &size, &granted, &status);
            std::wprintf(L"  right 0x%06lX: documented %ls, system %ls\n", answer.Right,
                         AnswerName(answer.Answer),
                         !ok      ? L"failed"
                         : status ? L"granted"
                                  : L"refused");
        }
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    unsigned long long cases = 100000;
    unsigned seed = 20261219;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--cases")
            cases = std::wcstoull(argv[i + 1], nullptr, 10);
        else if (option == L"--seed")
            seed = static_cast<unsigned>(std::wcstoul(argv[i + 1], nullptr, 10));
        else {
            std::fwprintf(stderr, L"unknown option %ls\n", option.c_str());
            return 2;
        }
    }
    const testsupport::CurrentToken token = testsupport::OpenCurrentToken();
    std::wprintf(L"user %ls, %zu groups, level 0x%lX\n", SidText(token.Requester.User.Sid).c_str(),
                 token.Requester.Groups.size(), token.Requester.Level);
    const LONGLONG start = Now();
    const testsupport::AccessTally tally = testsupport::CompareWithAccessCheck(token, seed, cases);
    const double elapsed = Seconds(Now() - start);
    std::wprintf(L"seed %u: %llu cases, %llu rights asked (%llu granted) in %.1f s\n", seed,
                 tally.Cases, tally.Rights, tally.Granted, elapsed);
    std::wprintf(L"disagreements: %zu\n", tally.Mismatches.size());
    for (size_t i = 0; i < tally.Mismatches.size() && i < 20; ++i) {
        const testsupport::AccessMismatch& m = tally.Mismatches[i];
        std::wprintf(L"  case %llu right 0x%lX: system %ls, ours %ls: %ls\n", m.Case, m.Right,
                     m.SystemGrants ? L"grants" : L"refuses", AnswerName(m.Ours), m.Sddl.c_str());
    }
    std::wprintf(L"\nwhere a system may depart from the documented check:\n");
    ShowDepartures(token);
    return tally.Mismatches.empty() ? 0 : 1;
}
