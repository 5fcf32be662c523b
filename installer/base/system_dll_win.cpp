#include "installer/base/system_dll_win.h"

namespace kes::win {

void restrict_dll_search() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

FARPROC system_proc(const wchar_t* dll, const char* proc) {
    HMODULE h = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Loaded for the life of the process: the reference is never given back.
    return h ? ::GetProcAddress(h, proc) : nullptr;
}

}  // namespace kes::win
