#include "scan/ItemWalk.h"

#include "common/Names.h"
#include "security/EntryParts.h"

#include <algorithm>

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

std::wstring ShownItem(const TWalkItem& item)
{
    return item.Kind == TItemKind::Key ? KeyFullName(item.Hive, item.Path) : item.Path;
}

DWORD TLabelCheck::Check(TACLSpec& reader, const TLoad& load, const TWalkItem& item,
                         TSkipWhat& step)
{
    step = TSkipWhat::Label;
    if (const DWORD refused = load(LabelPart.Value))
        return refused;
    if (reader.Count() == 0)
        return 0;
    TACESpec& first = reader.GetEntry(0);
    if (explicitOnly_ && (first.AceFlags & INHERITED_ACE))
        return 0;
    events_.Found({item, names_.Of(first), first});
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

DWORD TItemWalk::CheckItem(TACLSpec& reader, const std::function<DWORD()>& fetch,
                           const TWalkItem& item, TSkipWhat& step)
{
    // Label entries and audit entries travel in the same SACL: a block fetched with both
    // could not tell them apart, so the SACL is then fetched on its own.
    SECURITY_INFORMATION together = check_.Parts();
    if ((together & LABEL_SECURITY_INFORMATION) && (together & SACL_SECURITY_INFORMATION))
        together &= ~SACL_SECURITY_INFORMATION;
    const bool several = (together & (together - 1)) != 0;
    bool tried = false;
    bool fetchedTogether = false;
    SECURITY_DESCRIPTOR_CONTROL held = 0; // the parts the block holds
    const TLoad load = [&](BYTE part) -> DWORD {
        if (several && !tried) {
            tried = true;
            SetSecurityInfo(reader, static_cast<BYTE>(together));
            try {
                // A refusal of the whole says nothing of each part: each is then fetched alone.
                if (fetch() == 0 && !reader.DescriptorBytes().empty()) {
                    block_ = reader.DescriptorBytes();
                    held = TDescriptorView(block_.data(), block_.size()).Control();
                    fetchedTogether = true;
                }
            }
            catch (const Exception&) {
            }
        }
        SetSecurityInfo(reader, part);
        // A part missing from the block may have been left out rather than be empty (Wine
        // gives a file's DACL with the label asked for, where it refuses the label alone):
        // it is fetched alone, so that a refusal is seen.
        const SECURITY_DESCRIPTOR_CONTROL present =
            part == DACL_SECURITY_INFORMATION ? SE_DACL_PRESENT : SE_SACL_PRESENT;
        if (fetchedTogether && (together & part) && (held & present)) {
            reader.Decode(block_.data(), block_.size());
            return 0;
        }
        return fetch();
    };
    return check_.Check(reader, load, item, step);
}

void TItemWalk::FolderEntry(const std::wstring& path, bool isFile, bool& abortWalk)
{
    TSkipWhat step = TSkipWhat::Label;
    const TWalkItem item{isFile ? TItemKind::File : TItemKind::Folder, path};
    try {
        if (!events_.Examine(item)) {
            abortWalk = true;
            return;
        }
        if ((isFile && !withFiles_) || !files_)
            return;
        const DWORD refused = CheckItem(
            *files_, [&] { return files_->LoadFromFileUnlessRefused(path); }, item, step);
        if (refused)
            events_.Skipped(item, step, EFileAccess(refused));
    }
    catch (const Exception& e) {
        // An item that cannot be examined yields no line; the walk goes on.
        events_.Skipped(item, step, e);
    }
}

bool TItemWalk::Keys(HKEY hive, std::wstring keyPath, bool startOpen)
{
    if (keyPath.empty() || keyPath.back() != L'\\')
        keyPath += L'\\';
    return KeysBelow({TItemKind::Key, std::move(keyPath), hive}, nullptr, {}, startOpen);
}

bool TItemWalk::KeysBelow(const TWalkItem& item, HKEY parent, const std::wstring& name,
                          bool startOpen)
{
    TStringList subkeys; // in the order the registry enumerates them
    unique_hkey self;    // open while the keys below are opened from it
    TSkipWhat step = TSkipWhat::Open;
    try {
        if (!events_.Examine(item))
            return false;
        if (!keys_ || !registry_)
            return true;
        HKEY key = nullptr;
        if (parent) {
            // Below the start, each key from its parent's handle, by the name the parent
            // listed: the registry resolves one name whatever the depth.
            if (!registry_->OpenSubkey(parent, name, item.Path, check_.KeyUse()))
                throw KeyOpenFailure(registry_->OpenError());
            key = registry_->CurrentKey();
        }
        else if (startOpen) {
            key = registry_->CurrentKey();
        }
        else {
            key = OpenKeyBelow(*registry_, item.Hive, item.Path, check_.KeyUse());
        }
        // The key reader raises every failure, caught below: nothing comes back refused.
        CheckItem(
            *keys_,
            [&] {
                keys_->LoadFromKey(key);
                return DWORD{0};
            },
            item, step);
        step = TSkipWhat::Listing;
        if (!registry_->CurrentListable()) {
            events_.Skipped(item, step, Exception(UnlistedKeyText));
            return true;
        }
        // The subkeys listed before a failure are walked all the same.
        if (const LSTATUS listed = registry_->ListKeyNames(subkeys); listed != ERROR_SUCCESS)
            events_.Skipped(item, step,
                            EFileAccess(UnlistedKeysText + SystemErrorText(listed),
                                        static_cast<DWORD>(listed)));
        if (subkeys.Count() > 0)
            self = registry_->TakeCurrentKey();
    }
    catch (const Exception& e) {
        // A key that cannot be examined is skipped with everything below it.
        events_.Skipped(item, step, e);
        return true;
    }
    catch (...) {
        events_.Skipped(item, step, Exception(L"Erreur inattendue"));
        return true;
    }
    std::vector<const std::wstring*> order;
    order.reserve(static_cast<size_t>(subkeys.Count()));
    for (int i = 0; i < subkeys.Count(); ++i)
        order.push_back(&subkeys[i]);
    if (sorted_)
        std::sort(order.begin(), order.end(), [](const std::wstring* a, const std::wstring* b) {
            return CompareNames(*a, *b) < 0;
        });
    TWalkItem below{TItemKind::Key, {}, item.Hive};
    for (const std::wstring* name : order) {
        below.Path = item.Path + *name + L"\\";
        if (!KeysBelow(below, self.get(), *name, false))
            return false;
    }
    return true;
}
