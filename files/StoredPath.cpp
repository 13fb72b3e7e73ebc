#include "files/StoredPath.h"

#include "common/LongPath.h"
#include "common/Names.h"
#include "common/Owned.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace {

// The name of the first entry in folder (a path with its closing "\\") whose long or short
// name is name, case aside; none when no entry is. The search by the name matches both names
// and may give others first: another case of a name, or under Windows a name without an
// extension for a pattern that ends with ".", which is how "FOO." would reach the folder "foo"
// beside "foo.". A pattern that ends with a dot or a space may also miss the name itself (Wine
// drops them): such a name is then looked for in the whole folder.
std::optional<std::wstring> StoredName(const std::wstring& folder, const std::wstring& name)
{
    if (name.empty())
        return std::nullopt;
    const bool rewritable = name.back() == L'.' || name.back() == L' ';
    for (const std::wstring& pattern : {name, std::wstring(L"*")}) {
        WIN32_FIND_DATAW found;
        const unique_hfind search(::FindFirstFileExW(SystemPath(folder + pattern).c_str(),
                                                     FindExInfoStandard, &found,
                                                     FindExSearchNameMatch, nullptr, 0));
        if (search) {
            do {
                if (SameName(found.cFileName, name) || SameName(found.cAlternateFileName, name))
                    return std::wstring(found.cFileName);
            } while (::FindNextFileW(search.get(), &found));
        }
        if (!rewritable)
            break;
    }
    return std::nullopt;
}

} // namespace

std::wstring StoredSpelling(const std::wstring& path)
{
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\')
        return path; // a share's path stays as given
    std::wstring spelled = path.substr(0, 3);
    if (spelled[0] >= L'a' && spelled[0] <= L'z')
        spelled[0] = static_cast<wchar_t>(spelled[0] - L'a' + L'A');
    for (size_t at = 3; at < path.size();) {
        const size_t end = std::min(path.find(L'\\', at), path.size());
        const std::wstring name = path.substr(at, end - at);
        std::optional<std::wstring> stored;
        if (name.find_first_of(L"*?") == std::wstring::npos)
            stored = StoredName(spelled, name);
        if (!stored)
            return spelled + path.substr(at);
        spelled += *stored;
        if (end < path.size())
            spelled += L'\\';
        at = end + 1;
    }
    return spelled;
}
