#pragma once
// Whether the program is a 32-bit build that 64-bit Windows runs under WOW64, where the system
// shows it the 32-bit views of System32 and of HKLM\Software instead of the real ones.

// The answer of the system: IsWow64Process2 where the system has it (Windows 10 1709 and
// later), otherwise IsWow64Process; false when neither answers.
bool RunsUnderWow64() noexcept;

// The question as a caller asks it, so that a test can give either answer.
using TWow64Question = bool (*)() noexcept;

// What the window's status bar at start and the console program's standard error say then.
inline constexpr const wchar_t* Wow64Notice =
    L"Version 32 bits sous Windows 64 bits : System32 et HKLM\\Software sont vus en 32 bits ; "
    L"utilisez la version x86_64";
