#pragma once
// What the console program writes, as records of named fields in the format asked for: the
// text lines a person reads, JSON Lines or CSV, for scripts and spreadsheets.
#include "console/Output.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class TFormat { Text, Json, Csv };

// A name of an item or an account, which may hold what UTF-8 cannot carry (a NUL in a key's
// name, a lone surrogate in any Windows name): JSON escapes it, text and CSV write it as
// WrittenName does.
struct TName {
    std::wstring Text;
};

struct TField;
using TRecord = std::vector<TField>;

// A list of records inside a field, such as the rights an answer refuses, each with its cause:
// a JSON array of objects; in CSV each record's JSON object, joined by "|".
struct TRecordList {
    std::vector<TRecord> Records;
};

// A field's value: nothing (null in JSON, empty in CSV), a text (a message, a decoded entry:
// written as it is), a name, a number, a truth, a list of words, or a list of records.
using TWords = std::vector<std::wstring>;
using TValue = std::variant<std::monostate, std::wstring, TName, unsigned long long, bool, TWords,
                            TRecordList>;

struct TField {
    const wchar_t* Name;
    TValue Value;
};

// A text as a JSON string, quotes included: '"', '\' and the control characters escaped, and a
// surrogate without its pair as "\udc00", so that the UTF-8 of the line carries every name.
std::wstring JsonString(std::wstring_view text);
// A record as one JSON object on one line, its fields in order.
std::wstring JsonRecord(const TRecord& record);

// A value as one field of a CSV line: a name as WrittenName writes it, a list joined by "|",
// always between double quotes (so that blanks at either end come back), its double quotes
// doubled. Nothing else is changed: a value beginning with "=" stays as it is.
std::wstring CsvField(const TValue& value);
// The CSV line of a record, or of the field names of a header, every field quoted.
std::wstring CsvRecord(const TRecord& record);
std::wstring CsvLine(const std::vector<std::wstring>& fields);

// Where the records of one kind go, in one format. The CSV header names the fields, in their
// order; the text line of a record is the caller's, made as a person reads it.
class TRecordOut {
  public:
    TRecordOut(TFormat format, TTextOut& out, std::initializer_list<const wchar_t*> fields);
    TRecordOut(TFormat format, TTextOut& out, std::vector<std::wstring> fields);

    TFormat Format() const noexcept { return format_; }
    // Writes the CSV header if it has not been written: standard output's CSV starts with it
    // even when no record follows, so that an empty result still reads as a table.
    void Start();
    void Write(const TRecord& record, std::wstring_view textLine);

  private:
    TFormat format_;
    TTextOut& out_;
    std::vector<std::wstring> fields_;
    bool started_ = false;
};

// One field of a record kind, over the thing a record is made of: its name (the CSV header's
// and JSON's), its value, and its part of the text line a person reads (none: the field is
// not in that line for this thing; no function: never in it).
template <class T> struct TFieldOf {
    const wchar_t* Name;
    TValue (*Value)(const T&);
    std::optional<std::wstring> (*Text)(const T&) = nullptr;
};

// A kind of record: its fields in order, from which the CSV header, the JSON object and the
// text line are all made, and what joins the fields of the text line.
template <class T> struct TRecordKind {
    std::span<const TFieldOf<T>> Fields;
    const wchar_t* TextSeparator;
};

template <class T> std::vector<std::wstring> FieldNames(const TRecordKind<T>& kind)
{
    std::vector<std::wstring> names;
    for (const TFieldOf<T>& field : kind.Fields)
        names.emplace_back(field.Name);
    return names;
}

template <class T> TRecord RecordOf(const TRecordKind<T>& kind, const T& thing)
{
    TRecord record;
    record.reserve(kind.Fields.size());
    for (const TFieldOf<T>& field : kind.Fields)
        record.push_back({field.Name, field.Value(thing)});
    return record;
}

// The text line of a thing: the text of each field it has in that line, joined; none when no
// field is in it.
template <class T>
std::optional<std::wstring> TextLineOf(const TRecordKind<T>& kind, const T& thing)
{
    std::optional<std::wstring> line;
    for (const TFieldOf<T>& field : kind.Fields) {
        if (!field.Text)
            continue;
        if (const std::optional<std::wstring> text = field.Text(thing)) {
            if (line)
                *line += kind.TextSeparator;
            else
                line.emplace();
            *line += *text;
        }
    }
    return line;
}

// Where the records of one kind go, in one format, each made from its thing by the kind's
// fields.
template <class T> class TRecordsOf {
  public:
    TRecordsOf(const TRecordKind<T>& kind, TFormat format, TTextOut& out)
        : kind_(kind), out_(format, out, FieldNames(kind))
    {
    }

    TFormat Format() const noexcept { return out_.Format(); }
    void Start() { out_.Start(); }
    // The record is made in every format, so that a value that cannot be made fails the
    // write alike in each.
    void Write(const T& thing)
    {
        const TRecord record = RecordOf(kind_, thing);
        if (out_.Format() != TFormat::Text)
            out_.Write(record, {});
        else if (const std::optional<std::wstring> line = TextLineOf(kind_, thing))
            out_.Write(record, *line);
    }

  private:
    const TRecordKind<T>& kind_;
    TRecordOut out_;
};
