#pragma once
// A path spelled as the file system keeps its names, however it was typed.
#include <string>

// The folder's path with each name spelled as the file system keeps it and the drive's
// letter in upper case, as the shell tree hands a path to the window's scan, so that the
// lines are the window's however the path was typed. From the first name that is not
// found (or holds a wildcard), the rest stays as given. A share's path stays as given.
std::wstring StoredSpelling(const std::wstring& path);
