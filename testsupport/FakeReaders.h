#pragma once
// Fake descriptor readers for tests and benchmarks: a table says what each part of an object
// gives, so that a test can hand the program descriptors the system would not store, and
// failures it cannot provoke.
#include <windows.h>

#include "common/ScopeExit.h"
#include "security/DescriptorRead.h"
#include "security/acl2.h"
#include "testsupport/Sddl.h"

#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What the read of one part gives.
struct Answer {
    enum class Kind { Descriptor, None, Error, Other, System };
    Kind kind = Kind::None;
    std::vector<BYTE> descriptor;
    DWORD code = 0;
    std::wstring message;

    Answer() = default;
    // A descriptor given byte for byte, also one the SDDL parser would not make.
    Answer(std::vector<BYTE> bytes) : kind(Kind::Descriptor), descriptor(std::move(bytes)) {}
    Answer(Kind k, DWORD error, std::wstring text) : kind(k), code(error), message(std::move(text))
    {
    }

    // The descriptor of the SDDL text.
    static Answer Sddl(const std::wstring& sddl) { return Answer(DescriptorFromSddl(sddl)); }
    // No descriptor at all.
    static Answer None() { return {}; }
    // A refusal with a system error code. Without a message the reader fails as it does for
    // the system's refusal (its own class and the system's text); with one the read raises
    // EFileAccess with that message.
    static Answer Error(DWORD code, std::wstring message = {})
    {
        return Answer(Kind::Error, code, std::move(message));
    }
    // An exception that is not of the program's class.
    static Answer Other() { return Answer(Kind::Other, 0, {}); }
    // The system's own descriptor of the object.
    static Answer System() { return Answer(Kind::System, 0, {}); }
};

// What each part gives, by its security-information value.
using Answers = std::map<BYTE, Answer>;

// What a fake reader saw: the part of each read in order, the path or key handle it was
// handed, and a call at each read, before it answers, so that a test can look around then.
struct ReadLog {
    std::vector<BYTE> Parts;
    std::vector<std::wstring> Paths;
    std::vector<HKEY> Keys;
    std::function<void()> OnRead;
};

inline void RaiseAnswer(const Answer& answer)
{
    if (answer.kind == Answer::Kind::Other)
        throw std::runtime_error("not an Exception");
    if (answer.kind == Answer::Kind::Error && !answer.message.empty())
        throw EFileAccess(answer.message, answer.code);
}

// A file reader that answers from a table per path. The descriptors and the plain refusals
// go through the system's fetch seam, with its two-call size probe, so that the reader's own
// handling of them is what a test sees.
class FakeFileReader : public TFileACLSpec {
  public:
    using TFileACLSpec::Descriptor;
    using TFileACLSpec::OwnerDescriptor;

    FakeFileReader() = default;
    explicit FakeFileReader(Answers parts) { Objects[L""] = std::move(parts); }
    FakeFileReader(std::map<std::wstring, Answers> objects, ReadLog& log)
        : Objects(std::move(objects)), log_(&log)
    {
    }

    // The parts of each path; those under L"" serve every path without an entry of its own.
    // With entries but none for a path, the read fails as for a missing file.
    std::map<std::wstring, Answers> Objects;
    // What a part gives that the table does not name (and every part, without a table).
    Answer Unlisted = Answer::None();
    // The calls of the fetch seam, and an error for the next one to fail with.
    int Fetches = 0;
    DWORD NextFetchError = 0;

    // The parts that serve every path.
    Answers& Parts() { return Objects[L""]; }
    ReadLog& Log() noexcept { return *log_; }
    int Reads() const noexcept { return static_cast<int>(log_->Parts.size()); }

    void ReadDescriptor() override
    {
        log_->Parts.push_back(SecurityInfo());
        log_->Paths.push_back(FileName());
        if (log_->OnRead)
            log_->OnRead();
        const Answer& answer = AnswerFor(FileName(), SecurityInfo());
        RaiseAnswer(answer);
        if (answer.kind == Answer::Kind::None)
            return FreeAndClear(Descriptor);
        current_ = &answer;
        const TScopeExit done([this] { current_ = nullptr; });
        TFileACLSpec::ReadDescriptor();
    }

