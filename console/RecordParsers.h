#pragma once
// Readers of the program's structured output for its tests, written from the formats' own
// rules (JSON, RFC 8259; CSV, RFC 4180) and strict about them, so that a test compares what a
// script would read: UTF-8 that does not decode, a stray quote or a malformed escape fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace console_test {

// UTF-8 made UTF-16, refusing what is not UTF-8 (a lone surrogate's three bytes included).
inline std::wstring StrictUtf16(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0)
        throw std::runtime_error("not UTF-8");
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                          static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

// A JSON value as the records use them.
struct JsonValue;
using JsonObject = std::map<std::wstring, JsonValue>;
struct JsonValue {
    enum class Kind { Null, Text, Number, Truth, List, Objects } kind = Kind::Null;
    std::wstring text;
    unsigned long long number = 0;
    bool truth = false;
    std::vector<std::wstring> list;  // a list of texts, or of objects each as its JSON text
    std::vector<JsonObject> objects; // a list of objects, each read (a dump's entries)
};

// One JSON object of scalars, lists of texts and lists of such objects, read from one line of
// UTF-16 text that came from UTF-8. Raises std::runtime_error for anything else.
class JsonLineReader {
  public:
    explicit JsonLineReader(std::wstring line) : text_(std::move(line)) {}

    JsonObject Object()
    {
        JsonObject object = Members();
        Blanks();
        if (at_ != text_.size())
            throw std::runtime_error("text after the object");
        return object;
    }

  private:
    JsonObject Members()
    {
        JsonObject object;
        Expect(L'{');
        if (!Take(L'}')) {
            do {
                std::wstring name = Text();
                Expect(L':');
                if (!object.emplace(name, Value()).second)
                    throw std::runtime_error("a field twice");
            } while (Take(L','));
            Expect(L'}');
        }
        return object;
    }

    void Blanks()
    {
        while (at_ < text_.size() && (text_[at_] == L' ' || text_[at_] == L'\t' ||
                                      text_[at_] == L'\r' || text_[at_] == L'\n'))
            ++at_;
    }
    bool Take(wchar_t c)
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
            throw std::runtime_error("unexpected character");
    }
    bool Word(const wchar_t* word)
    {
        Blanks();
        const std::wstring w(word);
        if (text_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    unsigned Hex4()
    {
        if (text_.size() - at_ < 4)
            throw std::runtime_error("short \\u escape");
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
                throw std::runtime_error("bad \\u escape");
        }
        return value;
    }
    std::wstring Text()
    {
        Expect(L'"');
        std::wstring text;
        for (;;) {
            if (at_ >= text_.size())
                throw std::runtime_error("unterminated string");
            const wchar_t c = text_[at_++];
            if (c == L'"')
                return text;
            if (c < 0x20)
                throw std::runtime_error("raw control character in a string");
            if (c != L'\\') {
                text += c;
                continue;
            }
            if (at_ >= text_.size())
                throw std::runtime_error("unterminated escape");
            switch (const wchar_t e = text_[at_++]) {
            case L'"':
            case L'\\':
            case L'/':
                text += e;
                break;
            case L'b':
                text += L'\b';
                break;
            case L'f':
                text += L'\f';
                break;
            case L'n':
                text += L'\n';
                break;
            case L'r':
                text += L'\r';
                break;
            case L't':
                text += L'\t';
                break;
            case L'u':
                text += static_cast<wchar_t>(Hex4());
                break;
            default:
                throw std::runtime_error("unknown escape");
            }
        }
    }
    JsonValue Value()
    {
        JsonValue value;
        Blanks();
        if (at_ >= text_.size())
            throw std::runtime_error("missing value");
        if (text_[at_] == L'"') {
            value.kind = JsonValue::Kind::Text;
            value.text = Text();
        }
        else if (Take(L'[')) {
            value.kind = JsonValue::Kind::List;
            if (!Take(L']')) {
                Blanks();
                const bool objects = at_ < text_.size() && text_[at_] == L'{';
                if (objects)
                    value.kind = JsonValue::Kind::Objects;
                do {
                    Blanks();
                    const size_t start = at_;
                    if (objects)
                        value.objects.push_back(Members());
                    else
                        value.list.push_back(Text());
                    if (objects)
                        value.list.push_back(text_.substr(start, at_ - start));
                } while (Take(L','));
                Expect(L']');
            }
        }
        else if (Word(L"null")) {
        }
        else if (Word(L"true") || Word(L"false")) {
            value.kind = JsonValue::Kind::Truth;
            value.truth = text_[at_ - 1] == L'e' && text_[at_ - 2] == L'u';
        }
        else if (text_[at_] >= L'0' && text_[at_] <= L'9') {
            value.kind = JsonValue::Kind::Number;
            if (text_[at_] == L'0' && at_ + 1 < text_.size() && text_[at_ + 1] >= L'0' &&
                text_[at_ + 1] <= L'9')
                throw std::runtime_error("leading zero");
            while (at_ < text_.size() && text_[at_] >= L'0' && text_[at_] <= L'9')
                value.number = value.number * 10 + (text_[at_++] - L'0');
        }
        else {
            throw std::runtime_error("unknown value");
        }
        return value;
    }

    std::wstring text_;
    size_t at_ = 0;
};

