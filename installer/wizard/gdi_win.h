// RAII owners for the GDI objects and icons of the wizard window.
#pragma once

#include <windows.h>

#include "installer/base/handle_win.h"

namespace kes::win {

namespace detail {
// Each traits struct names the empty handle and the call that frees a real one; that call must
// match how the handle was obtained.
struct hfont_traits {
    using type = HFONT;
    static HFONT invalid() { return nullptr; }
    static void close(HFONT h) { ::DeleteObject(h); }
};
struct hbrush_traits {
    using type = HBRUSH;
    static HBRUSH invalid() { return nullptr; }
    static void close(HBRUSH h) { ::DeleteObject(h); }
};
// An icon is freed with DestroyIcon, not DeleteObject. Shared icons from LoadIcon must not be put
// in this owner.
struct hicon_traits {
    using type = HICON;
    static HICON invalid() { return nullptr; }
    static void close(HICON h) { ::DestroyIcon(h); }
};
// For DCs from CreateCompatibleDC; one from GetDC goes back through ReleaseDC, as in window_dc.
struct hdc_mem_traits {
    using type = HDC;
    static HDC invalid() { return nullptr; }
    static void close(HDC h) { ::DeleteDC(h); }
};
struct hbitmap_traits {
    using type = HBITMAP;
    static HBITMAP invalid() { return nullptr; }
    static void close(HBITMAP h) { ::DeleteObject(h); }
};
struct hmodule_traits {
    using type = HMODULE;
    static HMODULE invalid() { return nullptr; }
    static void close(HMODULE h) { ::FreeLibrary(h); }
};
}  // namespace detail

using unique_hfont = unique_any<detail::hfont_traits>;
using unique_hbrush = unique_any<detail::hbrush_traits>;
using unique_hicon = unique_any<detail::hicon_traits>;
using unique_memdc = unique_any<detail::hdc_mem_traits>;
using unique_hbitmap = unique_any<detail::hbitmap_traits>;
using unique_hmodule = unique_any<detail::hmodule_traits>;

// Selects an object into a DC for a scope.
class select_scope {
public:
    select_scope(HDC dc, HGDIOBJ obj) : dc_(dc), old_(::SelectObject(dc, obj)) {}
    select_scope(const select_scope&) = delete;
    select_scope& operator=(const select_scope&) = delete;
    // Puts the old object back, because an object still selected into a DC must not be deleted.
    // Declare the scope after the DC and the object's owner, so that it ends before either.
    ~select_scope() { ::SelectObject(dc_, old_); }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// GetDC/ReleaseDC for a scope.
class window_dc {
public:
    // A null window gives the DC of the whole screen.
    explicit window_dc(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
    window_dc(const window_dc&) = delete;
    window_dc& operator=(const window_dc&) = delete;
    ~window_dc() { if (dc_) ::ReleaseDC(hwnd_, dc_); }
    HDC get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

}  // namespace kes::win
