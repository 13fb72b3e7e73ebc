#pragma once
// A registry key named by its hive and its path below it: a key that the console's command
// line names, or a result line of the label scan.
#include <windows.h>

#include <string>

struct TKeyItem {
    HKEY Hive = nullptr;
    // Below the hive, from its first "\" ("\Software\X", "\" for the hive itself), the
    // registry's own names: a NUL in a name is a NUL here.
    std::wstring Path;
};