// The objects of a list of objects.
inline std::vector<JsonObject> ObjectsOf(const JsonValue& value)
{
    std::vector<JsonObject> objects;
    for (const std::wstring& text : value.list)
        objects.push_back(JsonLineReader(text).Object());
    return objects;
}

// The objects of JSON Lines given as UTF-8 bytes: one object a line, lines ended by "\n" (a
// "\r" before it is blank space). No byte-order mark is admitted.
inline std::vector<JsonObject> ParseJsonLines(const std::string& bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        throw std::runtime_error("a byte-order mark");
    const std::wstring text = StrictUtf16(bytes);
    std::vector<JsonObject> objects;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            throw std::runtime_error("last line without its end");
        objects.push_back(JsonLineReader(text.substr(start, end - start)).Object());
        start = end + 1;
    }
    return objects;
}

// Blanks at the ends of an unquoted CSV field, which Import-Csv does not keep.
inline bool IsCsvBlank(wchar_t c) noexcept
{
    return c == L' ' || c == L'\t';
}

// The records of RFC 4180 CSV given as UTF-8 bytes (after an optional byte-order mark, which
// hasMark reports): fields separated by ",", records by CRLF, a field in double quotes may
// hold anything, its double quotes doubled; a quote anywhere else is an error. An unquoted
// field is read as PowerShell's Import-Csv reads it: its leading blanks dropped and a trailing
// run of blanks cut to its first, so that only a quoted field keeps its blanks.
inline std::vector<std::vector<std::wstring>> ParseCsv(const std::string& bytes,
                                                       bool* hasMark = nullptr)
{
    const bool mark = bytes.starts_with("\xEF\xBB\xBF");
    if (hasMark)
        *hasMark = mark;
    const std::wstring text = StrictUtf16(mark ? bytes.substr(3) : bytes);
    std::vector<std::vector<std::wstring>> records;
    size_t at = 0;
    while (at < text.size()) {
        std::vector<std::wstring> record;
        for (;;) {
            std::wstring field;
            if (at < text.size() && text[at] == L'"') {
                ++at;
                for (;;) {
                    if (at >= text.size())
                        throw std::runtime_error("unterminated quoted field");
                    if (text[at] == L'"') {
                        if (at + 1 < text.size() && text[at + 1] == L'"') {
                            field += L'"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    field += text[at++];
                }
            }
            else {
                while (at < text.size() && text[at] != L',' && text[at] != L'\r') {
                    if (text[at] == L'"' || text[at] == L'\n')
                        throw std::runtime_error("quote or line feed in an unquoted field");
                    if (!field.empty() || !IsCsvBlank(text[at]))
                        field += text[at];
                    ++at;
                }
                size_t kept = field.size();
                while (kept > 1 && IsCsvBlank(field[kept - 1]) && IsCsvBlank(field[kept - 2]))
                    --kept;
                field.resize(kept);
            }
            record.push_back(field);
            if (at < text.size() && text[at] == L',') {
                ++at;
                continue;
            }
            if (text.compare(at, 2, L"\r\n") != 0)
                throw std::runtime_error("record not ended by CRLF");
            at += 2;
            break;
        }
        records.push_back(std::move(record));
    }
    return records;
}

// CSV records as objects by the header's names; every record must have the header's fields.
inline std::vector<std::map<std::wstring, std::wstring>>
CsvObjects(const std::vector<std::vector<std::wstring>>& records)
{
    std::vector<std::map<std::wstring, std::wstring>> objects;
    if (records.empty())
        throw std::runtime_error("no header");
    const std::vector<std::wstring>& header = records.front();
    for (size_t i = 1; i < records.size(); ++i) {
        if (records[i].size() != header.size())
            throw std::runtime_error("a record of another width than the header");
        std::map<std::wstring, std::wstring>& object = objects.emplace_back();
        for (size_t f = 0; f < header.size(); ++f)
            object[header[f]] = records[i][f];
    }
    return objects;
}

} // namespace console_test
