#include "scan/ResultLine.h"

#include "common/LongPath.h"
#include "common/Names.h"
#include "registry/KeyNames.h"
#include "registry/Hives.h"

namespace {

// The names of a path below its root, separated by "\"; a final "\" closes the last one.
// Nothing when a name is empty.
std::optional<std::vector<std::wstring>> NamesOf(std::wstring_view path)
{
    std::vector<std::wstring> names;
    if (!path.empty() && path.back() == L'\\')
        path.remove_suffix(1);
    while (!path.empty()) {
        const size_t cut = path.find(L'\\');
        const std::wstring_view name = path.substr(0, cut);
        if (name.empty())
            return std::nullopt;
        names.emplace_back(name);
        if (cut == std::wstring_view::npos)
            break;
        path.remove_prefix(cut + 1);
        if (path.empty())
            return std::nullopt; // an empty last name: "a\\"
    }
    return names;
}

std::wstring Joined(std::wstring text, const std::vector<std::wstring>& names)
{
    for (const std::wstring& name : names) {
        if (text.back() != L'\\')
            text += L'\\';
        text += name;
    }
    return text;
}

std::optional<TResultItem> KeyOf(std::wstring_view item)
{
    // A line names a key by its hive's abbreviation and a "\", always.
    const size_t cut = item.find(L'\\');
    if (cut == std::wstring_view::npos)
        return std::nullopt;
    const HKEY hive = HiveOfName(item.substr(0, cut));
    if (!hive || !SameName(item.substr(0, cut), HiveAbbreviation(hive)))
        return std::nullopt;
    const std::optional<TKeyItem> named = KeyOfName(item);
    auto names = NamesOf(std::wstring_view(named->Path).substr(1));
    if (!names)
        return std::nullopt;
    TResultItem key{TItemKind::Key, {}, {hive, Joined(L"\\", *names)}, std::move(*names), {}};
    key.Text = KeyFullName(key.Key.Hive, key.Key.Path);
    return key;
}

std::optional<TResultItem> FolderOf(std::wstring_view item)
{
    // The long form names the same folder as the ordinary one.
    std::wstring ordinary;
    if (item.starts_with(L"\\\\?\\UNC\\")) {
        ordinary = L"\\\\" + std::wstring(item.substr(8));
        item = ordinary;
    }
    else if (item.starts_with(L"\\\\?\\")) {
        item.remove_prefix(4);
    }
    std::wstring_view root;
    std::wstring_view below;
    if (item.size() >= 3 && IsDriveLetter(item[0]) && item[1] == L':' && item[2] == L'\\') {
        root = item.substr(0, 3);
        below = item.substr(3);
        if (below.starts_with(L'\\'))
            below.remove_prefix(1);
    }
    else if (item.starts_with(L"\\\\")) {
        // "\\server\share": the two names make the root; "\\.\" names a device.
        const size_t serverEnd = item.find(L'\\', 2);
        if (serverEnd == std::wstring_view::npos)
            return std::nullopt;
        const size_t shareEnd = item.find(L'\\', serverEnd + 1);
        const std::wstring_view server = item.substr(2, serverEnd - 2);
        const std::wstring_view share = item.substr(serverEnd + 1, shareEnd - serverEnd - 1);
        if (server.empty() || server == L"." || server == L"?" || share.empty())
            return std::nullopt;
        root = item.substr(0, shareEnd);
        if (shareEnd != std::wstring_view::npos)
            below = item.substr(shareEnd + 1);
    }
    else {
        return std::nullopt;
    }
    auto names = NamesOf(below);
    if (!names)
        return std::nullopt;
    TResultItem folder{TItemKind::Folder, std::wstring(root), {}, std::move(*names), {}};
    folder.Text = Joined(folder.Root, folder.Names);
    return folder;
}

} // namespace

std::optional<TResultItem> ResultItemOf(std::wstring_view line)
{
    const size_t cut = line.rfind(L';');
    if (cut == std::wstring_view::npos)
        return std::nullopt;
    const std::wstring_view item = line.substr(0, cut);
    if (auto key = KeyOf(item))
        return key;
    return FolderOf(item);
}
