#pragma once
// A dump read back, in JSON Lines or CSV, one item at a time and strictly: a file that is not
// a dump, a field missing, unknown or of the wrong type, a line that does not parse, an item
// out of the dump's order or a closing record that does not close are refused, each with a
// message that names the file and the line, so that a comparison never reads a wrong item.
#include <windows.h>

#include "common/Owned.h"
#include "common/SysError.h"
#include "console/Records.h"

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A dump that cannot be read as one; the message says which file, where and why.
class EDump : public Exception {
  public:
    using Exception::Exception;
};

// What makes an entry the entry it is: its type, flags, mask, SID, GUIDs and data. The account
// and the decoded text, which the system of each machine makes, are not part of it.
struct TDumpEntry {
    unsigned Type = 0;
    unsigned Flags = 0;
    std::optional<unsigned long> Mask;
    std::wstring Sid; // empty: none
    std::wstring ObjectType;
    std::wstring InheritedObjectType;
    std::wstring Data;

    auto operator<=>(const TDumpEntry&) const = default;
    bool operator==(const TDumpEntry&) const = default;
};

// One part's entries as a dump gives them: whether the part was read, whether it holds an ACL
// (a DACL or SACL read may give none), and with the DACL or the SACL its control bits.
struct TDumpPart {
    bool Read = false;
    bool HasAcl = false;
    bool Protected = false;
    bool AutoInherited = false;
    std::vector<TDumpEntry> Entries;
};

// One item's record.
struct TDumpItem {
    std::wstring Item;              // its true name
    std::vector<std::wstring> Path; // its names below the dump's start, in order
    std::wstring Kind;              // "folder", "file" or "key"
    std::optional<bool> Listed;
    bool HoldersRead = false; // the owner and the group, read with the DACL
    std::wstring Owner;       // SID strings; empty: none
    std::wstring Group;
    TDumpPart Label;
    TDumpPart Sacl;
    TDumpPart Dacl;
};

// The closing record.
struct TDumpEnd {
    std::wstring Start; // its true name
    unsigned long long Version = 0;
    std::vector<std::wstring> Options;
    bool Complete = false;
    unsigned long long Items = 0;

    bool Has(std::wstring_view option) const;
};

// The order of two items of a dump by their names below the start: an item before everything
// below it, and children in CompareNames order (common/Names.h).
int CompareDumpPaths(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b);

// One dump file. Opening it reads its closing record (the file's last line) first, so that a
// dump cut short, stopped or of another start is refused before anything is compared; then
// Next gives its items one by one, in the order it checks, up to the closing record. Memory
// holds a line and the current item's ancestors, whatever the size of the file. Raises EDump.
class TDumpReader {
  public:
    explicit TDumpReader(const std::wstring& path);
    TDumpReader(const TDumpReader&) = delete;
    TDumpReader& operator=(const TDumpReader&) = delete;

    const std::wstring& Path() const noexcept { return path_; }
    TFormat Format() const noexcept { return format_; }
    const TDumpEnd& End() const noexcept { return end_; }

    // The next item into item, whose memory it reuses; false once the closing record is
    // reached, after checking that it ends the file and counts the items read.
    bool Next(TDumpItem& item);

  private:
    struct TLine {
        std::string_view Bytes;
        unsigned long long Number;
    };
    bool Fill();
    bool NextLine(TLine& line);
    [[noreturn]] void Fail(unsigned long long line, const std::wstring& why) const;
    void ReadEnd();
    void CheckPlace(TDumpItem& item, unsigned long long line);

    std::wstring path_;
    unique_hfile file_;
    TFormat format_ = TFormat::Json;
    TDumpEnd end_;
    unsigned long long endLine_ = 0; // the closing record's line, known once the file is read
    // The bytes read and not yet given as lines.
    std::string buffer_;
    size_t at_ = 0;
    bool eof_ = false;
    unsigned long long lineNumber_ = 0;
    unsigned long long items_ = 0;
    bool done_ = false;
    std::wstring text_;                  // the line being read, in UTF-16
    std::vector<std::wstring> fields_;   // a CSV line's fields
    std::vector<std::wstring> previous_; // the names of the item read before
    std::wstring previousItem_;
    std::wstring startKind_; // the first item's kind
};
