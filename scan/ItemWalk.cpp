#include "scan/ItemWalk.h"

#include "security/EntryParts.h"

namespace {

// A key whose subkeys could not all be listed: why follows.
const std::wstring UnlistedKeysText = L"Sous-cl\u00e9s non list\u00e9es : ";
// A key whose reader may read its descriptor but not list it.
const std::wstring UnlistedKeyText = UnlistedKeysText + DescriptorOnlyKeyText;

} // namespace

const wchar_t* SkipWhatName(TSkipWhat what) noexcept
{
    switch (what) {
    case TSkipWhat::Open:
        return L"open";
    case TSkipWhat::Label:
        return L"label";
    case TSkipWhat::Listing:
        return L"listing";
    case TSkipWhat::Dacl:
        return L"dacl";
    case TSkipWhat::Sacl:
        return L"sacl";
    case TSkipWhat::Owner:
        return L"owner";
    }
    return L"?";
}

const wchar_t* ItemKindName(TItemKind kind) noexcept
{
    switch (kind) {
    case TItemKind::Folder:
        return L"folder";
    case TItemKind::File:
        return L"file";
    case TItemKind::Key:
        return L"key";
    }
    return L"?";
}

DWORD TLabelCheck::Check(TACLSpec& reader, const TLoad& load, TItemKind kind,
                         const std::function<std::wstring()>& name, TSkipWhat& step)
{
    step = TSkipWhat::Label;
    SetSecurityInfo(reader, LabelPart.Value);
    if (const DWORD refused = load())
        return refused;
    if (reader.Count() == 0)
        return 0;
    TACESpec& first = reader.GetEntry(0);
    if (explicitOnly_ && (first.AceFlags & INHERITED_ACE))
        return 0;
    events_.Found({name(), kind, names_.Of(first), first});
    return 0;
}

std::wstring FolderScanMask(const std::wstring& path)
{
    return path + L"\\*.*";
}

std::wstring SingleSeparators(std::wstring path)
{
    // No name holds a "\": past the first character, two in a row are a join.
    for (size_t at = path.find(L"\\\\", 1); at != std::wstring::npos; at = path.find(L"\\\\", at))
        path.erase(at, 1);
    return path;
}

void TItemWalk::FolderEntry(const std::wstring& path, bool isFile, bool& abortWalk)
{
    TSkipWhat step = TSkipWhat::Label;
    try {
        if (!events_.Examine(path)) {
            abortWalk = true;
            return;
        }
        if ((isFile && !withFiles_) || !files_)
            return;
        const DWORD refused = check_.Check(
            *files_, [&] { return files_->LoadFromFileUnlessRefused(path); },
            isFile ? TItemKind::File : TItemKind::Folder, [&] { return path; }, step);
        if (refused)
            events_.Skipped(path, step, EFileAccess(refused));
    }
    catch (const Exception& e) {
        // An item that cannot be examined yields no line; the walk goes on.
        events_.Skipped(path, step, e);
    }
}

bool TItemWalk::Keys(HKEY hive, std::wstring keyPath, bool startOpen)
{
    return KeysBelow(hive, std::move(keyPath), nullptr, startOpen);
}

bool TItemWalk::KeysBelow(HKEY hive, std::wstring keyPath, HKEY parent, bool startOpen)
{
    if (keyPath.empty() || keyPath.back() != L'\\')
        keyPath += L'\\';
    TStringList subkeys; // in the order the registry enumerates them
    unique_hkey self;    // open while the keys below are opened from it
    TSkipWhat step = TSkipWhat::Open;
    try {
        if (!events_.Examine(ShownKeyName(keyPath)))
            return false;
        if (!keys_ || !registry_)
            return true;
        HKEY key = nullptr;
        if (parent) {
            // Below the start, each key from its parent's handle, by the name the parent
            // listed: the registry resolves one name whatever the depth.
            if (!registry_->OpenSubkey(parent, keyPath, check_.KeyUse()))
                throw KeyOpenFailure(registry_->OpenError());
            key = registry_->CurrentKey();
        }
        else if (startOpen) {
            key = registry_->CurrentKey();
        }
        else {
            key = OpenKeyBelow(*registry_, hive, keyPath, check_.KeyUse());
        }
        // The key reader raises every failure, caught below: nothing comes back refused.
        check_.Check(
            *keys_,
            [&] {
                keys_->LoadFromKey(key);
                return DWORD{0};
            },
            TItemKind::Key, [&] { return KeyFullName(hive, keyPath); }, step);
        step = TSkipWhat::Listing;
        if (!registry_->CurrentListable()) {
            events_.Skipped(KeyFullName(hive, keyPath), step, Exception(UnlistedKeyText));
            return true;
        }
        // The subkeys listed before a failure are walked all the same.
        if (const LSTATUS listed = registry_->ListKeyNames(subkeys); listed != ERROR_SUCCESS)
            events_.Skipped(KeyFullName(hive, keyPath), step,
                            EFileAccess(UnlistedKeysText + SystemErrorText(listed),
                                        static_cast<DWORD>(listed)));
        if (subkeys.Count() > 0)
            self = registry_->TakeCurrentKey();
    }
    catch (const Exception& e) {
        // A key that cannot be examined is skipped with everything below it.
        events_.Skipped(KeyFullName(hive, keyPath), step, e);
        return true;
    }
    catch (...) {
        events_.Skipped(KeyFullName(hive, keyPath), step, Exception(L"Erreur inattendue"));
        return true;
    }
    for (int i = 0; i < subkeys.Count(); ++i)
        if (!KeysBelow(hive, keyPath + subkeys[i] + L"\\", self.get()))
            return false;
    return true;
}
