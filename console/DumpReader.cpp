#include "console/DumpReader.h"

#include "common/LongPath.h"
#include "common/Names.h"
#include "console/CommandLine.h"
#include "console/DumpRecords.h"
#include "console/EntryRecords.h"
#include "registry/KeyNames.h"

#include <algorithm>
#include <cwchar>

namespace {

// Why a line cannot be read; the reader adds the file and the line.
struct TParseError {
    std::wstring Why;
};

[[noreturn]] void Refuse(std::wstring why)
{
    throw TParseError{std::move(why)};
}

// What is read from the file at a time, and the most of its end read to find the closing
// record, which names the start and so may be as long as a name can be.
constexpr DWORD ChunkSize = 1 << 20;
constexpr LONGLONG TailSize = 1 << 18;
// A line longer than this is no dump's: an item's three parts hold at most 64 KiB of entries
// each, a few MiB once written, and a file without line ends must not fill the memory.
constexpr size_t LongestLine = size_t{64} << 20;

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The JSON text of one line (RFC 8259), read as the records use it: objects, arrays, strings,
// non-negative whole numbers, true, false and null; anything else is refused.
class TJsonText {
  public:
    explicit TJsonText(std::wstring_view text) noexcept : text_(text) {}

    void Blanks() noexcept
    {
        while (at_ < text_.size() && (text_[at_] == L' ' || text_[at_] == L'\t' ||
                                      text_[at_] == L'\r' || text_[at_] == L'\n'))
            ++at_;
    }
    bool Take(wchar_t c) noexcept
    {
        Blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(wchar_t c)
    {
        if (!Take(c))
            Refuse(std::wstring(L"« ") + c + L" » attendu " + Where());
    }
    bool TakeWord(std::wstring_view word) noexcept
    {
        Blanks();
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }
    bool TakeNull() noexcept { return TakeWord(L"null"); }
    bool Truth()
    {
        if (TakeWord(L"true"))
            return true;
        if (TakeWord(L"false"))
            return false;
        Refuse(L"true ou false attendu " + Where());
    }
    unsigned long long Number()
    {
        Blanks();
        const size_t start = at_;
        unsigned long long value = 0;
        while (at_ < text_.size() && text_[at_] >= L'0' && text_[at_] <= L'9') {
            const unsigned digit = text_[at_] - L'0';
            if (value > (~0ull - digit) / 10)
                Refuse(L"nombre trop grand " + Where());
            value = value * 10 + digit;
            ++at_;
        }
        if (at_ == start)
            Refuse(L"nombre attendu " + Where());
        if (text_[start] == L'0' && at_ - start > 1)
            Refuse(L"nombre commençant par 0 " + Where());
        if (at_ < text_.size() && (text_[at_] == L'.' || text_[at_] == L'e' || text_[at_] == L'E'))
            Refuse(L"nombre entier attendu " + Where());
        return value;
    }
    // A string into into, or checked and dropped when into is none.
    void String(std::wstring* into)
    {
        Expect(L'"');
        if (into)
            into->clear();
        for (;;) {
            if (at_ >= text_.size())
                Refuse(L"texte non fermé");
            const wchar_t c = text_[at_++];
            if (c == L'"')
                return;
            if (c < 0x20)
                Refuse(L"caractère de contrôle dans un texte " + Where());
            if (c != L'\\') {
                if (into)
                    *into += c;
                continue;
            }
            if (at_ >= text_.size())
                Refuse(L"échappement non fermé");
            wchar_t unescaped = 0;
            switch (text_[at_++]) {
            case L'"':
                unescaped = L'"';
                break;
            case L'\\':
                unescaped = L'\\';
                break;
            case L'/':
                unescaped = L'/';
                break;
            case L'b':
                unescaped = L'\b';
                break;
            case L'f':
                unescaped = L'\f';
                break;
            case L'n':
                unescaped = L'\n';
                break;
            case L'r':
                unescaped = L'\r';
                break;
            case L't':
                unescaped = L'\t';
                break;
            case L'u':
                unescaped = Hex4();
                break;
            default:
                Refuse(L"échappement inconnu " + Where());
            }
            if (into)
                *into += unescaped;
        }
    }
    // An object, each field's name handed to field, which reads its value.
    template <class F> void Object(F field)
    {
        Expect(L'{');
        if (Take(L'}'))
            return;
        if (names_.size() <= depth_)
            names_.resize(depth_ + 1);
        ++depth_;
        do {
            std::wstring& name = names_[depth_ - 1];
            String(&name);
            Expect(L':');
            field(std::wstring_view(name));
        } while (Take(L','));
        --depth_;
        Expect(L'}');
    }
    // An array, element reading each value.
    template <class F> void Array(F element)
    {
        Expect(L'[');
        if (Take(L']'))
            return;
        do
            element();
        while (Take(L','));
        Expect(L']');
    }
    void Finish()
    {
        Blanks();
        if (at_ != text_.size())
            Refuse(L"texte après la fin " + Where());
    }

  private:
    wchar_t Hex4()
    {
        if (text_.size() - at_ < 4)
            Refuse(L"échappement \\u incomplet");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const wchar_t c = text_[at_++];
            value *= 16;
            if (c >= L'0' && c <= L'9')
                value += c - L'0';
            else if (c >= L'a' && c <= L'f')
                value += c - L'a' + 10;
            else if (c >= L'A' && c <= L'F')
                value += c - L'A' + 10;
            else
                Refuse(L"échappement \\u incorrect " + Where());
        }
        return static_cast<wchar_t>(value);
    }
    std::wstring Where() const { return L"(colonne " + std::to_wstring(at_ + 1) + L")"; }

