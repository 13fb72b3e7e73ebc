#pragma once
// Shared by the window tests: rectangles printed so that a failed comparison shows both.
#include <windows.h>

#include <cstdio>
#include <string>

inline std::string Describe(const RECT& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%ld,%ld)-(%ld,%ld)", static_cast<long>(r.left),
                  static_cast<long>(r.top), static_cast<long>(r.right),
                  static_cast<long>(r.bottom));
    return text;
}
