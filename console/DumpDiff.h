#pragma once
// The difference of two dumps of the same tree: the items only in one, and for the items in
// both, each change of their descriptors; the items whose only change is the same set of
// inherited entries are counted below the nearest item whose own entries or protection
// changed, so that one changed folder gives a few records, not one per item below it.
#include "console/DumpReader.h"
#include "console/Records.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One difference as its record gives it: item, change, part, old, new, entry, count.
struct TDumpChange {
    const std::wstring& Item;
    const wchar_t* Change;
    const wchar_t* Part = nullptr; // none: the item's, not a part's
    TValue Old = {};
    TValue New = {};
    std::optional<std::wstring> Entry = std::nullopt;
    std::optional<unsigned long long> Count = std::nullopt;
};
using TChangeOut = std::function<void(const TDumpChange& change)>;

// An entry as the difference writes it, in the manner of SDDL but with what the comparison
// looks at only: "(A;OICIID;0x001F01FF;;;S-1-5-18)", the type's SDDL letters (or "0x" and its
// byte), the flags' letters, the mask, the two GUIDs, the SID, and the data, if any, after them.
std::wstring DumpEntryText(const TDumpEntry& entry);

// Compares the items of two dumps handed to it in the dumps' order (CompareDumpPaths), each
// pair of items of the same name together; what differs goes to out as it is found, and the
// inherited changes counted below an item when its subtree ends. Memory holds the current
// item's ancestors and their counts.
class TDumpComparison {
  public:
    explicit TDumpComparison(TChangeOut out) : out_(std::move(out)) {}

    // An item of the old dump, of the new one, or of both (neither null).
    void Item(const TDumpItem* old, const TDumpItem* now);
    // The end of both dumps: the counts still open are written.
    void Finish();
    bool Differ() const noexcept { return differ_; }

  private:
    // The inherited changes of a set of items below an ancestor: the entries each lost and
    // gained, per part, and how many items.
    struct TGroup {
        std::vector<std::wstring> Removed[3];
        std::vector<std::wstring> Added[3];
        unsigned long long Count = 0;
    };
    // An ancestor of the current item.
    struct TAncestor {
        std::vector<std::wstring> Path;
        std::wstring Name;
        bool Unlisted = false; // in either dump: its children there are not all known
        bool Anchor = false;   // its own entries or protection changed
        std::vector<TGroup> Groups = {};
        std::map<std::wstring, size_t> GroupIndex = {}; // a group's key -> its place in Groups
    };

    void Close(TAncestor& ancestor);
    void Write(const TDumpChange& change);

    TChangeOut out_;
    std::vector<TAncestor> ancestors_;
    bool differ_ = false;
};

// Compares two readers' dumps, reading each once and in step; examine is told each item
// before it is compared and stops the comparison by returning false. The result is whether
// the comparison ran to the end.
bool CompareDumps(TDumpReader& old, TDumpReader& now, TDumpComparison& comparison,
                  const std::function<bool(const std::wstring& item)>& examine);
