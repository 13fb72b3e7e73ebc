#pragma once
// What a requester may do with a file, folder or key read through the descriptor reader: the
// item's own answer, with delete through the parent folder's delete-child right for files and
// folders.
#include <windows.h>

#include "security/DescriptorRead.h"
#include "security/EffectiveAccess.h"

#include <optional>
#include <string>

// The folder that holds the file or folder at path, named as path names it ("C:\Data" for
// "C:\Data\x", "C:\" for "C:\Data"); none for a drive's root or a share's ("\\server\share").
std::optional<std::wstring> ParentFolder(const std::wstring& path);

// The parent folder's answer to its delete-child right, as TAccessQuery takes it: 1 granted,
// 0 refused, -1 undecided with the reason.
struct TParentAnswer {
    int Grants = -1;
    std::wstring Reason;
};

// The delete-child answer of a folder read into parent for the requester.
TParentAnswer ParentDeleteChild(const TDescriptorParts& parent, const TRequester& requester);

// The answer of a parent that could not be read, for the reason given.
TParentAnswer UnreadParent(const std::wstring& reason);
