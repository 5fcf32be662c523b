// What the wizard window and the passive progress window share: the colours,
// the scale of the display, the font, and the window procedure that hands a
// window's messages to the C++ object that owns it.
#pragma once

#include <windows.h>

#include <string_view>

namespace kes {

namespace colors {
inline constexpr COLORREF BG = RGB(0xFB, 0xFA, 0xF7);
inline constexpr COLORREF INK = RGB(0x1C, 0x1B, 0x19);
inline constexpr COLORREF MUTED = RGB(0x6B, 0x67, 0x5F);
inline constexpr COLORREF ACCENT = RGB(0x1F, 0x5F, 0xBF);
inline constexpr COLORREF ERROR_RED = RGB(0xB3, 0x26, 0x1E);
inline constexpr COLORREF WHITE = RGB(0xFF, 0xFF, 0xFF);
}  // namespace colors

// The display's resolution as a factor of 96 dots per inch, from 1 to 3 (1
// when it cannot be read).
double display_scale();

// A font of `points` points at `dpi` dots per inch, ClearType.
HFONT create_ui_font(const wchar_t* face, int points, int weight, bool underline, double dpi);

// An icon of about `cx` by `cy` pixels from the bytes of an .ico file (the
// image that Windows picks for that size among those it holds); nullptr when
// the bytes are not an icon file. The caller owns the icon.
HICON icon_from_ico_bytes(std::string_view bytes, int cx, int cy);

// Logs the exception being handled ("beklenmeyen hata:" and `where`). Call
// only inside a catch block.
void log_unexpected(const char* where);

// The window procedure of a window owned by an object of class T: the object
// comes with CreateWindowExW's last argument, is kept in the window's user
// data and learns its window (T::hwnd_) at WM_NCCREATE; then every message
// goes to T::handle. No exception may cross into the system's message
// dispatch: one is logged with T::LOG_WHERE, T::on_unexpected() runs when T
// has one, and the message gets the default handling. T makes this template
// a friend.
template <typename T>
LRESULT CALLBACK object_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    T* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<T*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    try {
        return self->handle(msg, wp, lp);
    } catch (...) {
        log_unexpected(T::LOG_WHERE);
        // A window that can end its run tells the user and does.
        if constexpr (requires { self->on_unexpected(); }) self->on_unexpected();
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace kes
