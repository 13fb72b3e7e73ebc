#include "security/ItemAccess.h"

#include "common/SysError.h"

namespace {

const std::wstring ParentText = L"dossier parent : ";

} // namespace

std::optional<std::wstring> ParentFolder(const std::wstring& path)
{
    std::wstring_view rest(path);
    while (rest.size() > 1 && rest.back() == L'\\')
        rest.remove_suffix(1);
    // A share's root is its first two names after the leading "\\".
    size_t rootEnd = 0;
    if (rest.starts_with(L"\\\\")) {
        const size_t server = rest.find(L'\\', 2);
        rootEnd = server == std::wstring_view::npos ? rest.size() : rest.find(L'\\', server + 1);
        if (rootEnd == std::wstring_view::npos)
            return std::nullopt;
    }
    const size_t cut = rest.rfind(L'\\');
    if (cut == std::wstring_view::npos || cut < rootEnd || cut + 1 == rest.size())
        return std::nullopt;
    std::wstring_view parent = rest.substr(0, cut);
    while (parent.size() > 1 && parent.back() == L'\\')
        parent.remove_suffix(1);
    // "C:" alone is the drive's current folder: the root is "C:\".
    if (parent.size() == 2 && parent[1] == L':')
        return std::wstring(parent) + L'\\';
    if (parent.empty() || parent.size() < rootEnd)
        return std::nullopt;
    return std::wstring(parent);
}

TParentAnswer UnreadParent(const std::wstring& reason)
{
    return {-1, ParentText + reason};
}

TParentAnswer ParentDeleteChild(const TDescriptorParts& parent, const TRequester& requester)
{
    TAccessQuery query = parent.Query(TItemKind::Folder);
    query.ParentDeleteChild = 0; // the parent's own delete is not asked
    const TEffectiveAccess access = EvaluateAccess(query, requester);
    if (access.Granted & FILE_DELETE_CHILD)
        return {1, {}};
    if (access.Refused & FILE_DELETE_CHILD)
        return {0, {}};
    for (const TRightAnswer& answer : access.Rights)
        if (answer.Right == FILE_DELETE_CHILD)
            return UnreadParent(answer.Reason.empty() ? L"suppression des enfants indéterminée"
                                                      : answer.Reason);
    return UnreadParent(L"suppression des enfants indéterminée");
}
