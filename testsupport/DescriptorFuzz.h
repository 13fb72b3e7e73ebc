#pragma once
// Hostile descriptors for the decoding: a corpus of real shapes (made by the system's converter
// from SDDL texts of every entry type it knows, and byte by byte for the others), changed at
// random, each placed so that its last byte ends a page whose next page cannot be read, and
// handed to the descriptor decoding, the entry texts and the SDDL rebuild. A read past an input
// faults at once. Free of GoogleTest: the benchmark's long run and the tests' short slice share
// it.
#include <windows.h>
#include <sddl.h>

#include "security/AceText.h"
#include "security/Sddl.h"
#include "security/acl2.h"
#include "testsupport/AceBytes.h"
#include "testsupport/EntryCases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Pages of which the last accessible byte is followed by a page that cannot be read.
class GuardedBlock {
  public:
    explicit GuardedBlock(size_t capacity)
    {
        SYSTEM_INFO system{};
        ::GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        usable_ = (capacity + page - 1) / page * page;
        base_ = static_cast<BYTE*>(
            ::VirtualAlloc(nullptr, usable_ + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        if (base_ == nullptr || !::VirtualProtect(base_ + usable_, page, PAGE_NOACCESS, &previous))
            throw std::runtime_error("cannot make the guarded pages");
    }
    ~GuardedBlock() { ::VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    size_t Capacity() const noexcept { return usable_; }
    // Copies the bytes so that the last of them ends the readable pages; where they start.
    const BYTE* Place(const Bytes& bytes)
    {
        if (bytes.size() > usable_)
            throw std::length_error("input larger than the guarded pages");
        BYTE* at = base_ + usable_ - bytes.size();
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }
    // The first byte past the readable pages.
    const BYTE* End() const noexcept { return base_ + usable_; }

  private:
    BYTE* base_ = nullptr;
    size_t usable_ = 0;
};

// One descriptor of the corpus, with the places of its sizes, counts and offsets, which the
// changes aim at more often than at any byte.
struct FuzzSeed {
    std::string name;
    Bytes bytes;
    std::vector<size_t> words;  // ACL sizes and counts, entry sizes
    std::vector<size_t> dwords; // the header's offsets
    std::vector<size_t> counts; // the sub-authority counts of SIDs
};

namespace fuzz_detail {

template <typename T> T At(const Bytes& bytes, size_t at)
{
    T value{};
    if (at + sizeof value <= bytes.size())
        std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The places of one ACL's sizes, counts and SID counts, found by walking it as it is.
inline void MarkAcl(FuzzSeed& seed, size_t acl)
{
    if (acl == 0 || acl + sizeof(ACL) > seed.bytes.size())
        return;
    seed.words.push_back(acl + 2); // AclSize
    seed.words.push_back(acl + 4); // AceCount
    const auto header = At<ACL>(seed.bytes, acl);
    size_t at = acl + sizeof(ACL);
    for (WORD i = 0; i < header.AceCount && at + sizeof(ACE_HEADER) <= seed.bytes.size(); ++i) {
        const auto ace = At<ACE_HEADER>(seed.bytes, at);
        seed.words.push_back(at + 2);
        seed.counts.push_back(at + 9); // the SID's count where the SID follows the mask
        seed.counts.push_back(at + 13);
        seed.counts.push_back(at + 29); // after an object entry's flags and one GUID
        seed.counts.push_back(at + 45); // after both GUIDs
        if (ace.AceSize < sizeof(ACE_HEADER))
            break;
        at += ace.AceSize;
    }
}

inline FuzzSeed Seed(std::string name, Bytes bytes)
{
    FuzzSeed seed{std::move(name), std::move(bytes), {}, {4, 8, 12, 16}, {}};
    const auto header = At<SECURITY_DESCRIPTOR_RELATIVE>(seed.bytes, 0);
    for (DWORD sid : {header.Owner, header.Group})
        if (sid != 0)
            seed.counts.push_back(sid + 1);
    MarkAcl(seed, header.Dacl);
    MarkAcl(seed, header.Sacl);
    return seed;
}

} // namespace fuzz_detail

// SDDL texts of every entry type, with owner, group and both ACLs; the system converts those
// it knows.
inline const wchar_t* const FuzzSddlTexts[] = {
    L"O:BAG:SYD:PAI(A;OICI;FA;;;SY)(D;;WD;;;WD)(A;CIIO;GR;;;BU)(A;ID;0x1200a9;;;AU)"
    L"S:AI(AU;SAFA;FA;;;WD)(AU;FA;DE;;;BU)(ML;;NW;;;LW)",
    L"O:S-1-5-21-1-2-3-500G:S-1-5-21-1-2-3-513D:(A;;FA;;;S-1-5-21-1-2-3-1001)(D;OI;FW;;;"
    L"S-1-5-80-1-2-3-4-5)",
    L"O:SYG:SYD:(OA;;RP;bf967aba-0de6-11d0-a285-00aa003049e2;bf967a86-0de6-11d0-a285-00aa003049e2;"
    L"AU)(OD;CI;WP;bf967aba-0de6-11d0-a285-00aa003049e2;;WD)(OA;;CR;;"
    L"bf967a86-0de6-11d0-a285-00aa003049e2;BA)S:(OU;SA;RP;bf967aba-0de6-11d0-a285-00aa003049e2;;"
    L"WD)",
    L"O:BAG:BAD:(XA;;FR;;;WD;(Member_of {SID(BA)}))(XD;;FW;;;BU;(@User.Title == \"PM\"))"
    L"S:(XU;SA;FR;;;WD;(Exists Project))",
    L"O:BAG:BAD:(ZA;;RP;bf967aba-0de6-11d0-a285-00aa003049e2;;WD;(Member_of {SID(BA)}))",
    L"O:BAG:BAS:(RA;;;;;WD;(\"Project\",TS,0,\"Alpha\",\"Beta\"))(RA;;;;;WD;(\"Level\",TI,0,3))",
    L"O:BAG:BAS:(SP;;;;;S-1-17-1)",
    L"O:BAG:BAS:(TL;;0x200;;;S-1-19-512-4096)",
    L"O:BAG:BAS:(FL;;0x1;;;WD;(Member_of {SID(BA)}))",
    L"O:BAG:BAS:(ML;OICI;NWNRNX;;;HI)(ML;;NW;;;S-1-16-8448)",
    L"O:BAG:BAD:NO_ACCESS_CONTROL",
    L"O:BAG:BAD:S:",
    L"D:(A;;KA;;;BA)(A;;KR;;;WD)",
};

// The corpus: the texts the system converts, and byte by byte the entries of every layout in
// both ACLs, also types the converter does not know, and a SID whose authority is 2^32 or more.
inline std::vector<FuzzSeed> FuzzCorpus()
{
    std::vector<FuzzSeed> corpus;
    int index = 0;
    for (const wchar_t* text : FuzzSddlTexts) {
        ++index;
        PSECURITY_DESCRIPTOR made = nullptr;
        ULONG size = 0;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &made,
                                                                    &size))
            continue; // a type this system does not know: the entries below carry it
        const unique_hlocal owner(made);
        const auto* first = static_cast<const BYTE*>(made);
        corpus.push_back(fuzz_detail::Seed("sddl " + std::to_string(index), {first, first + size}));
    }
    const Bytes system = SidBytes(L"S-1-5-18");
    const Bytes admins = SidBytes(L"S-1-5-32-544");
    const std::vector<Bytes> aces = EntryCaseBytes(EntryCases());
    corpus.push_back(fuzz_detail::Seed("entries of every layout",
                                       DescriptorOf(AclOf(aces), AclOf(aces), system, admins)));
    // One entry of each type up to the last one known, in the layout of its type.
    std::vector<Bytes> everyType;
    for (BYTE type = 0; type <= AccessFilterAceType; ++type) {
        const bool object =
            (type >= ACCESS_ALLOWED_OBJECT_ACE_TYPE && type <= SYSTEM_ALARM_OBJECT_ACE_TYPE) ||
            type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
            type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE ||
            type == SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE ||
            type == SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE;
        everyType.push_back(object ? ObjectAce(type, 0, FILE_READ_DATA, &ObjectGuid, &InheritedGuid,
                                               UnknownUser1, Bytes(8, 0x61))
                                   : RawAce(type, 0, FILE_READ_DATA, UnknownUser2, Bytes(8, 0x61)));
    }
    corpus.push_back(fuzz_detail::Seed(
        "every type", DescriptorOf(AclOf(everyType), AclOf(everyType), admins, system)));
    Bytes wide;
    Put(wide, DWORD{KEY_READ});
    Put(wide, SidOf(0x12A05F200, {30, 40}));
    const Bytes wideAce = AceOf(ACCESS_ALLOWED_ACE_TYPE, 0, wide);
    corpus.push_back(
        fuzz_detail::Seed("authority of 2^32 or more",
                          DescriptorOf(AclOf({RawAce(0, 0, GENERIC_ALL, L"S-1-5-18"), wideAce,
                                              RawAce(0, 0, GENERIC_READ, L"S-1-1-0")}),
                                       AclOf({}), admins, system)));
    return corpus;
}

// The corpus entry changed at random: one to four changes among bytes flipped or set, sizes,
// counts and offsets set to edge or random values, cut short, lengthened.
inline Bytes Mutate(const FuzzSeed& seed, std::mt19937& random)
{
    Bytes bytes = seed.bytes;
    const auto below = [&](size_t n) {
        return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    const auto pick = [&](const std::vector<size_t>& places) {
        return places[below(places.size())];
    };
    const auto put = [&](size_t at, const auto& value) {
        if (at + sizeof value <= bytes.size())
            std::memcpy(bytes.data() + at, &value, sizeof value);
    };
    const WORD edgeWords[] = {0, 1, 3, 4, 7, 8, 12, 0x7FFF, 0x8000, 0xFFFF};
    const int changes = 1 + static_cast<int>(below(4));
    for (int i = 0; i < changes && !bytes.empty(); ++i) {
        switch (below(9)) {
        case 0:
            bytes[below(bytes.size())] ^= static_cast<BYTE>(1 + below(255));
            break;
        case 1:
            bytes[below(bytes.size())] = static_cast<BYTE>(below(256));
            break;
        case 2:
            if (!seed.words.empty())
                put(pick(seed.words), edgeWords[below(std::size(edgeWords))]);
            break;
        case 3:
            if (!seed.words.empty()) {
                const size_t at = pick(seed.words);
                WORD value = fuzz_detail::At<WORD>(bytes, at);
                value = static_cast<WORD>(value + static_cast<int>(below(17)) - 8);
                put(at, value);
            }
            break;
        case 4: {
            const DWORD size = static_cast<DWORD>(bytes.size());
            const DWORD offsets[] = {
                0, 1, size - 1, size, size + 1, 0xFFFFFFFF, static_cast<DWORD>(below(size + 8))};
            put(pick(seed.dwords), offsets[below(std::size(offsets))]);
            break;
        }
        case 5:
            if (!seed.counts.empty())
                if (const size_t at = pick(seed.counts); at < bytes.size())
                    bytes[at] = static_cast<BYTE>(below(20));
            break;
        case 6:
            bytes.resize(below(bytes.size()));
            break;
        case 7:
            bytes.resize(bytes.size() - std::min(bytes.size(), 1 + below(8)));
            break;
        default:
            for (size_t n = 1 + below(16); n > 0; --n)
                bytes.push_back(static_cast<BYTE>(below(256)));
            break;
        }
    }
    return bytes;
}

// An account whose lookups all fail, as for SIDs of an unreachable domain: each account cell
// is the SID's text, and no lookup waits on the system.
class UnnamedAccounts : public TAccount {
  protected:
    BOOL QueryAccountNames(PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE) override
    {
        ::SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
};

// What the decoding made of one input: the parts decoded, the entries, the texts made, the
// raises of the program's class (an answer, not a fault).
struct FuzzTally {
    unsigned long long Inputs = 0;
    unsigned long long Entries = 0;
    unsigned long long Texts = 0;
    unsigned long long Raised = 0;
};

// Everything the program does with a descriptor's bytes, on those bytes where they lie: the
// DACL and the SACL decoded by a reader and each entry's cells in both forms for both kinds
// of object, the owner's and the group's cells, and the SDDL text with its unread line.
inline void Exercise(const BYTE* descriptor, size_t size, TACLSpec& reader, TAccount& lookup,
                     FuzzTally& tally)
{
    ++tally.Inputs;
    for (BYTE part : {BYTE{DACL_SECURITY_INFORMATION}, BYTE{SACL_SECURITY_INFORMATION}}) {
        try {
            SetSecurityInfo(reader, part);
            reader.Decode(descriptor, size);
            for (int i = 0; i < reader.Count(); ++i) {
                TACESpec& entry = reader.GetEntry(i);
                ++tally.Entries;
                for (TItemKind objectClass : {TItemKind::File, TItemKind::Key}) {
                    EntryCells(entry, objectClass, lookup, TEntryText::Tip);
                    EntryCells(entry, objectClass, lookup, TEntryText::Line);
                    tally.Texts += 2;
                }
            }
        }
        catch (const Exception&) {
            ++tally.Raised;
        }
    }
    try {
        const TDescriptorView view(descriptor, size);
        for (PSID (TDescriptorView::*holder)() const :
             {&TDescriptorView::Owner, &TDescriptorView::Group}) {
            try {
                SidAccountCell((view.*holder)(), lookup);
                ++tally.Texts;
            }
            catch (const Exception&) {
                ++tally.Raised;
            }
        }
    }
    catch (const Exception&) {
        ++tally.Raised;
    }
    try {
        const TDescriptorSddl text = BlockSddl(descriptor, size);
        UnreadLine(text);
        ++tally.Texts;
    }
    catch (const Exception&) {
        ++tally.Raised;
    }
}

// The input under way, which a fault's handler saves; set by FuzzInputs.
struct FuzzCurrent {
    const BYTE* Bytes = nullptr;
    size_t Size = 0;
    unsigned long long Index = 0;
};
inline FuzzCurrent CurrentFuzzInput;
inline wchar_t FuzzCrashFile[MAX_PATH] = L"";

// A fault while an input is under way: the input goes to FuzzCrashFile (when named) and, in
// hexadecimal, to standard error; the process then ends with the fault's code.
inline LONG WINAPI SaveFuzzCrash(EXCEPTION_POINTERS* fault)
{
    const FuzzCurrent input = CurrentFuzzInput;
    char line[160];
    const int length = std::snprintf(
        line, sizeof line, "fault 0x%08lX on input %llu (%zu bytes):\r\n",
        static_cast<unsigned long>(fault->ExceptionRecord->ExceptionCode), input.Index, input.Size);
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    ::WriteFile(err, line, static_cast<DWORD>(length), &written, nullptr);
    for (size_t i = 0; input.Bytes && i < input.Size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X%c", input.Bytes[i], (i % 32 == 31) ? '\n' : ' ');
        ::WriteFile(err, hex, 3, &written, nullptr);
    }
    ::WriteFile(err, "\r\n", 2, &written, nullptr);
    if (FuzzCrashFile[0] != L'\0' && input.Bytes) {
        const HANDLE file = ::CreateFileW(FuzzCrashFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::WriteFile(file, input.Bytes, static_cast<DWORD>(input.Size), &written, nullptr);
            ::CloseHandle(file);
        }
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

// Runs inputs from the seed until count inputs are done or until returns true; each is a
// corpus entry changed at random, placed at the end of the guarded pages. The saved copy of
// the input under way is kept outside the guarded pages.
template <typename Until>
FuzzTally FuzzInputs(const std::vector<FuzzSeed>& corpus, unsigned seed, unsigned long long count,
                     Until until)
{
    std::mt19937 random(seed);
    GuardedBlock block(1 << 16);
    TFileACLSpec reader;
    UnnamedAccounts lookup;
    FuzzTally tally;
    Bytes input;
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(SaveFuzzCrash);
    for (unsigned long long i = 0; i < count && !until(tally); ++i) {
        const FuzzSeed& from =
            corpus[std::uniform_int_distribution<size_t>(0, corpus.size() - 1)(random)];
        // Every tenth input is a corpus entry as it is, the rest changed.
        input = i % 10 == 0 ? from.bytes : Mutate(from, random);
        CurrentFuzzInput = {input.data(), input.size(), i};
        const BYTE* placed = block.Place(input);
        Exercise(placed, input.size(), reader, lookup, tally);
    }
    CurrentFuzzInput = {};
    ::SetUnhandledExceptionFilter(previous);
    return tally;
}

} // namespace testsupport
