// The window at the screen's density, seen from another process: the program starts as a
// user starts it, and its sizes are read as any other program reads them (rectangles, column
// widths, tree rows), never through the window's own code.
//
// The script DpiTest.cmake runs this program twice: at 96 DPI, where it records what it
// reads (TESTFILEACL_DPI_RECORD), then at 144 DPI in a Wine prefix of its own, where it
// compares what it reads with that record (TESTFILEACL_DPI_BASELINE). TESTFILEACL_DPI_EXPECT names
// the density that the window must report; a window at another one fails the run. Run
// alone, it reads the window at the density it reports and compares nothing.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "testsupport/StartedProgram.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::wstring> Environment(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    if (length == 0 || length >= 1024)
        return std::nullopt;
    return std::wstring(value, length);
}

// The program under test, beside this one.
std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + L"TestFileACL.exe";
}

// A child window as another process sees it: its class, text, style and rectangle in the
// main window's client coordinates.
struct Child {
    HWND Handle;
    std::wstring Class;
    std::wstring Text;
    LONG_PTR Style;
    RECT Bounds;
    int Width() const { return Bounds.right - Bounds.left; }
    int Height() const { return Bounds.bottom - Bounds.top; }
};

struct Collect {
    HWND Main;
    std::vector<Child> Children;
};

BOOL CALLBACK CollectChild(HWND window, LPARAM data)
{
    auto& c = *reinterpret_cast<Collect*>(data);
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    wchar_t text[64] = {};
    ::GetWindowTextW(window, text, 64);
    RECT r{};
    ::GetWindowRect(window, &r);
    ::MapWindowPoints(nullptr, c.Main, reinterpret_cast<POINT*>(&r), 2);
    c.Children.push_back({window, className, text, ::GetWindowLongPtrW(window, GWL_STYLE), r});
    return TRUE;
}

std::vector<Child> ChildrenOf(HWND main)
{
    Collect collect{main, {}};
    ::EnumChildWindows(main, &CollectChild, reinterpret_cast<LPARAM>(&collect));
    return collect.Children;
}

std::vector<Child> OfClass(const std::vector<Child>& children, const wchar_t* className)
{
    std::vector<Child> found;
    for (const Child& child : children)
        if (child.Class == className)
            found.push_back(child);
    return found;
}

// What is read, by name. Layout sizes are the program's own, which it scales by the density;
// the others follow the fonts and icons, which the system draws larger.
struct Measures {
    std::map<std::string, int> Layout;
    std::map<std::string, int> Text;
};

UINT ReportedDpi(HWND window)
{
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // The detour through void* is how a looked-up address becomes a typed pointer.
    const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return getDpiForWindow ? getDpiForWindow(window) : 0;
}

void Read(HWND main, Measures& m)
{
    RECT client{};
    ::GetClientRect(main, &client);
    m.Layout["fenetre.largeur"] = client.right;
    m.Layout["fenetre.hauteur"] = client.bottom;

    const std::vector<Child> children = ChildrenOf(main);
    auto splitters = OfClass(children, L"TestFileACL.Splitter");
    std::sort(splitters.begin(), splitters.end(),
              [](const Child& a, const Child& b) { return a.Bounds.left < b.Bounds.left; });
    for (size_t i = 0; i < splitters.size(); ++i)
        m.Layout["separateur" + std::to_string(i + 1) + ".largeur"] = splitters[i].Width();
    for (const Child& tabs : OfClass(children, L"SysTabControl32"))
        m.Layout["onglets.largeur"] = tabs.Width();
    for (const Child& panel : OfClass(children, L"TestFileACL.Panel")) {
        if (!panel.Text.empty())
            m.Layout["barre." + std::string(panel.Text.begin(), panel.Text.end()) + ".hauteur"] =
                panel.Height();
    }

    auto lists = OfClass(children, L"SysListView32");
    std::sort(lists.begin(), lists.end(),
              [](const Child& a, const Child& b) { return a.Bounds.top < b.Bounds.top; });
    for (size_t i = 0; i < lists.size(); ++i) {
        const std::string name = "liste" + std::to_string(i + 1);
        m.Layout[name + ".hauteur"] = lists[i].Height();
        for (int column = 0; column < 3; ++column)
            m.Layout[name + ".colonne" + std::to_string(column + 1)] =
                static_cast<int>(::SendMessageW(lists[i].Handle, LVM_GETCOLUMNWIDTH,
                                                static_cast<WPARAM>(column), 0));
        RECT header{};
        HWND headerWindow =
            reinterpret_cast<HWND>(::SendMessageW(lists[i].Handle, LVM_GETHEADER, 0, 0));
        if (headerWindow && ::GetWindowRect(headerWindow, &header))
            m.Text[name + ".entete.hauteur"] = header.bottom - header.top;
    }
    for (const Child& button : OfClass(children, L"Button"))
        m.Layout["bouton.hauteur"] = button.Height();
    for (const Child& status : OfClass(children, L"msctls_statusbar32"))
        m.Layout["barre_etat.hauteur"] = status.Height();
    for (const Child& tree : OfClass(children, WC_TREEVIEWW)) {
        // The registry tree's roots have lines; the shell tree's one root has none.
        const std::string name =
            (tree.Style & TVS_LINESATROOT) ? "arbre_registre" : "arbre_fichiers";
        m.Layout[name + ".retrait"] =
            static_cast<int>(::SendMessageW(tree.Handle, TVM_GETINDENT, 0, 0));
        m.Text[name + ".ligne.hauteur"] =
            static_cast<int>(::SendMessageW(tree.Handle, TVM_GETITEMHEIGHT, 0, 0));
    }
}