  protected:
    BOOL QueryFileSecurity(SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                           LPDWORD needed) override
    {
        ++Fetches;
        if (const DWORD error = std::exchange(NextFetchError, 0); error != 0) {
            ::SetLastError(error);
            return FALSE;
        }
        if (current_ == nullptr || current_->kind == Answer::Kind::System)
            return TFileACLSpec::QueryFileSecurity(info, descriptor, length, needed);
        if (current_->kind == Answer::Kind::Error) {
            ::SetLastError(current_->code);
            return FALSE;
        }
        const std::vector<BYTE>& block = current_->descriptor;
        *needed = static_cast<DWORD>(block.size());
        if (length < block.size()) {
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(descriptor, block.data(), block.size());
        return TRUE;
    }

  private:
    const Answer& AnswerFor(const std::wstring& path, BYTE part) const
    {
        static const Answer missing = Answer::Error(ERROR_FILE_NOT_FOUND, L"no such test item");
        auto parts = Objects.find(path);
        if (parts == Objects.end())
            parts = Objects.find(L"");
        if (parts == Objects.end())
            return Objects.empty() ? Unlisted : missing;
        const auto found = parts->second.find(part);
        return found == parts->second.end() ? Unlisted : found->second;
    }

    ReadLog ownLog_;
    ReadLog* log_ = &ownLog_;
    const Answer* current_ = nullptr; // the answer of the read under way, for the fetch seam
};

// A key reader that answers from a table, or per key from a lookup.
class FakeKeyReader : public TRegACLSpec {
  public:
    using TRegACLSpec::Descriptor;
    using TRegACLSpec::OwnerDescriptor;

    FakeKeyReader() = default;
    explicit FakeKeyReader(Answers parts) : parts_(std::move(parts)) {}
    explicit FakeKeyReader(std::function<Answer(HKEY, BYTE)> lookup, ReadLog* log = nullptr)
        : Lookup(std::move(lookup)), log_(log ? log : &ownLog_)
    {
    }

    // What a part gives that the table does not name.
    Answer Unlisted = Answer::None();
    // When set, the answer for the key read and the part, in place of the table: a test can
    // keep what each key gives in the key itself (in its values), and tell which key was read.
    std::function<Answer(HKEY, BYTE)> Lookup;

    Answers& Parts() noexcept { return parts_; }
    ReadLog& Log() noexcept { return *log_; }

    void ReadDescriptor() override
    {
        log_->Parts.push_back(SecurityInfo());
        log_->Keys.push_back(KeyHandle());
        if (log_->OnRead)
            log_->OnRead();
        const Answer answer = Lookup ? Lookup(KeyHandle(), SecurityInfo()) : Listed(SecurityInfo());
        RaiseAnswer(answer);
        switch (answer.kind) {
        case Answer::Kind::Descriptor:
            Descriptor.assign(answer.descriptor.begin(), answer.descriptor.end());
            return;
        case Answer::Kind::Error:
            // As the registry reader raises the system's refusal.
            throw Exception::OfSystemError(answer.code);
        case Answer::Kind::System:
            return TRegACLSpec::ReadDescriptor();
        default:
            return FreeAndClear(Descriptor);
        }
    }

  private:
    const Answer& Listed(BYTE part) const
    {
        const auto found = parts_.find(part);
        return found == parts_.end() ? Unlisted : found->second;
    }

    Answers parts_;
    ReadLog ownLog_;
    ReadLog* log_ = &ownLog_;
};

// A descriptor reader that answers from a table per path, or per key from a lookup: each part
// as the table gives it (owner and group under OWNER|GROUP), a read of several parts refused
// with the first refusal among them and otherwise given together, as the system gives them; a
// table entry for the very parts of a read answers it alone. Paths are opened for real, so that
// a missing item fails as it does, but never with the right to the SACL, whose refusal
// SaclOpenError stands for.
class FakeDescriptorReader : public TDescriptorReader {
  public:
    FakeDescriptorReader() = default;
    explicit FakeDescriptorReader(Answers parts) { Objects[L""] = std::move(parts); }

    // The parts of each path as the program names it; those under L"" serve every path
    // without an entry of its own, and every key unless KeyParts says otherwise.
    std::map<std::wstring, Answers> Objects;
    std::function<Answers(HKEY)> KeyParts;
    // What a part gives that the table does not name.
    Answer Unlisted = Answer::None();
    // The code an open asking for the right to the SACL fails with, and the code every open
    // fails with; 0: it opens.
    DWORD SaclOpenError = 0;
    DWORD OpenError = 0;
    // What was asked: each open's path (system form) and access, each read's parts, the key
    // of each key read.
    std::vector<std::pair<std::wstring, DWORD>> Opens;
    std::vector<SECURITY_INFORMATION> Queries;
    std::vector<HKEY> Keys;

