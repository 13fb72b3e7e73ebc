#pragma once
// What an item is: a folder, a file or a registry key. The same access bits mean other rights
// on a key than on a file or a folder, and a folder's first rights bear other names than a
// file's.

enum class TItemKind { Folder, File, Key };

// "folder", "file", "key".
constexpr const wchar_t* ItemKindName(TItemKind kind) noexcept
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
