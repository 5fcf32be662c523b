// The common controls library, bound when a window first needs it rather
// than named in the import table: a program that imports it has Wine start
// its desktop process before the first line runs, which the quiet roads,
// which show no window, should not pay for. It is loaded from the system
// folder only; the manifest's side-by-side version 6 is the one that loads.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace kes::win {

// InitCommonControlsEx; false when the library or the call failed (the
// windows then use what user32 offers, as before a failed call).
bool init_common_controls(DWORD classes);

// SetWindowSubclass, RemoveWindowSubclass and DefSubclassProc. Without the
// library the first two answer FALSE, and DefSubclassProc hands the message
// to the window's class procedure (DefWindowProcW).
BOOL set_window_subclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data);
BOOL remove_window_subclass(HWND window, SUBCLASSPROC proc, UINT_PTR id);
LRESULT def_subclass_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace kes::win
