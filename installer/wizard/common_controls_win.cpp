/*
 * Calls four comctl32.dll functions through pointers looked up on first use, each with a fallback
 * for when the lookup fails.
 */
#include "installer/wizard/common_controls_win.h"

#include "installer/base/system_dll_win.h"

namespace kes::win {

namespace {

// The address of `name` in comctl32.dll, looked up once per function.
template <typename Fn>
Fn comctl32(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(system_proc(L"comctl32.dll", name)));
}

}  // namespace

bool init_common_controls(DWORD classes) {
    using Fn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // The static is filled on the first call; a failed lookup stays null and is not tried again.
    // The other three functions work the same way.
    static const Fn fn = comctl32<Fn>("InitCommonControlsEx");
    // The size field has to be filled in, as the call fails without it.
    INITCOMMONCONTROLSEX icc{sizeof icc, classes};
    return fn && fn(&icc);
}

BOOL set_window_subclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data) {
    using Fn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
    static const Fn fn = comctl32<Fn>("SetWindowSubclass");
    return fn ? fn(window, proc, id, data) : FALSE;
}

BOOL remove_window_subclass(HWND window, SUBCLASSPROC proc, UINT_PTR id) {
    using Fn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
    static const Fn fn = comctl32<Fn>("RemoveWindowSubclass");
    return fn ? fn(window, proc, id) : FALSE;
}

LRESULT def_subclass_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    using Fn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
    static const Fn fn = comctl32<Fn>("DefSubclassProc");
    return fn ? fn(window, msg, wp, lp) : ::DefWindowProcW(window, msg, wp, lp);
}

}  // namespace kes::win
