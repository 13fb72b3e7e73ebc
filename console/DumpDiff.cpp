#include "console/DumpDiff.h"

#include "security/AceText.h"
#include "security/EntryParts.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The SDDL letters of the entry types that SDDL names.
struct TTypeLetters {
    unsigned Type;
    const wchar_t* Letters;
};
constexpr TTypeLetters TypeLetters[] = {
    {ACCESS_ALLOWED_ACE_TYPE, L"A"},
    {ACCESS_DENIED_ACE_TYPE, L"D"},
    {SYSTEM_AUDIT_ACE_TYPE, L"AU"},
    {SYSTEM_ALARM_ACE_TYPE, L"AL"},
    {ACCESS_ALLOWED_OBJECT_ACE_TYPE, L"OA"},
    {ACCESS_DENIED_OBJECT_ACE_TYPE, L"OD"},
    {SYSTEM_AUDIT_OBJECT_ACE_TYPE, L"OU"},
    {SYSTEM_ALARM_OBJECT_ACE_TYPE, L"OL"},
    {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, L"XA"},
    {ACCESS_DENIED_CALLBACK_ACE_TYPE, L"XD"},
    {ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, L"ZA"},
    {SYSTEM_AUDIT_CALLBACK_ACE_TYPE, L"XU"},
    {SYSTEM_MANDATORY_LABEL_ACE_TYPE, L"ML"},
    {SYSTEM_RESOURCE_ATTRIBUTE_ACE_TYPE, L"RA"},
    {SYSTEM_SCOPED_POLICY_ID_ACE_TYPE, L"SP"},
    {0x14, L"TL"},
    {0x15, L"FL"},
};

std::wstring Hex(unsigned long value, int digits)
{
    static constexpr wchar_t Digits[] = L"0123456789ABCDEF";
    std::wstring text = L"0x";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text += Digits[(value >> shift) & 0xF];
    return text;
}

// The parts that hold entries, in the order of their records: label, SACL, DACL.
constexpr size_t LabelAt = 0;
constexpr size_t SaclAt = 1;
constexpr size_t DaclAt = 2;
static_assert(EntryParts[LabelAt].Value == LABEL_SECURITY_INFORMATION &&
              EntryParts[SaclAt].Value == SACL_SECURITY_INFORMATION &&
              EntryParts[DaclAt].Value == DACL_SECURITY_INFORMATION);

const TDumpPart& PartAt(const TDumpItem& item, size_t at) noexcept
{
    return at == LabelAt ? item.Label : at == SaclAt ? item.Sacl : item.Dacl;
}

// The entries one part lost and gained, each in its own dump's order; or, when it lost and
// gained none, whether the same entries came in another order.
struct TPartDiff {
    std::vector<const TDumpEntry*> Removed;
    std::vector<const TDumpEntry*> Added;
    bool Order = false;

    bool Changed() const noexcept { return !Removed.empty() || !Added.empty(); }
};

TPartDiff DiffEntries(const std::vector<TDumpEntry>& old, const std::vector<TDumpEntry>& now)
{
    TPartDiff diff;
    if (old == now)
        return diff;
    // Both sorted, so that an entry found as often on each side is matched; what is left over
    // is put back in its dump's order.
    using TPlaced = std::pair<const TDumpEntry*, size_t>;
    const auto sorted = [](const std::vector<TDumpEntry>& entries) {
        std::vector<TPlaced> placed;
        placed.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            placed.emplace_back(&entries[i], i);
        std::sort(placed.begin(), placed.end(), [](const TPlaced& a, const TPlaced& b) {
            const auto order = *a.first <=> *b.first;
            return order != 0 ? order < 0 : a.second < b.second;
        });
        return placed;
    };
    const std::vector<TPlaced> a = sorted(old);
    const std::vector<TPlaced> b = sorted(now);
    std::vector<TPlaced> removed;
    std::vector<TPlaced> added;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && *a[i].first < *b[j].first))
            removed.push_back(a[i++]);
        else if (i == a.size() || *b[j].first < *a[i].first)
            added.push_back(b[j++]);
        else
            ++i, ++j;
    }
    const auto byPlace = [](const TPlaced& x, const TPlaced& y) { return x.second < y.second; };
    std::sort(removed.begin(), removed.end(), byPlace);
    std::sort(added.begin(), added.end(), byPlace);
    for (const TPlaced& entry : removed)
        diff.Removed.push_back(entry.first);
    for (const TPlaced& entry : added)
        diff.Added.push_back(entry.first);
    diff.Order = !diff.Changed();
    return diff;
}

TWords Texts(const std::vector<TDumpEntry>& entries)
{
    TWords texts;
    texts.reserve(entries.size());
    for (const TDumpEntry& entry : entries)
        texts.push_back(DumpEntryText(entry));
    return texts;
}

