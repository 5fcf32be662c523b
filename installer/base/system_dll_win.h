// DLLs that are not among Windows' known DLLs are never named in our import
// tables (a DLL of that name beside the setup, in the Downloads folder, would
// be loaded before our first line runs). They are loaded when first needed,
// from the system folder only.
#pragma once

#include <windows.h>

namespace kes::win {

// The process-wide search for DLLs that load later (COM servers, DLLs that
// other DLLs load) is narrowed to the system folder. The first call of every
// program.
void restrict_dll_search();

// The address of `proc` in the system folder's `dll`, loaded once and kept;
// nullptr when either is missing.
FARPROC system_proc(const wchar_t* dll, const char* proc);

}  // namespace kes::win
