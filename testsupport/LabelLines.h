#pragma once
// One item's label check as the scan makes it, for tests that compare a scan's lines or a
// command's records with what the check gives each item alone.
#include <windows.h>

#include "registry/KeyNames.h"
#include "scan/ItemWalk.h"
#include "security/AceText.h"
#include "security/acl2.h"

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

namespace label_lines_detail {

// The line that the label check reports for one item, if any.
class TLineOfOne final : public TWalkEvents {
  public:
    bool Examine(const TWalkItem&) override { return true; }
    void Found(const TLabelFound& found) override { Line = found.Line(); }
    void Skipped(const TWalkItem&, TSkipWhat, const Exception&) override {}
    std::optional<std::wstring> Line;
};

inline std::optional<std::wstring> CheckedLine(TACLSpec& reader, const std::function<void()>& load,
                                               const TWalkItem& item, TAccountNames& names)
{
    TLineOfOne caught;
    TSkipWhat step = TSkipWhat::Label;
    // load raises every failure: nothing comes back refused.
    TLabelCheck(names, caught, false)
        .Check(
            reader,
            [&](BYTE part) {
                SetSecurityInfo(reader, part);
                load();
                return DWORD{0};
            },
            item, step);
    return caught.Line;
}

} // namespace label_lines_detail

// The line of a folder whose label part holds an entry: its path, ";" and the account of
// its first label entry; nothing when the part holds none. What the reader raises passes on.
inline std::optional<std::wstring> FolderLabelLine(TFileACLSpec& reader, const std::wstring& path,
                                                   TAccountNames& names)
{
    return label_lines_detail::CheckedLine(
        reader, [&] { reader.LoadFromFile(path); }, {TItemKind::Folder, path}, names);
}

// The same for the open key at keyPath below hive (its registry's own names), named by
// KeyFullName.
inline std::optional<std::wstring> KeyLabelLine(TRegACLSpec& reader, HKEY key, HKEY hive,
                                                std::wstring keyPath, TAccountNames& names)
{
    if (keyPath.empty() || keyPath.back() != L'\\')
        keyPath += L'\\';
    return label_lines_detail::CheckedLine(
        reader, [&] { reader.LoadFromKey(key); }, {TItemKind::Key, keyPath, hive}, names);
}

} // namespace testsupport