TWords Texts(const std::vector<const TDumpEntry*>& entries)
{
    TWords texts;
    texts.reserve(entries.size());
    for (const TDumpEntry* entry : entries)
        texts.push_back(DumpEntryText(*entry));
    return texts;
}

bool Inherited(const TDumpEntry* entry) noexcept
{
    return (entry->Flags & INHERITED_ACE) != 0;
}

TValue SidOrNone(const std::wstring& sid)
{
    return sid.empty() ? TValue() : TValue(sid);
}

TValue KindOf(const TDumpItem* item)
{
    return item ? TValue(item->Kind) : TValue();
}

TValue Truth(std::optional<bool> value)
{
    return value ? TValue(*value) : TValue();
}

bool IsBelow(const std::vector<std::wstring>& ancestor, const std::vector<std::wstring>& path)
{
    return ancestor.size() < path.size() &&
           std::equal(ancestor.begin(), ancestor.end(), path.begin());
}

} // namespace

std::wstring DumpEntryText(const TDumpEntry& entry)
{
    std::wstring text = L"(";
    const auto letters = std::find_if(std::begin(TypeLetters), std::end(TypeLetters),
                                      [&](const TTypeLetters& t) { return t.Type == entry.Type; });
    text += letters != std::end(TypeLetters) ? std::wstring(letters->Letters) : Hex(entry.Type, 2);
    text += L';';
    const TBitNames flags = BitNames(entry.Flags, AceFlagNames);
    for (const std::wstring& name : flags.Names)
        text += name;
    if (flags.Left)
        text += Hex(flags.Left, 2);
    text += L';';
    if (entry.Mask)
        text += Hex(*entry.Mask, 8);
    text += L';' + entry.ObjectType + L';' + entry.InheritedObjectType + L';' + entry.Sid;
    if (!entry.Data.empty())
        text += L';' + entry.Data;
    return text + L')';
}

void TDumpComparison::Write(const TDumpChange& change)
{
    differ_ = true;
    out_(change);
}

void TDumpComparison::Close(TAncestor& ancestor)
{
    for (const TGroup& group : ancestor.Groups)
        for (size_t part = 0; part < std::size(EntryParts); ++part)
            if (!group.Removed[part].empty() || !group.Added[part].empty())
                Write({ancestor.Name, L"inherited", EntryParts[part].Word, group.Removed[part],
                       group.Added[part], std::nullopt, group.Count});
}