    std::wstring_view text_;
    size_t at_ = 0;
    size_t depth_ = 0;
    std::vector<std::wstring> names_; // the field name read at each depth
};

// A field's value, from a JSON value or a CSV field.
class TSource {
  public:
    virtual ~TSource() = default;
    // Takes a null (an empty CSV field) and says so.
    virtual bool Null() = 0;
    virtual void Text(std::wstring* into) = 0;
    // A name of an item or an account: CSV writes it in the program's notation.
    virtual void Name(std::wstring& into) = 0;
    virtual unsigned long long Number() = 0;
    virtual bool Truth() = 0;
    virtual void Words(std::vector<std::wstring>& into) = 0;
    virtual void Entries(std::vector<TDumpEntry>& into) = 0;
};

void ReadEntries(TJsonText& json, std::vector<TDumpEntry>& into);

class TJsonSource final : public TSource {
  public:
    explicit TJsonSource(TJsonText& json) noexcept : json_(json) {}
    bool Null() override { return json_.TakeNull(); }
    void Text(std::wstring* into) override { json_.String(into); }
    void Name(std::wstring& into) override { json_.String(&into); }
    unsigned long long Number() override { return json_.Number(); }
    bool Truth() override { return json_.Truth(); }
    void Words(std::vector<std::wstring>& into) override
    {
        into.clear();
        json_.Array([&] { json_.String(&into.emplace_back()); });
    }
    void Entries(std::vector<TDumpEntry>& into) override { ReadEntries(json_, into); }

  private:
    TJsonText& json_;
};

class TCsvSource final : public TSource {
  public:
    explicit TCsvSource(const std::wstring& field) noexcept : field_(field) {}
    bool Null() override { return field_.empty(); }
    void Text(std::wstring* into) override
    {
        if (into)
            *into = field_;
    }
    void Name(std::wstring& into) override
    {
        try {
            into = KeyNameOfShown(field_);
        }
        catch (const Exception& e) {
            Refuse(L"nom mal écrit : " + e.Message());
        }
    }
    unsigned long long Number() override
    {
        TJsonText json(field_);
        const unsigned long long value = json.Number();
        json.Finish();
        return value;
    }
    bool Truth() override
    {
        if (field_ == L"true")
            return true;
        if (field_ == L"false")
            return false;
        Refuse(L"true ou false attendu");
    }
    void Words(std::vector<std::wstring>& into) override
    {
        into.clear();
        if (field_.empty())
            return;
        for (size_t at = 0;;) {
            const size_t end = field_.find(L'|', at);
            into.push_back(field_.substr(at, end - at));
            if (end == std::wstring::npos)
                break;
            at = end + 1;
        }
    }
    void Entries(std::vector<TDumpEntry>& into) override
    {
        TJsonText json(field_);
        ReadEntries(json, into);
        json.Finish();
    }

  private:
    const std::wstring& field_;
};

bool IsHexDigit(wchar_t c) noexcept
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
}

