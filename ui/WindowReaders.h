#pragma once
// The readers of the main window, which its helpers read through.
#include "registry/Registr2.h"
#include "security/DescriptorRead.h"
#include "security/acl2.h"

// The window's readers; each null until the window's creation handler makes it.
struct TWindowReaders {
    TFileACLSpec* FileAcl = nullptr;
    TRegACLSpec* RegAcl = nullptr;
    TRegistryExt* Registry = nullptr;
    TDescriptorReader* Descriptors = nullptr; // an item's parts in one read
};