void TDumpComparison::Item(const TDumpItem* old, const TDumpItem* now)
{
    const TDumpItem& any = now ? *now : *old;
    while (!ancestors_.empty() && !IsBelow(ancestors_.back().Path, any.Path)) {
        Close(ancestors_.back());
        ancestors_.pop_back();
    }
    // Below an item whose children could not all be listed, an item in one dump only may be
    // one the other could not list: it is not called added or removed.
    const bool unknown = std::any_of(ancestors_.begin(), ancestors_.end(),
                                     [](const TAncestor& a) { return a.Unlisted; });
    TAncestor self{any.Path, any.Item};
    if (!old || !now) {
        self.Unlisted = any.Listed == false;
        if (!unknown)
            Write({any.Item, now ? L"added" : L"removed", nullptr, KindOf(old), KindOf(now)});
        ancestors_.push_back(std::move(self));
        return;
    }
    self.Unlisted = old->Listed == false || now->Listed == false;

    // Every change but the entries', each written unless the item's only change is inherited.
    std::vector<TDumpChange> changes;
    bool anchor = false;
    if (old->Kind != now->Kind)
        changes.push_back({any.Item, L"kind", nullptr, old->Kind, now->Kind});
    if (old->Listed != now->Listed)
        changes.push_back({any.Item, L"listed", nullptr, Truth(old->Listed), Truth(now->Listed)});
    if (old->HoldersRead != now->HoldersRead)
        for (const wchar_t* part : {L"owner", L"group"})
            changes.push_back({any.Item, L"read", part, old->HoldersRead, now->HoldersRead});
    if (old->HoldersRead && now->HoldersRead) {
        if (old->Owner != now->Owner)
            changes.push_back(
                {any.Item, L"owner", L"owner", SidOrNone(old->Owner), SidOrNone(now->Owner)});
        if (old->Group != now->Group)
            changes.push_back(
                {any.Item, L"group", L"group", SidOrNone(old->Group), SidOrNone(now->Group)});
    }
    TPartDiff diffs[std::size(EntryParts)];
    for (size_t part = 0; part < std::size(EntryParts); ++part) {
        const TDumpPart& a = PartAt(*old, part);
        const TDumpPart& b = PartAt(*now, part);
        const wchar_t* word = EntryParts[part].Word;
        if (a.Read != b.Read)
            changes.push_back({any.Item, L"read", word, a.Read, b.Read});
        if (!a.Read || !b.Read)
            continue;
        if (part != LabelAt) {
            if (a.Protected != b.Protected) {
                changes.push_back({any.Item, L"protected", word, a.Protected, b.Protected});
                anchor = true;
            }
            if (a.AutoInherited != b.AutoInherited)
                changes.push_back(
                    {any.Item, L"autoInherited", word, a.AutoInherited, b.AutoInherited});
        }
        // A DACL without an ACL lets anyone do anything; a SACL without one audits nothing,
        // as an empty one.
        if (part == DaclAt && a.HasAcl != b.HasAcl) {
            changes.push_back({any.Item, L"nullDacl", word, !a.HasAcl, !b.HasAcl});
            anchor = true;
        }
        diffs[part] = DiffEntries(a.Entries, b.Entries);
        if (diffs[part].Order)
            changes.push_back({any.Item, L"order", word, Texts(a.Entries), Texts(b.Entries)});
    }
    bool entriesChanged = false;
    bool onlyInherited = true;
    for (const TPartDiff& diff : diffs) {
        entriesChanged |= diff.Changed();
        for (const auto* side : {&diff.Removed, &diff.Added})
            for (const TDumpEntry* entry : *side)
                if (!Inherited(entry)) {
                    onlyInherited = false;
                    anchor = true;
                }
    }

    if (entriesChanged && onlyInherited && changes.empty()) {
        // Counted below the nearest ancestor whose own entries or protection changed, or the
        // start, with the items that lost and gained the same entries.
        std::wstring key;
        TGroup group;
        for (size_t part = 0; part < std::size(EntryParts); ++part) {
            group.Removed[part] = Texts(diffs[part].Removed);
            group.Added[part] = Texts(diffs[part].Added);
            for (const TWords* side : {&group.Removed[part], &group.Added[part]}) {
                TWords sorted = *side;
                std::sort(sorted.begin(), sorted.end());
                for (const std::wstring& text : sorted)
                    key += text + L'\n';
                key += L'\f';
            }
        }
        size_t at = ancestors_.size();
        while (at > 0 && !ancestors_[at - 1].Anchor)
            --at;
        const bool root = ancestors_.empty();
        if (root)
            ancestors_.push_back(std::move(self));
        TAncestor& counting = at > 0 ? ancestors_[at - 1] : ancestors_.front();
        const auto [found, added] = counting.GroupIndex.emplace(key, counting.Groups.size());
        if (added)
            counting.Groups.push_back(std::move(group));
        ++counting.Groups[found->second].Count;
        differ_ = true;
        if (!root)
            ancestors_.push_back(std::move(self));
        return;
    }

    for (const TDumpChange& change : changes)
        Write(change);
    for (size_t part = 0; part < std::size(EntryParts); ++part) {
        const TPartDiff& diff = diffs[part];
        if (!diff.Changed())
            continue;
        const wchar_t* word = EntryParts[part].Word;
        if (part == LabelAt) {
            const std::vector<TDumpEntry>& a = old->Label.Entries;
            const std::vector<TDumpEntry>& b = now->Label.Entries;
            Write({any.Item,
                   a.empty()   ? L"labelAdded"
                   : b.empty() ? L"labelRemoved"
                               : L"labelChanged",
                   word, Texts(a), Texts(b)});
            continue;
        }
        for (const TDumpEntry* entry : diff.Removed)
            Write({any.Item, L"entryRemoved", word, {}, {}, DumpEntryText(*entry)});
        for (const TDumpEntry* entry : diff.Added)
            Write({any.Item, L"entryAdded", word, {}, {}, DumpEntryText(*entry)});
    }
    self.Anchor = anchor;
    ancestors_.push_back(std::move(self));
}

void TDumpComparison::Finish()
{
    while (!ancestors_.empty()) {
        Close(ancestors_.back());
        ancestors_.pop_back();
    }
}

bool CompareDumps(TDumpReader& old, TDumpReader& now, TDumpComparison& comparison,
                  const std::function<bool(const std::wstring& item)>& examine)
{
    TDumpItem a;
    TDumpItem b;
    bool haveOld = old.Next(a);
    bool haveNew = now.Next(b);
    while (haveOld || haveNew) {
        const int order = !haveOld ? 1 : !haveNew ? -1 : CompareDumpPaths(a.Path, b.Path);
        if (examine && !examine(order > 0 ? b.Item : a.Item))
            return false;
        if (order == 0) {
            comparison.Item(&a, &b);
            haveOld = old.Next(a);
            haveNew = now.Next(b);
        }
        else if (order < 0) {
            comparison.Item(&a, nullptr);
            haveOld = old.Next(a);
        }
        else {
            comparison.Item(nullptr, &b);
            haveNew = now.Next(b);
        }
    }
    comparison.Finish();
    return true;
}
