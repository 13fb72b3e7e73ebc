#include "console/Records.h"

#include "registry/KeyNames.h"

namespace {

constexpr wchar_t ListSeparator = L'|';

void AppendUnicodeEscape(std::wstring& text, wchar_t c)
{
    static constexpr wchar_t Digits[] = L"0123456789abcdef";
    text += L"\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += Digits[(c >> shift) & 0xF];
}

std::wstring Joined(const TWords& words)
{
    std::wstring joined;
    for (const std::wstring& word : words) {
        if (!joined.empty())
            joined += ListSeparator;
        joined += word;
    }
    return joined;
}

std::wstring JsonList(const TRecordList& records)
{
    std::wstring list = L"[";
    for (const TRecord& record : records.Records)
        list += (list.size() > 1 ? L"," : L"") + JsonRecord(record);
    return list + L"]";
}

std::wstring JsonValue(const TValue& value)
{
    struct {
        std::wstring operator()(std::monostate) const { return L"null"; }
        std::wstring operator()(const std::wstring& text) const { return JsonString(text); }
        std::wstring operator()(const TName& name) const { return JsonString(name.Text); }
        std::wstring operator()(unsigned long long number) const { return std::to_wstring(number); }
        std::wstring operator()(bool truth) const { return truth ? L"true" : L"false"; }
        std::wstring operator()(const TWords& words) const
        {
            std::wstring list = L"[";
            for (const std::wstring& word : words)
                list += (list.size() > 1 ? L"," : L"") + JsonString(word);
            return list + L"]";
        }
        std::wstring operator()(const TRecordList& records) const { return JsonList(records); }
    } visitor;
    return std::visit(visitor, value);
}

// A value's text in a CSV field, before quoting.
std::wstring CsvText(const TValue& value)
{
    struct {
        std::wstring operator()(std::monostate) const { return {}; }
        std::wstring operator()(const std::wstring& text) const { return text; }
        std::wstring operator()(const TName& name) const { return WrittenName(name.Text); }
        std::wstring operator()(unsigned long long number) const { return std::to_wstring(number); }
        std::wstring operator()(bool truth) const { return truth ? L"true" : L"false"; }
        std::wstring operator()(const TWords& words) const { return Joined(words); }
        std::wstring operator()(const TRecordList& records) const
        {
            TWords objects;
            for (const TRecord& record : records.Records)
                objects.push_back(JsonRecord(record));
            return Joined(objects);
        }
    } visitor;
    return std::visit(visitor, value);
}

// Every field is quoted, not only those that need it: a reader such as Import-Csv drops the
// leading blanks of an unquoted field and cuts its trailing ones.
std::wstring CsvQuoted(std::wstring_view text)
{
    std::wstring quoted = L"\"";
    for (const wchar_t c : text) {
        if (c == L'"')
            quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

} // namespace

std::wstring JsonString(std::wstring_view text)
{
    std::wstring json;
    json.reserve(text.size() + 2);
    json += L'"';
    for (size_t at = 0; at < text.size(); ++at) {
        const wchar_t c = text[at];
        switch (c) {
        case L'"':
            json += L"\\\"";
            continue;
        case L'\\':
            json += L"\\\\";
            continue;
        case L'\n':
            json += L"\\n";
            continue;
        case L'\r':
            json += L"\\r";
            continue;
        case L'\t':
            json += L"\\t";
            continue;
        default:
            break;
        }
        if (IS_HIGH_SURROGATE(c) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1])) {
            json += c;
            json += text[++at];
        }
        else if (c < 0x20 || IS_HIGH_SURROGATE(c) || IS_LOW_SURROGATE(c)) {
            AppendUnicodeEscape(json, c);
        }
        else {
            json += c;
        }
    }
    json += L'"';
    return json;
}

std::wstring JsonRecord(const TRecord& record)
{
    std::wstring json = L"{";
    for (const TField& field : record) {
        if (json.size() > 1)
            json += L',';
        json += JsonString(field.Name);
        json += L':';
        json += JsonValue(field.Value);
    }
    return json + L"}";
}

std::wstring CsvField(const TValue& value)
{
    return CsvQuoted(CsvText(value));
}

std::wstring CsvRecord(const TRecord& record)
{
    std::wstring line;
    for (const TField& field : record) {
        if (&field != &record.front())
            line += L',';
        line += CsvField(field.Value);
    }
    return line;
}

std::wstring CsvLine(const std::vector<std::wstring>& fields)
{
    std::wstring line;
    for (const std::wstring& field : fields) {
        if (&field != &fields.front())
            line += L',';
        line += CsvQuoted(field);
    }
    return line;
}

TRecordOut::TRecordOut(TFormat format, TTextOut& out, std::initializer_list<const wchar_t*> fields)
    : format_(format), out_(out), fields_(fields.begin(), fields.end())
{
}

TRecordOut::TRecordOut(TFormat format, TTextOut& out, std::vector<std::wstring> fields)
    : format_(format), out_(out), fields_(std::move(fields))
{
}

void TRecordOut::Start()
{
    if (format_ != TFormat::Csv || started_)
        return;
    started_ = true;
    out_.Line(CsvLine(fields_));
}

void TRecordOut::Write(const TRecord& record, std::wstring_view textLine)
{
    switch (format_) {
    case TFormat::Text:
        out_.Line(textLine);
        return;
    case TFormat::Json:
        out_.Line(JsonRecord(record));
        return;
    case TFormat::Csv:
        Start();
        out_.Line(CsvRecord(record));
        return;
    }
}
