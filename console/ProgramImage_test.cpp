// The built console program as Windows loads it: the functions it imports, read from its own
// file, and the manifest it carries. It shows no window, so nothing may bind it to the common
// controls or to the window functions that only those of a manifest's choosing provide.
#include "console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace console_test;

struct ImportedDll {
    std::string Name;
    std::vector<std::string> Functions; // by name; by ordinal as "#<ordinal>"
};

// An executable file read whole, its parts found through its headers; every read is checked
// against the file's size, so that a damaged file fails the test instead of crashing it.
class ImageFile {
  public:
    explicit ImageFile(std::string bytes) : bytes_(std::move(bytes))
    {
        const auto dos = Read<IMAGE_DOS_HEADER>(0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE)
            throw std::runtime_error("no MZ header");
        const size_t nt = static_cast<size_t>(dos.e_lfanew);
        if (Read<DWORD>(nt) != IMAGE_NT_SIGNATURE)
            throw std::runtime_error("no PE header");
        const auto header = Read<IMAGE_FILE_HEADER>(nt + sizeof(DWORD));
        const size_t optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
        const WORD magic = Read<WORD>(optional);
        if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            ReadDirectories(Read<IMAGE_OPTIONAL_HEADER64>(optional));
        else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
            ReadDirectories(Read<IMAGE_OPTIONAL_HEADER32>(optional));
        else
            throw std::runtime_error("unknown optional header");
        wide_ = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
        const size_t sections = optional + header.SizeOfOptionalHeader;
        for (WORD i = 0; i < header.NumberOfSections; ++i)
            sections_.push_back(
                Read<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER)));
    }

    // The import directory, then the delay-load one: a DLL named in either binds the program.
    std::vector<ImportedDll> Imports() const
    {
        std::vector<ImportedDll> dlls;
        if (imports_.VirtualAddress != 0)
            for (DWORD at = imports_.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
                const auto entry = ReadAt<IMAGE_IMPORT_DESCRIPTOR>(at);
                if (entry.Name == 0 && entry.FirstThunk == 0)
                    break;
                const DWORD names =
                    entry.OriginalFirstThunk ? entry.OriginalFirstThunk : entry.FirstThunk;
                dlls.push_back({String(entry.Name), Functions(names)});
            }
        if (delayImports_.VirtualAddress != 0)
            for (DWORD at = delayImports_.VirtualAddress;;
                 at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
                const auto entry = ReadAt<IMAGE_DELAYLOAD_DESCRIPTOR>(at);
                if (entry.DllNameRVA == 0)
                    break;
                dlls.push_back({String(entry.DllNameRVA), Functions(entry.ImportNameTableRVA)});
            }
        return dlls;
    }

  private:
    template <typename T> T Read(size_t offset) const
    {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
            throw std::runtime_error("read past the end of the file");
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    template <typename Header> void ReadDirectories(const Header& header)
    {
        const auto directory = [&](DWORD index) {
            return index < header.NumberOfRvaAndSizes ? header.DataDirectory[index]
                                                      : IMAGE_DATA_DIRECTORY{};
        };
        imports_ = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
        delayImports_ = directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    }

    // Where the loaded image's address lies in the file.
    size_t Offset(DWORD rva) const
    {
        for (const IMAGE_SECTION_HEADER& section : sections_)
            if (rva >= section.VirtualAddress &&
                rva - section.VirtualAddress < section.SizeOfRawData)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        throw std::runtime_error("address outside every section");
    }

    template <typename T> T ReadAt(DWORD rva) const { return Read<T>(Offset(rva)); }

    std::string String(DWORD rva) const
    {
        const size_t start = Offset(rva);
        const size_t end = bytes_.find('\0', start);
        if (end == std::string::npos)
            throw std::runtime_error("name without its end");
        return bytes_.substr(start, end - start);
    }

    // A table of names or ordinals, up to its null entry.
    std::vector<std::string> Functions(DWORD table) const
    {
        std::vector<std::string> functions;
        const DWORD step = wide_ ? sizeof(ULONGLONG) : sizeof(DWORD);
        for (DWORD at = table;; at += step) {
            const ULONGLONG entry = wide_ ? ReadAt<ULONGLONG>(at) : ReadAt<DWORD>(at);
            if (entry == 0)
                break;
            const ULONGLONG byOrdinal = wide_ ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
            if (entry & byOrdinal)
                functions.push_back(std::string(1, '#').append(std::to_string(entry & 0xFFFF)));
            else // a hint of two bytes, then the name
                functions.push_back(String(static_cast<DWORD>(entry) + sizeof(WORD)));
        }
        return functions;
    }

    std::string bytes_;
    bool wide_ = false;
    IMAGE_DATA_DIRECTORY imports_{};
    IMAGE_DATA_DIRECTORY delayImports_{};
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const ImportedDll* Find(const std::vector<ImportedDll>& dlls, const std::string& name)
{
    for (const ImportedDll& dll : dlls)
        if (Lower(dll.Name) == Lower(name))
            return &dll;
    return nullptr;
}

TEST(ProgramImage, ImportsNoCommonControlsAndNoWindowFunction)
{
    const std::wstring program = BuiltProgramPath();
    const std::string bytes = FileBytes(program);
    ASSERT_FALSE(bytes.empty()) << "cannot read " << testing::PrintToString(program);
    std::vector<ImportedDll> dlls;
    ASSERT_NO_THROW(dlls = ImageFile(bytes).Imports());

    // The reader finds what the program does call: its output through the standard handles.
    const ImportedDll* kernel = Find(dlls, "kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    for (const char* used : {"GetStdHandle", "WriteConsoleW", "WriteFile"})
        EXPECT_NE(std::find(kernel->Functions.begin(), kernel->Functions.end(), used),
                  kernel->Functions.end())
            << used;

    EXPECT_EQ(Find(dlls, "comctl32.dll"), nullptr);
    const char* const windowFunctions[] = {
        "RegisterClass",      "CreateWindow",      "CreateDialog",         "DialogBox",
        "DefWindowProc",      "SetWindowSubclass", "RemoveWindowSubclass", "DefSubclassProc",
        "InitCommonControls", "ImageList_",
    };
    for (const ImportedDll& dll : dlls)
        for (const std::string& function : dll.Functions)
            for (const char* window : windowFunctions)
                EXPECT_FALSE(function.starts_with(window)) << dll.Name << "!" << function;
}

TEST(ProgramImage, ManifestRunsAsInvokerLongPathAwareWithoutCommonControls)
{
    const std::wstring program = BuiltProgramPath();
    const unique_hmodule image(::LoadLibraryExW(
        program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(image) << ::GetLastError();
    const HRSRC found =
        ::FindResourceW(image.get(), CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    ASSERT_NE(found, nullptr);
    const HGLOBAL loaded = ::LoadResource(image.get(), found);
    ASSERT_NE(loaded, nullptr);
    const std::string manifest(static_cast<const char*>(::LockResource(loaded)),
                               ::SizeofResource(image.get(), found));

    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
    const size_t settings =
        manifest.find("xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"");
    ASSERT_NE(settings, std::string::npos);
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>", settings),
              std::string::npos);
    EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
    // No processor named: the same manifest serves both builds.
    EXPECT_EQ(manifest.find("processorArchitecture"), std::string::npos);
}

} // namespace