    Answers& Parts() { return Objects[L""]; }

  protected:
    HANDLE OpenPath(const std::wstring& systemPath, DWORD access) override
    {
        Opens.push_back({systemPath, access});
        if (const DWORD refusal =
                (access & ACCESS_SYSTEM_SECURITY) && SaclOpenError ? SaclOpenError : OpenError) {
            ::SetLastError(refusal);
            return INVALID_HANDLE_VALUE;
        }
        const HANDLE opened =
            TDescriptorReader::OpenPath(systemPath, access & ~ACCESS_SYSTEM_SECURITY);
        std::wstring path = systemPath;
        if (path.starts_with(L"\\\\?\\UNC\\"))
            path.replace(0, 8, L"\\\\");
        else if (path.starts_with(L"\\\\?\\"))
            path.erase(0, 4);
        const auto found = Objects.find(path);
        current_ = found != Objects.end() ? found->second : Objects[L""];
        return opened;
    }

    DWORD QueryHandle(HANDLE handle, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor,
                      DWORD size, DWORD* needed) override
    {
        Queries.push_back(parts);
        return Respond(
            current_, parts,
            [&](SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR block, DWORD room, DWORD* asked) {
                return TDescriptorReader::QueryHandle(handle, info, block, room, asked);
            },
            descriptor, size, needed);
    }

    DWORD QueryKey(HKEY key, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor,
                   DWORD size, DWORD* needed) override
    {
        Queries.push_back(parts);
        Keys.push_back(key);
        const Answers table = KeyParts ? KeyParts(key) : Objects[L""];
        return Respond(
            table, parts,
            [&](SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR block, DWORD room, DWORD* asked) {
                return TDescriptorReader::QueryKey(key, info, block, room, asked);
            },
            descriptor, size, needed);
    }

  private:
    template <typename SystemQuery>
    DWORD Respond(const Answers& table, SECURITY_INFORMATION parts, const SystemQuery& system,
                  PSECURITY_DESCRIPTOR descriptor, DWORD size, DWORD* needed)
    {
        // One part's descriptor, or the code of its refusal.
        const auto give = [&](const Answer& answer, SECURITY_INFORMATION info,
                              std::vector<BYTE>& block) -> DWORD {
            RaiseAnswer(answer);
            switch (answer.kind) {
            case Answer::Kind::Error:
                return answer.code;
            case Answer::Kind::Descriptor:
                block = answer.descriptor;
                return ERROR_SUCCESS;
            case Answer::Kind::System: {
                block.resize(4096);
                DWORD room = 0;
                const DWORD code = system(info, block.data(), 4096, &room);
                if (code)
                    block.clear();
                return code;
            }
            default:
                block.clear();
                return ERROR_SUCCESS;
            }
        };
        std::vector<BYTE> answer;
        if (const auto exact = table.find(static_cast<BYTE>(parts)); exact != table.end()) {
            if (const DWORD code = give(exact->second, parts, answer))
                return code;
        }
        else {
            constexpr SECURITY_INFORMATION pieces[] = {HolderParts, DACL_SECURITY_INFORMATION,
                                                       SACL_SECURITY_INFORMATION,
                                                       LABEL_SECURITY_INFORMATION};
            std::vector<BYTE> blocks[4];
            for (size_t i = 0; i < 4; ++i) {
                if ((parts & pieces[i]) == 0)
                    continue;
                const auto listed = table.find(static_cast<BYTE>(pieces[i]));
                if (const DWORD code = give(listed == table.end() ? Unlisted : listed->second,
                                            pieces[i], blocks[i]))
                    return code;
            }
            CombineParts(blocks[0], blocks[1], blocks[2], blocks[3], answer);
        }
        if (answer.empty())
            CombineParts({}, {}, {}, {}, answer);
        *needed = static_cast<DWORD>(answer.size());
        if (size < answer.size())
            return ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(descriptor, answer.data(), answer.size());
        return ERROR_SUCCESS;
    }

    Answers current_;
};

} // namespace testsupport
