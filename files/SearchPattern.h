#pragma once
// How the walker names a folder to the file search.
#include <string>

// The search pattern of the folder part folder (ending in "\") and mask. A pattern too long
// for the classic path limit takes the "\\?\" form: "C:\x\..." becomes "\\?\C:\x\..." and
// "\\server\share\..." becomes "\\?\UNC\server\share\..."; relative and already prefixed
// paths stay as they are, as does every pattern within the limit.
std::wstring SearchPattern(const std::wstring& folder, const std::wstring& mask);
