#pragma once
// What every verb of the console program shares: where its messages go, the item it names
// made into a path or an open key, the walk of scan and find with its summary, and the verbs'
// common signature.
#include <windows.h>

#include "console/CommandLine.h"
#include "console/Records.h"
#include "console/Verbs.h"
#include "scan/ItemWalk.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The system's error code of a failure, where it has one.
std::optional<DWORD> CodeOf(const Exception& e);

// A key's full name as the registry has it, a NUL as a NUL, with a closing "\\": what JSON
// carries and text and CSV write again.
std::wstring KeyName(HKEY hive, std::wstring path);

// An item's name in the console's records: a key's full name as KeyName gives it, a path with
// each name once behind a single "\\" whatever the start (the walk doubles it below a root).
std::wstring ItemName(const TWalkItem& item);

// Where a command's messages go: in text the lines a person reads; in JSON and CSV a record
// each (item, what, message, code), so that standard error reads as the output does.
class TProblems {
  public:
    // A notice, when given, comes first.
    TProblems(TFormat format, TTextOut& err, const std::optional<std::wstring>& notice);

    TFormat Format() const noexcept { return records_.Format(); }

    // A message about an item (none: about the run); text writes the message alone.
    void Message(const wchar_t* what, const std::wstring& message,
                 const std::optional<std::wstring>& item = std::nullopt,
                 std::optional<DWORD> code = std::nullopt);
    // An item a scan could not examine: "item<tab>what<tab>reason" in text.
    void Skipped(const std::wstring& item, TSkipWhat what, const Exception& reason);

    // A message as its record's fields read it.
    struct TProblem {
        const std::wstring* Item; // none: a message about the run
        const wchar_t* What;
        const std::wstring& Message;
        std::optional<DWORD> Code;
        bool Skip; // a skipped item: its text line names the item and what failed
    };

  private:
    TRecordsOf<TProblem> records_;
};

// A verb: runs the command, writing its records to out and its messages to problems; the
// result is its exit status.
using TVerbRun = int (*)(const TCommand& command, TCommandReaders& readers, TTextOut& out,
                         TProblems& problems);

// The item's absolute path, spelled as a scan spells it, when something is there; otherwise
// its message.
std::optional<std::wstring> ExistingPath(const std::wstring& item, TProblems& problems);

// Opens the key as the registry object's current key, for use; otherwise its message.
HKEY OpenKeyItem(const TKeyItem& key, TRegistryExt& registry, TProblems& problems,
                 TKeyUse use = TKeyUse::List);

// What a part of a descriptor that could not be read is reported as: "dacl", "sacl", "label",
// or "owner" for the owner and the group.
TSkipWhat SkipWhatOf(SECURITY_INFORMATION parts) noexcept;

// What a verb that writes one record per item (dump) follows of a walk besides its check:
// each item reached, before it is read, and each item that could not be examined and what of it
// failed, whether or not the run reports it.
class TWalkFollower {
  public:
    virtual ~TWalkFollower() = default;
    virtual void Reached(const TWalkItem& item) = 0;
    virtual void Failed(const TWalkItem& item, TSkipWhat what, const Exception& reason) = 0;
};

// The console's side of a run over many items: the watch follows it, the labelled items go
// to the records (scan), and the items that could not be examined are reported when asked for.
class TRunEvents final : public TWalkEvents {
  public:
    // What becomes of a labelled item, given its true name.
    using TFoundOut = std::function<void(const std::wstring& item, const TLabelFound& found)>;

    TRunEvents(TFoundOut found, TProblems& problems, bool reportSkipped, TRunWatch* watch) noexcept;

    bool Examine(const TWalkItem& item) override;
    void Found(const TLabelFound& found) override;
    void Skipped(const TWalkItem& item, TSkipWhat what, const Exception& reason) override;

    bool Stopped() const noexcept { return stopped_; }
    // The follower told of each item reached and each failure; none: no one.
    void Follow(TWalkFollower* follower) noexcept { follower_ = follower; }

    // The start key: a failure to list it fails the run, and is no skip.
    void SetStart(const TWalkItem& item) { start_ = item; }
    // Whether the start could not be listed: the system's code, or 0 for a key that may not
    // be listed at all.
    std::optional<DWORD> StartUnlisted() const noexcept { return startUnlisted_; }

    // An item as the scan names it made its true name: a key's full name as shown with its
    // NULs, a path with the single "\" of a path typed (the walk doubles it below a root).
    std::wstring NameOf(const std::wstring& item) const;

  private:
    TFoundOut found_;
    TProblems& problems_;
    bool reportSkipped_;
    TRunWatch* watch_;
    TWalkFollower* follower_ = nullptr;
    bool stopped_ = false;
    std::optional<TWalkItem> start_;
    std::optional<DWORD> startUnlisted_;
};

// What a walk does at each item, made for the walk's events.
using TCheckMaker = std::function<std::unique_ptr<TItemCheck>(TRunEvents& events)>;

// Walks the item, a key or a folder, and everything below it, each item checked as makeCheck
// says; labelled items go to found (none: the check writes what it finds), and note follows
// the summary. sorted: each folder's or key's children in CompareNames order, the same on any
// system. A start that cannot be opened or listed fails.
int Walk(const TCommand& command, TCommandReaders& readers, TRunEvents::TFoundOut found,
         TProblems& problems, const TCheckMaker& makeCheck, const std::wstring& note = {},
         bool sorted = false);

// The SID that an account is given by: a SID's string form taken as it is, so that a SID no
// account has any more is one too; otherwise an account's name, which must resolve. Raises
// EUsage saying what is wrong.
std::vector<BYTE> GivenSid(const std::wstring& given, TAccount& lookup);
