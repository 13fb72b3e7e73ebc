#pragma once
// Resource identifiers shared by the resource script and the code that loads them.
#include "files/resource.h"

#define IDI_APPICON 1
#define IDI_FOLDER_CLOSED 101 // 16x16, for the registry tree's image list
#define IDI_FOLDER_OPEN 102   // 16x16, for the registry tree's image list
// 16x16 icons of the kinds of access control entries, for the rows of the entry lists.
#define IDI_ACE_ALLOWED 110
#define IDI_ACE_DENIED 111
#define IDI_ACE_AUDIT_SUCCESS 112
#define IDI_ACE_AUDIT_FAILURE 113
#define IDI_ACE_AUDIT_BOTH 114
#define IDI_ACE_AUDIT 115
#define IDI_ACE_LABEL 116
#define IDI_ACE_OTHER 117
