#pragma once
// Resource identifiers of the toolkit's test program, shared by its resource script and its
// tests.
#define IDI_TEST_RED 201   // 16x16, 32-bit
#define IDI_TEST_BLUE 202  // 16x16, 32-bit
#define IDI_TEST_GREEN 203 // 32x32, 32-bit, a window's icon
