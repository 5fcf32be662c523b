// A program that ends at once and imports kernel32 and the C runtime only
// (start_probe.cpp measures how long its start takes).
#include <windows.h>

int wmain() { return static_cast<int>(GetCurrentProcessId() == 0); }
