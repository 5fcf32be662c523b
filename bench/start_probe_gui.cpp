// A program that ends at once and imports what the setup imports: the window,
// common controls, shell, COM and registry libraries (start_probe.cpp compares
// its start with start_probe_plain.exe's). Nothing of them is called; the
// addresses only keep the imports.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

int wmain() {
    const void* volatile keep[] = {
        reinterpret_cast<const void*>(&CreateWindowExW), reinterpret_cast<const void*>(&CreateFontIndirectW),
        reinterpret_cast<const void*>(&InitCommonControlsEx), reinterpret_cast<const void*>(&CoInitializeEx),
        reinterpret_cast<const void*>(&SysAllocString), reinterpret_cast<const void*>(&CommandLineToArgvW),
        reinterpret_cast<const void*>(&RegOpenKeyExW)};
    return keep[0] == nullptr;
}
