#pragma once
// Resource identifiers of the walker's progress window; the program's resource script
// brings the icon.

#define IDI_PROGRESS 103 // 32x32, 16 colours, for the progress window
