#pragma once
// Resource identifiers shared by the resource script and the code that loads them.

#define IDI_APPICON 1
#define IDI_FOLDER_CLOSED 101 // 16x16, for the registry tree's image list
#define IDI_FOLDER_OPEN 102   // 16x16, for the registry tree's image list
#define IDI_PROGRESS 103      // 32x32, 16 colours, for the progress window