void Print(const char* title, const Measures& m)
{
    std::printf("%s\n", title);
    for (const auto* part : {&m.Layout, &m.Text})
        for (const auto& [name, value] : *part)
            std::printf("  %-28s %5d\n", name.c_str(), value);
}

void Record(const std::wstring& path, const Measures& m)
{
    std::ofstream out(std::string(path.begin(), path.end()));
    for (const auto& [name, value] : m.Layout)
        out << "layout " << name << ' ' << value << '\n';
    for (const auto& [name, value] : m.Text)
        out << "text " << name << ' ' << value << '\n';
}

std::optional<Measures> Load(const std::wstring& path)
{
    std::ifstream in(std::string(path.begin(), path.end()));
    if (!in)
        return std::nullopt;
    Measures m;
    std::string kind, name;
    int value = 0;
    while (in >> kind >> name >> value)
        (kind == "layout" ? m.Layout : m.Text)[name] = value;
    return m;
}

// Every size that the window's layout gives, and the sizes that its fonts and icons give,
// read from outside at the density that the run was given.
TEST(Density, TheWindowScalesItsLayoutAndFontsToTheScreensDensity)
{
    const auto expected = Environment(L"TESTFILEACL_DPI_EXPECT");
    const auto record = Environment(L"TESTFILEACL_DPI_RECORD");
    const auto baseline = Environment(L"TESTFILEACL_DPI_BASELINE");

    testsupport::StartedProgram program(ProgramPath());
    ASSERT_TRUE(program.Running()) << "TestFileACL.exe does not start";
    HWND main = program.WaitForWindow(L"TestFileACL.Form", std::chrono::seconds(60));
    ASSERT_TRUE(main) << "the main window did not show within 60 s";
    // Run alone (on Windows, where a density is set by the user, not by the test), the
    // program is read at the density its window reports.
    const UINT dpi = ReportedDpi(main);
    if (expected) {
        ASSERT_EQ(dpi, std::stoul(*expected)) << "the window does not report the screen's density";
    }

    // The registry tree is made when its page first shows: the page is shown as a user would.
    for (const Child& tabs : OfClass(ChildrenOf(main), L"SysTabControl32"))
        ::SendMessageW(tabs.Handle, TCM_SETCURFOCUS, 1, 0);
    Measures now;
    Read(main, now);
    // Every size is there: a control that went missing would leave a hole in the comparison.
    ASSERT_EQ(now.Layout.size(), 24u);
    ASSERT_EQ(now.Text.size(), 5u);
    Print(("Mesures a " + std::to_string(dpi) + " DPI:").c_str(), now);
    if (record)
        Record(*record, now);
    if (!baseline)
        return;

    const std::optional<Measures> before = Load(*baseline);
    ASSERT_TRUE(before) << "no record of the run at 96 DPI";
    ASSERT_EQ(before->Layout.size(), now.Layout.size());
    const double ratio = dpi / 96.0;
    std::printf("%-28s %6s %6s %8s\n", "taille", "96", std::to_string(dpi).c_str(), "attendu");
    for (const auto& [name, at96] : before->Layout) {
        const int scaled = now.Layout.at(name);
        std::printf("%-28s %6d %6d %8.1f\n", name.c_str(), at96, scaled, at96 * ratio);
        EXPECT_LE(std::abs(scaled - at96 * ratio), 1.0) << name;
    }
    // Text and icons: the system's fonts do not scale to the pixel, but a row or a header
    // at 144 DPI that is less than 1.25 times as high would crop its text.
    for (const auto& [name, at96] : before->Text) {
        const int scaled = now.Text.at(name);
        std::printf("%-28s %6d %6d %8s\n", name.c_str(), at96, scaled, "plus");
        EXPECT_GE(scaled, at96 * (1 + (ratio - 1) / 2)) << name;
    }
}

// Wine makes every program aware of each screen's density and takes long paths anyway,
// whatever its manifest says; Windows reads the manifest that the program carries. Its
// declarations are read from the program itself.
TEST(ProgramManifest, DeclaresAwarenessOfEachScreensDensityAndOfLongPaths)
{
    HMODULE program = ::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(program);
    HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_TRUE(found) << "no manifest";
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(program, found)));
    const std::string manifest(data, ::SizeofResource(program, found));
    ::FreeLibrary(program);

    // Each element in its namespace, by the prefix that the manifest binds to it.
    const struct {
        const char* Namespace;
        const char* Element;
        const char* Value;
    } declarations[] = {
        // Windows 7 and 8.1: the system's density, per monitor on 8.1.
        {"http://schemas.microsoft.com/SMI/2005/WindowsSettings", "dpiAware", "true/pm"},
        // Windows 10: per monitor (second version from 1703, else the first).
        {"http://schemas.microsoft.com/SMI/2016/WindowsSettings", "dpiAwareness",
         "PerMonitorV2, PerMonitor"},
        // Windows 10 1607 on: long paths where the system allows them.
        {"http://schemas.microsoft.com/SMI/2016/WindowsSettings", "longPathAware", "true"},
    };
    for (const auto& d : declarations) {
        const size_t bound = manifest.find(std::string("=\"") + d.Namespace + "\"");
        ASSERT_NE(bound, std::string::npos) << d.Namespace;
        const size_t colon = manifest.rfind(':', bound);
        const std::string prefix = manifest.substr(colon + 1, bound - colon - 1);
        const std::string element = prefix + ":" + d.Element;
        EXPECT_NE(manifest.find("<" + element + ">" + d.Value + "</" + element + ">"),
                  std::string::npos)
            << element;
    }
}

} // namespace
