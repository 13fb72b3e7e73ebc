#pragma once
// A dump's records: one per item with its whole descriptor as far as it could be read, each
// whole on its line, so that a line read alone (a filter, a search) gives the item's owner,
// control and entries; then a closing record that names the start, the options, the format's
// version and whether the run was complete. diff reads them back (DumpReader.h).
#include <windows.h>

#include "console/Records.h"
#include "scan/ItemWalk.h"
#include "security/AceText.h"
#include "security/Sddl.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The version of the records this program writes, and the one it reads.
constexpr unsigned long long DumpVersion = 1;
// The kind word of the closing record, where an item's record names its item's kind.
inline constexpr const wchar_t* DumpEndKind = L"end";
// The closing record's word for --files, which decides what a dump holds.
inline constexpr const wchar_t* DumpFilesOption = L"files";
inline constexpr const wchar_t* DumpSkippedOption = L"skipped";

// What was read of one item: one self-relative descriptor of every part read (its SACL holds
// the label entries, and the audit entries where the SACL was read), which parts those are,
// and each part that was not read with why (the owner and the group go together).
struct TDumpedItem {
    std::wstring Item; // its true name
    TItemKind Kind = TItemKind::Folder;
    std::optional<bool> Listed; // a folder or key: whether all its children were listed
    std::span<const BYTE> Descriptor;
    SECURITY_INFORMATION Read = 0; // OWNER, GROUP, DACL, SACL, LABEL
    std::vector<TUnreadPart> Failures;
};

// The names of an item record's fields and of the closing record's, in their order, and of an
// entry's inside a part; a CSV header names the item's fields, then the closing record's own.
const std::vector<std::wstring>& DumpItemFields();
const std::vector<std::wstring>& DumpEndFields();
const std::vector<std::wstring>& DumpEntryFields();
const std::vector<std::wstring>& DumpCsvHeader();

// Where a dump's records go, in JSON Lines or CSV (a dump has no text form). Accounts and the
// decoded texts of entries are made once per SID and per entry's bytes: a tree repeats them.
class TDumpOut {
  public:
    TDumpOut(TFormat format, TTextOut& out, TAccount& lookup);

    // The CSV header, which comes first even when no record follows.
    void Start();
    void Item(const TDumpedItem& item);
    // The closing record: the start as its record names it, the options given, whether the
    // run went to its end.
    void End(const std::wstring& start, const TWords& options, bool complete);
    unsigned long long Items() const noexcept { return items_; }

  private:
    void Write(const TRecord& record);
    const std::wstring& AccountOf(PSID sid);
    TValue Entries(std::span<const BYTE> block, BYTE part, TItemKind kind);
    const TDescriptorSddl& SddlOf(std::span<const BYTE> descriptor, SECURITY_INFORMATION read);

    TFormat format_;
    TTextOut& out_;
    TAccount& lookup_;
    bool started_ = false;
    unsigned long long items_ = 0;
    std::map<std::string, std::wstring> accounts_;            // SID bytes -> account
    std::map<std::string, std::optional<TEntryCells>> cells_; // kind and entry bytes -> cells
    std::map<std::string, TDescriptorSddl> sddl_;             // the reads' bytes -> their text
};
