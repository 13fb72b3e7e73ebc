#pragma once
// What the console program's tests share: a sink that keeps its text, the lines of a text as
// the program writes them, the bytes that arrive through a pipe or from a file, and where the
// built program is.
#include "console/Output.h"
#include "console/Verbs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace console_test {

// Text collected as a sink gets it.
class TStringOut final : public TTextOut {
  public:
    std::wstring Text;
    void Write(std::wstring_view text) override { Text += text; }
};

// A watch that stops the run before the given item, counting what it is told. Its summary is
// "Interrompu" for a stopped run, and summary, when given, for any other.
class StoppingWatch final : public TRunWatch {
  public:
    explicit StoppingWatch(int stopAfter, std::optional<std::wstring> summary = std::nullopt)
        : stopAfter_(stopAfter), summary_(std::move(summary))
    {
    }
    void Examined(const TWalkItem&) override { ++examined; }
    void Found() override { ++found; }
    void Skipped() override { ++skipped; }
    bool StopRequested() override { return examined >= stopAfter_; }
    std::optional<std::wstring> Finish(bool stopped) override
    {
        finished = true;
        return stopped ? std::optional<std::wstring>(L"Interrompu") : summary_;
    }
    int examined = 0;
    int found = 0;
    int skipped = 0;
    bool finished = false;

  private:
    int stopAfter_;
    std::optional<std::wstring> summary_;
};

// The lines of a text, each ended by "\r\n" as the program ends them.
inline std::vector<std::wstring> LinesOf(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end = text.find(L"\r\n"); end != std::wstring::npos;
         end = text.find(L"\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "the last line ends with a line break";
    return lines;
}

// The mask and the flags of each DACL row of show's lines, as "mask<tab>flags".
inline std::vector<std::wstring> DaclCells(const std::vector<std::wstring>& rows)
{
    std::vector<std::wstring> cells;
    for (const std::wstring& row : rows)
        if (row.starts_with(L"DACL\t"))
            cells.push_back(row.substr(row.find(L'\t', 5) + 1, 17));
    return cells;
}

// Everything a handle gives until its end.
inline std::string ReadAll(HANDLE handle)
{
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(handle, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

// A file's bytes; none when it cannot be opened.
inline std::string FileBytes(const std::wstring& path)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    const unique_hfile owner(file);
    return ReadAll(file);
}

// Writes a file's bytes, replacing it; false when it cannot be written whole.
inline bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    const unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}

// The program, built beside the test program that runs it.
inline std::wstring BuiltProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.rfind(L'\\') + 1) + L"TestFileACLCmd.exe";
}

} // namespace console_test