bool IsDecimal(std::wstring_view text, unsigned long long most) noexcept
{
    if (text.empty() || text.size() > 20 || (text[0] == L'0' && text.size() > 1))
        return false;
    unsigned long long value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        const unsigned digit = c - L'0';
        if (value > (most - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// A SID's string form as SidString writes it: "S-1-", the authority in decimal below 2^32 or
// "0x" and twelve hexadecimal digits, then up to 15 sub-authorities below 2^32.
bool IsSidText(std::wstring_view text)
{
    if (!text.starts_with(L"S-1-"))
        return false;
    text.remove_prefix(4);
    size_t dash = text.find(L'-');
    const std::wstring_view authority = text.substr(0, dash);
    if (authority.starts_with(L"0x")) {
        if (authority.size() != 14 ||
            !std::all_of(authority.begin() + 2, authority.end(), IsHexDigit))
            return false;
    }
    else if (!IsDecimal(authority, 0xFFFFFFFFull)) {
        return false;
    }
    int count = 0;
    while (dash != std::wstring_view::npos) {
        text.remove_prefix(dash + 1);
        dash = text.find(L'-');
        if (++count > SID_MAX_SUB_AUTHORITIES || !IsDecimal(text.substr(0, dash), 0xFFFFFFFFull))
            return false;
    }
    return true;
}

// A GUID as GuidText writes it: "{01234567-89AB-CDEF-0123-456789ABCDEF}".
bool IsGuidText(std::wstring_view text) noexcept
{
    if (text.size() != 38 || text.front() != L'{' || text.back() != L'}')
        return false;
    for (size_t at = 1; at < 37; ++at) {
        const bool dash = at == 9 || at == 14 || at == 19 || at == 24;
        if (dash ? text[at] != L'-' : !IsHexDigit(text[at]))
            return false;
    }
    return true;
}

std::wstring Quote(std::wstring_view text)
{
    return Quoted(WrittenName(text));
}

// An entry inside a part: its fields, each once.
void ReadEntry(TJsonText& json, TDumpEntry& entry)
{
    static const std::vector<std::wstring>& names = DumpEntryFields();
    unsigned seen = 0;
    bool hasFlags = false;
    std::vector<std::wstring> flags;
    TJsonSource value(json);
    entry.Mask.reset();
    entry.Sid.clear();
    entry.ObjectType.clear();
    entry.InheritedObjectType.clear();
    entry.Data.clear();
    const auto guid = [&](std::wstring& into, const wchar_t* name) {
        if (value.Null())
            return into.clear();
        value.Text(&into);
        if (!IsGuidText(into))
            Refuse(std::wstring(L"GUID incorrect dans « ") + name + L" » : " + Quote(into));
    };
    json.Object([&](std::wstring_view name) {
        const size_t index =
            static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        if (index == names.size())
            Refuse(L"champ inconnu dans une entrée : " + Quote(name));
        if (seen & (1u << index))
            Refuse(L"champ en double dans une entrée : " + Quote(name));
        seen |= 1u << index;
        if (name == L"type") {
            entry.Type = static_cast<unsigned>(value.Number());
            if (entry.Type > 0xFF)
                Refuse(L"type d'entrée supérieur à 255");
        }
        else if (name == L"account" || name == L"rights") {
            if (!value.Null())
                value.Text(nullptr);
        }
        else if (name == L"sid") {
            if (!value.Null()) {
                value.Text(&entry.Sid);
                if (!IsSidText(entry.Sid))
                    Refuse(L"SID incorrect : " + Quote(entry.Sid));
            }
        }
        else if (name == L"mask") {
            if (!value.Null()) {
                const unsigned long long mask = value.Number();
                if (mask > 0xFFFFFFFFull)
                    Refuse(L"masque supérieur à 0xFFFFFFFF");
                entry.Mask = static_cast<unsigned long>(mask);
            }
        }
        else if (name == L"flags") {
            value.Words(flags);
            hasFlags = true;
        }
        else if (name == L"flagsRaw") {
            entry.Flags = static_cast<unsigned>(value.Number());
            if (entry.Flags > 0xFF)
                Refuse(L"indicateurs supérieurs à 255");
        }
        else if (name == L"objectType") {
            guid(entry.ObjectType, L"objectType");
        }
        else if (name == L"inheritedObjectType") {
            guid(entry.InheritedObjectType, L"inheritedObjectType");
        }
        else if (name == L"data") {
            if (!value.Null()) {
                value.Text(&entry.Data);
                if (entry.Data.empty() || entry.Data.size() % 2 != 0 ||
                    !std::all_of(entry.Data.begin(), entry.Data.end(), IsHexDigit))
                    Refuse(L"données d'entrée qui ne sont pas des octets en hexadécimal");
            }
        }
    });
    for (size_t i = 0; i < names.size(); ++i)
        if (!(seen & (1u << i)))
            Refuse(L"champ manquant dans une entrée : " + Quote(names[i]));
    if (hasFlags && flags != FlagWords(entry.Flags))
        Refuse(L"« flags » ne dit pas ce que dit « flagsRaw »");
}

void ReadEntries(TJsonText& json, std::vector<TDumpEntry>& into)
{
    size_t count = 0;
    json.Array([&] {
        // The entries keep their memory from one item to the next.
        if (count == into.size())
            into.emplace_back();
        ReadEntry(json, into[count++]);
    });
    into.resize(count);
}

// What one record gives before it is checked as an item or as the closing record.
struct TRecordRead {
    TDumpItem& Item;
    TDumpEnd& End;
    std::wstring Kind = {};
    std::vector<std::wstring> Read = {};
    std::vector<std::wstring> Words = {}; // lists that are checked and dropped
    bool Null[3] = {};                    // label, sacl, dacl: null
    std::optional<bool> Control[4] = {};  // daclProtected, daclAutoInherited, saclProtected, ...
    bool HoldersNull[4] = {};             // owner, ownerAccount, group, groupAccount
    bool SddlNull = false;
    std::optional<unsigned long long> Version = {};
    std::optional<unsigned long long> Items = {};
    std::optional<bool> Complete = {};
};

using THandler = void (*)(TSource& value, TRecordRead& read);

void ReadBool(TSource& value, std::optional<bool>& into)
{
    into = value.Null() ? std::nullopt : std::optional(value.Truth());
}

void ReadSid(TSource& value, std::wstring& into, bool& null)
{
    null = value.Null();
    into.clear();
    if (null)
        return;
    value.Text(&into);
    if (!IsSidText(into))
        Refuse(L"SID incorrect : " + Quote(into));
}

void ReadPart(TSource& value, TDumpPart& part, bool& null)
{
    null = value.Null();
    if (null)
        part.Entries.clear();
    else
        value.Entries(part.Entries);
}

// Each field of either record, and which record has it.
struct TFieldHandler {
    const wchar_t* Name;
    THandler Handle;
    bool OfItem;
    bool OfEnd;
};

const TFieldHandler Handlers[] = {
    {L"item", [](TSource& v, TRecordRead& r) { v.Name(r.Item.Item); }, true, true},
    {L"kind", [](TSource& v, TRecordRead& r) { v.Text(&r.Kind); }, true, true},
    {L"read", [](TSource& v, TRecordRead& r) { v.Words(r.Read); }, true, false},
    {L"listed", [](TSource& v, TRecordRead& r) { ReadBool(v, r.Item.Listed); }, true, false},
    {L"owner", [](TSource& v, TRecordRead& r) { ReadSid(v, r.Item.Owner, r.HoldersNull[0]); }, true,
     false},
    {L"ownerAccount",
     [](TSource& v, TRecordRead& r) {
         if (!(r.HoldersNull[1] = v.Null()))
             v.Text(nullptr);
     },
     true, false},
    {L"group", [](TSource& v, TRecordRead& r) { ReadSid(v, r.Item.Group, r.HoldersNull[2]); }, true,
     false},
    {L"groupAccount",
     [](TSource& v, TRecordRead& r) {
         if (!(r.HoldersNull[3] = v.Null()))
             v.Text(nullptr);
     },
     true, false},
    {L"daclProtected", [](TSource& v, TRecordRead& r) { ReadBool(v, r.Control[0]); }, true, false},
    {L"daclAutoInherited", [](TSource& v, TRecordRead& r) { ReadBool(v, r.Control[1]); }, true,
     false},
    {L"saclProtected", [](TSource& v, TRecordRead& r) { ReadBool(v, r.Control[2]); }, true, false},
    {L"saclAutoInherited", [](TSource& v, TRecordRead& r) { ReadBool(v, r.Control[3]); }, true,
     false},
    {L"label", [](TSource& v, TRecordRead& r) { ReadPart(v, r.Item.Label, r.Null[0]); }, true,
     false},
    {L"sacl", [](TSource& v, TRecordRead& r) { ReadPart(v, r.Item.Sacl, r.Null[1]); }, true, false},
    {L"dacl", [](TSource& v, TRecordRead& r) { ReadPart(v, r.Item.Dacl, r.Null[2]); }, true, false},
    {L"sddl",
     [](TSource& v, TRecordRead& r) {
         if (!(r.SddlNull = v.Null()))
             v.Text(nullptr);
     },
     true, false},
    {L"unread", [](TSource& v, TRecordRead& r) { v.Words(r.Words); }, true, false},
    {L"version", [](TSource& v, TRecordRead& r) { r.Version = v.Number(); }, false, true},
    {L"options", [](TSource& v, TRecordRead& r) { v.Words(r.End.Options); }, false, true},
    {L"complete",
     [](TSource& v, TRecordRead& r) {
         if (!v.Null())
             r.Complete = v.Truth();
     },
     false, true},
    {L"items", [](TSource& v, TRecordRead& r) { r.Items = v.Number(); }, false, true},
};

const TFieldHandler* HandlerOf(std::wstring_view name) noexcept
{
    for (const TFieldHandler& handler : Handlers)
        if (name == handler.Name)
            return &handler;
    return nullptr;
}

constexpr const wchar_t* ItemKinds[] = {L"folder", L"file", L"key"};
constexpr const wchar_t* PartWords[] = {L"owner", L"group", L"dacl", L"sacl", L"label"};

// The item record once its fields are read: each part's fields agree with whether it was read.
void CheckItem(TRecordRead& r)
{
    TDumpItem& item = r.Item;
    if (std::none_of(std::begin(ItemKinds), std::end(ItemKinds),
                     [&](const wchar_t* kind) { return r.Kind == kind; }))
        Refuse(L"genre d'élément inconnu : " + Quote(r.Kind));
    if (item.Item.empty())
        Refuse(L"élément sans nom");
    bool read[std::size(PartWords)] = {};
    for (const std::wstring& word : r.Read) {
        const size_t at = static_cast<size_t>(
            std::find(std::begin(PartWords), std::end(PartWords), word) - std::begin(PartWords));
        if (at == std::size(PartWords))
            Refuse(L"partie inconnue dans « read » : " + Quote(word));
        if (read[at])
            Refuse(L"partie en double dans « read » : " + Quote(word));
        read[at] = true;
    }
    // The owner and the group are read together.
    if (read[0] != read[1])
        Refuse(L"« read » nomme le propriétaire ou le groupe sans l'autre");
    if ((r.Kind == L"file") != !item.Listed)
        Refuse(r.Kind == L"file" ? L"« listed » donné pour un fichier"
                                 : L"« listed » manquant pour un dossier ou une clé");
    const auto agrees = [](bool isRead, bool null, const wchar_t* field) {
        if (!isRead && !null)
            Refuse(std::wstring(L"« ") + field + L" » donné pour une partie non lue");
    };
    const wchar_t* holders[] = {L"owner", L"ownerAccount", L"group", L"groupAccount"};
    for (size_t i = 0; i < std::size(holders); ++i)
        agrees(read[0], r.HoldersNull[i], holders[i]);
    item.HoldersRead = read[0];
    const struct {
        TDumpPart& part;
        bool isRead;
        bool null;
        std::optional<bool>* control;
        const wchar_t* name;
    } parts[] = {
        {item.Label, read[4], r.Null[0], nullptr, L"label"},
        {item.Sacl, read[3], r.Null[1], &r.Control[2], L"sacl"},
        {item.Dacl, read[2], r.Null[2], &r.Control[0], L"dacl"},
    };
    for (const auto& p : parts) {
        agrees(p.isRead, p.null, p.name);
        p.part.Read = p.isRead;
        p.part.HasAcl = !p.null;
        if (p.control) {
            for (int i = 0; i < 2; ++i) {
                if (p.isRead != p.control[i].has_value())
                    Refuse(std::wstring(L"protection ou héritage de « ") + p.name +
                           (p.isRead ? L" » manquant" : L" » donné pour une partie non lue"));
            }
            p.part.Protected = p.control[0].value_or(false);
            p.part.AutoInherited = p.control[1].value_or(false);
        }
        else if (p.isRead && p.null) {
            Refuse(L"« label » lu mais nul");
        }
        for (const TDumpEntry& entry : p.part.Entries) {
            const bool label = entry.Type == SYSTEM_MANDATORY_LABEL_ACE_TYPE;
            if (&p.part != &item.Dacl && label != (&p.part == &item.Label))
                Refuse(label ? L"entrée de label dans « sacl »"
                             : L"entrée qui n'est pas de label dans « label »");
        }
    }
    item.Kind = r.Kind;
}

void CheckEnd(TRecordRead& r)
{
    if (!r.Version || !r.Items || !r.Complete)
        Refuse(L"enregistrement de fin incomplet");
    if (*r.Version != DumpVersion)
        Refuse(L"version " + std::to_wstring(*r.Version) + L" du format inconnue (" +
               std::to_wstring(DumpVersion) + L" attendue)");
    r.End.Start = r.Item.Item;
    if (r.End.Start.empty())
        Refuse(L"enregistrement de fin sans élément de départ");
    r.End.Version = *r.Version;
    r.End.Items = *r.Items;
    r.End.Complete = *r.Complete;
    for (const std::wstring& option : r.End.Options)
        if (option != DumpFilesOption && option != DumpSkippedOption)
            Refuse(L"option inconnue : " + Quote(option));
}

// One record's fields, each at most once; whether it is the closing record.
bool ReadRecord(TRecordRead& r, unsigned long long seen)
{
    const bool end = r.Kind == DumpEndKind;
    for (size_t i = 0; i < std::size(Handlers); ++i) {
        const bool wanted = end ? Handlers[i].OfEnd : Handlers[i].OfItem;
        if (wanted && !(seen & (1ull << i)))
            Refuse(L"champ manquant : " + Quote(Handlers[i].Name));
    }
    if (end)
        CheckEnd(r);
    else
        CheckItem(r);
    return end;
}

bool ReadJsonRecord(std::wstring_view line, TRecordRead& r)
{
    TJsonText json(line);
    TJsonSource value(json);
    unsigned long long seen = 0;
    bool item = false;
    bool end = false;
    json.Object([&](std::wstring_view name) {
        const TFieldHandler* handler = HandlerOf(name);
        if (!handler)
            Refuse(L"champ inconnu : " + Quote(name));
        const unsigned long long bit = 1ull << (handler - Handlers);
        if (seen & bit)
            Refuse(L"champ en double : " + Quote(name));
        seen |= bit;
        item |= handler->OfItem && !handler->OfEnd;
        end |= handler->OfEnd && !handler->OfItem;
        handler->Handle(value, r);
    });
    json.Finish();
    if (!(seen & 2))
        Refuse(L"champ manquant : « kind »");
    if (r.Kind == DumpEndKind ? item : end)
        Refuse(r.Kind == DumpEndKind ? L"champ d'élément dans l'enregistrement de fin"
                                     : L"champ de l'enregistrement de fin dans un élément");
    return ReadRecord(r, seen);
}

// The fields of one CSV line (RFC 4180), quoted or not, into fields.
void SplitCsv(std::wstring_view line, std::vector<std::wstring>& fields)
{
    size_t count = 0;
    size_t at = 0;
    for (;;) {
        if (count == fields.size())
            fields.emplace_back();
        std::wstring& field = fields[count++];
        field.clear();
        if (at < line.size() && line[at] == L'"') {
            ++at;
            for (;;) {
                if (at >= line.size())
                    Refuse(L"champ entre guillemets non fermé");
                if (line[at] == L'"') {
                    if (at + 1 < line.size() && line[at + 1] == L'"') {
                        field += L'"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += line[at++];
            }
        }
        else {
            while (at < line.size() && line[at] != L',') {
                if (line[at] == L'"')
                    Refuse(L"guillemet dans un champ sans guillemets");
                field += line[at++];
            }
        }
        if (at == line.size())
            break;
        if (line[at] != L',')
            Refuse(L"texte après un champ entre guillemets");
        ++at;
    }
    fields.resize(count);
}

bool ReadCsvRecord(const std::vector<std::wstring>& fields, TRecordRead& r)
{
    const std::vector<std::wstring>& header = DumpCsvHeader();
    if (fields.size() != header.size())
        Refuse(std::to_wstring(fields.size()) + L" champs au lieu de " +
               std::to_wstring(header.size()));
    // The kind says which fields the line gives; those of the other record are empty.
    const size_t kind =
        static_cast<size_t>(std::find(header.begin(), header.end(), L"kind") - header.begin());
    const bool end = fields[kind] == DumpEndKind;
    unsigned long long seen = 0;
    for (size_t i = 0; i < header.size(); ++i) {
        const TFieldHandler* handler = HandlerOf(header[i]);
        if (end ? !handler->OfEnd : !handler->OfItem) {
            if (!fields[i].empty())
                Refuse(L"champ " + Quote(header[i]) +
                       (end ? L" donné dans l'enregistrement de fin"
                            : L" de l'enregistrement de fin donné dans un élément"));
            continue;
        }
        TCsvSource value(fields[i]);
        handler->Handle(value, r);
        seen |= 1ull << (handler - Handlers);
    }
    return ReadRecord(r, seen);
}

// An item's names below the start: what follows the start's name, split at each "\" (a key's
// name ends with one). None when the item is not the start or below it.
bool PathBelow(const std::wstring& item, const std::wstring& start, std::vector<std::wstring>& path)
{
    path.clear();
    if (item.size() < start.size() || item.compare(0, start.size(), start) != 0)
        return false;
    std::wstring_view rest = std::wstring_view(item).substr(start.size());
    if (!start.empty() && start.back() != L'\\' && !rest.empty()) {
        if (rest.front() != L'\\')
            return false;
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.back() == L'\\')
        rest.remove_suffix(1);
    if (rest.empty())
        return true;
    for (size_t at = 0;;) {
        const size_t end = rest.find(L'\\', at);
        const std::wstring_view name = rest.substr(at, end - at);
        if (name.empty())
            return false;
        path.emplace_back(name);
        if (end == std::wstring_view::npos)
            return true;
        at = end + 1;
    }
}

} // namespace

bool TDumpEnd::Has(std::wstring_view option) const
{
    return std::find(Options.begin(), Options.end(), option) != Options.end();
}

int CompareDumpPaths(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
        if (const int order = CompareNames(a[i], b[i]))
            return order;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

TDumpReader::TDumpReader(const std::wstring& path) : path_(path)
{
    file_.reset(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_) {
        const DWORD error = ::GetLastError();
        throw EDump(L"Impossible de lire " + Quoted(path) + L" : " + SystemErrorText(error), error);
    }
    ReadEnd();
}

void TDumpReader::Fail(unsigned long long line, const std::wstring& why) const
{
    throw EDump(Quoted(path_) + (line ? L", ligne " + std::to_wstring(line) : std::wstring()) +
                L" : " + why);
}

bool TDumpReader::Fill()
{
    if (eof_)
        return false;
    buffer_.erase(0, at_);
    at_ = 0;
    if (buffer_.size() > LongestLine)
        Fail(lineNumber_ + 1, L"ligne trop longue pour un enregistrement de dump");
    const size_t kept = buffer_.size();
    buffer_.resize(kept + ChunkSize);
    DWORD read = 0;
    if (!::ReadFile(file_.get(), buffer_.data() + kept, ChunkSize, &read, nullptr)) {
        const DWORD error = ::GetLastError();
        throw EDump(L"Impossible de lire " + Quoted(path_) + L" : " + SystemErrorText(error),
                    error);
    }
    buffer_.resize(kept + read);
    eof_ = read == 0;
    return !eof_;
}

bool TDumpReader::NextLine(TLine& line)
{
    size_t searched = at_;
    for (;;) {
        const size_t end = buffer_.find('\n', searched);
        if (end != std::string::npos) {
            std::string_view bytes(buffer_.data() + at_, end - at_);
            if (bytes.ends_with('\r'))
                bytes.remove_suffix(1);
            at_ = end + 1;
            line = {bytes, ++lineNumber_};
            return true;
        }
        searched = buffer_.size() - at_;
        if (!Fill()) {
            if (at_ < buffer_.size())
                Fail(lineNumber_ + 1, L"la dernière ligne n'est pas terminée : le dump est coupé");
            return false;
        }
    }
}

void TDumpReader::ReadEnd()
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_.get(), &size))
        throw EDump(L"Impossible de lire " + Quoted(path_) + L" : " +
                    SystemErrorText(::GetLastError()));
    if (size.QuadPart == 0)
        Fail(0, L"fichier vide : ce n'est pas un dump de TestFileACLCmd");
    // The kind of file, from its first byte after a byte-order mark.
    Fill();
    std::string_view start = buffer_;
    if (start.starts_with(ByteOrderMark))
        start.remove_prefix(ByteOrderMark.size());
    if (start.starts_with('{'))
        format_ = TFormat::Json;
    else if (start.starts_with('"'))
        format_ = TFormat::Csv;
    else
        Fail(1, L"ni JSON Lines ni CSV : ce n'est pas un dump de TestFileACLCmd");
    // The closing record is the last line: read on its own from the file's end.
    const LONGLONG tail = std::min<LONGLONG>(size.QuadPart, TailSize);
    std::string bytes(static_cast<size_t>(tail), '\0');
    LARGE_INTEGER from{};
    from.QuadPart = size.QuadPart - tail;
    DWORD read = 0;
    if (!::SetFilePointerEx(file_.get(), from, nullptr, FILE_BEGIN) ||
        !::ReadFile(file_.get(), bytes.data(), static_cast<DWORD>(tail), &read, nullptr) ||
        read != tail)
        throw EDump(L"Impossible de lire " + Quoted(path_) + L" : " +
                    SystemErrorText(::GetLastError()));
    if (!bytes.ends_with('\n'))
        Fail(0, L"la dernière ligne n'est pas terminée : le dump est coupé");
    bytes.pop_back();
    if (bytes.ends_with('\r'))
        bytes.pop_back();
    const size_t lineStart = bytes.rfind('\n');
    if (lineStart == std::string::npos && tail < size.QuadPart)
        Fail(0, L"dernière ligne trop longue pour un enregistrement de fin");
    const std::string_view last =
        std::string_view(bytes).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    // Back to the start: the items are read from there.
    from.QuadPart = 0;
    if (!::SetFilePointerEx(file_.get(), from, nullptr, FILE_BEGIN))
        throw EDump(L"Impossible de lire " + Quoted(path_) + L" : " +
                    SystemErrorText(::GetLastError()));
    const auto refuseCut = [&] {
        Fail(0, L"pas d'enregistrement de fin : le dump est coupé ou n'est pas un dump de "
                L"TestFileACLCmd");
    };
    TDumpItem scratch;
    TRecordRead r{scratch, end_};
    bool isEnd = false;
    try {
        if (format_ == TFormat::Json) {
            if (last.starts_with('{'))
                isEnd = ReadJsonRecord(FromUtf8(last), r);
        }
        else {
            SplitCsv(FromUtf8(last), fields_);
            if (fields_.size() == DumpCsvHeader().size())
                isEnd = ReadCsvRecord(fields_, r);
        }
    }
    catch (const TParseError& e) {
        if (r.Kind != DumpEndKind)
            refuseCut();
        Fail(0, L"enregistrement de fin incorrect : " + e.Why);
    }
    if (!isEnd)
        refuseCut();
    // The stream starts again at the first line, which CSV gives as its header.
    buffer_.clear();
    at_ = 0;
    eof_ = false;
    lineNumber_ = 0;
    if (format_ == TFormat::Csv) {
        TLine header;
        NextLine(header);
        std::string_view text = header.Bytes;
        if (text.starts_with(ByteOrderMark))
            text.remove_prefix(ByteOrderMark.size());
        try {
            SplitCsv(FromUtf8(text), fields_);
        }
        catch (const TParseError& e) {
            Fail(1, L"en-tête CSV incorrect : " + e.Why);
        }
        if (fields_ != DumpCsvHeader())
            Fail(1, L"l'en-tête CSV n'est pas celui d'un dump de TestFileACLCmd");
    }
}

void TDumpReader::CheckPlace(TDumpItem& item, unsigned long long line)
{
    if (!PathBelow(item.Item, end_.Start, item.Path))
        Fail(line, Quote(item.Item) + L" n'est pas sous le départ du dump " + Quote(end_.Start));
    if (items_ == 0) {
        if (!item.Path.empty())
            Fail(line, L"le premier élément n'est pas le départ du dump " + Quote(end_.Start));
        startKind_ = item.Kind;
    }
    else {
        const std::vector<std::wstring>& before = previous_;
        const std::vector<std::wstring>& path = item.Path;
        // Each item comes after the one before it, and below one of its ancestors or itself,
        // so that its parent was given before it.
        bool placed = !path.empty() && path.size() - 1 <= before.size() &&
                      std::equal(path.begin(), path.end() - 1, before.begin());
        if (placed && before.size() >= path.size())
            placed = CompareNames(path.back(), before[path.size() - 1]) > 0;
        if (!placed)
            Fail(line, Quote(item.Item) + L" n'est pas à sa place dans l'ordre du dump : il suit " +
                           Quote(previousItem_));
    }
    // Keys below a key only, folders and files below a folder, files only with --files.
    if ((item.Kind == L"key") != (startKind_ == L"key") ||
        (item.Kind == L"file" && items_ > 0 && !end_.Has(DumpFilesOption)))
        Fail(line, Quote(item.Item) + L" : un élément de genre " + Quote(item.Kind) +
                       L" ne va pas dans ce dump");
    previous_ = item.Path;
    previousItem_ = item.Item;
}

bool TDumpReader::Next(TDumpItem& item)
{
    if (done_)
        return false;
    TLine line;
    if (!NextLine(line))
        Fail(lineNumber_, L"pas d'enregistrement de fin : le dump est coupé");
    std::string_view bytes = line.Bytes;
    if (line.Number == 1 && bytes.starts_with(ByteOrderMark))
        bytes.remove_prefix(ByteOrderMark.size());
    if (bytes.empty())
        Fail(line.Number, L"ligne vide");
    // The text in UTF-16, refusing what is not UTF-8.
    text_.resize(bytes.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), text_.data(),
                                             static_cast<int>(bytes.size()));
    if (length <= 0)
        Fail(line.Number, L"texte qui n'est pas de l'UTF-8");
    text_.resize(static_cast<size_t>(length));
    TDumpEnd end;
    TRecordRead r{item, end};
    bool isEnd = false;
    try {
        if (format_ == TFormat::Json) {
            isEnd = ReadJsonRecord(text_, r);
        }
        else {
            SplitCsv(text_, fields_);
            isEnd = ReadCsvRecord(fields_, r);
        }
    }
    catch (const TParseError& e) {
        Fail(line.Number, e.Why);
    }
    if (!isEnd) {
        CheckPlace(item, line.Number);
        ++items_;
        return true;
    }
    TLine after;
    if (NextLine(after))
        Fail(line.Number, L"enregistrement de fin avant la fin du fichier");
    if (items_ != end_.Items)
        Fail(line.Number, L"l'enregistrement de fin compte " + std::to_wstring(end_.Items) +
                              L" éléments, le dump en donne " + std::to_wstring(items_));
    if (end_.Complete && items_ == 0)
        Fail(line.Number, L"le dump ne donne pas son élément de départ");
    done_ = true;
    return false;
}
