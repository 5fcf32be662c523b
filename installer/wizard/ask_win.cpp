/*
 * Puts a question to the user in a dialog whose controls are measured and placed at run time, and
 * returns the id of the chosen button. ask fills an empty template and an AskState on its stack;
 * ask_proc receives that state with WM_INITDIALOG, has build create the controls, and later turns
 * button and Escape commands into an answer. Without an owner the system's modal loop runs the
 * dialog and EndDialog ends it. With one, ask_in_panel runs the loop itself and stops when answer
 * has set done. When no dialog can be made, both routes fall back on safe_answer.
 */
#include "installer/wizard/ask_win.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "installer/base/utf.h"
#include "installer/consent/bidi.h"
#include "installer/wizard/gdi_win.h"

namespace kes {

namespace {

constexpr int TEXT_ID = 0xFFFF;  // where a message box keeps its text, too

const wchar_t* const PANEL_PROP = L"KesQuestionPanel";

// Lives on ask's stack for as long as the dialog does. spec and font are borrowed, and done and
// result are used by the panel alone.
struct AskState {
    const AskSpec* spec = nullptr;
    HFONT font = nullptr;
    bool panel = false;  // a panel inside the owner window rather than a window of its own
    bool done = false;
    int result = 0;
};

int safe_answer(const AskSpec& spec) {
    const auto& buttons = spec.buttons;
    return spec.cancel_id ? spec.cancel_id : (buttons.empty() ? IDCANCEL : buttons.back().id);
}

// EndDialog stops the loop of DialogBox. A panel is modeless to the system, so its answer waits in
// st for the loop in ask_in_panel.
void answer(HWND dlg, AskState& st, int id) {
    if (!st.panel) {
        ::EndDialog(dlg, id);
        return;
    }
    st.result = id;
    st.done = true;
}

double dpi_scale(HWND h) {
    win::window_dc dc(h);
    int dpi = ::GetDeviceCaps(dc.get(), LOGPIXELSY);
    // 144 dpi gives 1.5; below 96 the scale stays 1, and above 288 it stays 3.
    return dpi > 0 ? std::clamp(dpi / 96.0, 1.0, 3.0) : 1.0;
}

// DT_CALCRECT draws nothing and only sets r to the size needed. An empty text is measured as a
// space, so it keeps the height of a line.
SIZE text_extent(HWND h, HFONT font, const std::wstring& text, int max_width, UINT extra) {
    win::window_dc dc(h);
    win::select_scope sel(dc.get(), font);
    RECT r{0, 0, std::max(max_width, 1), 0};
    ::DrawTextW(dc.get(), text.empty() ? L" " : text.c_str(), -1, &r,
                DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | extra);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

HWND child(HWND dlg, const wchar_t* cls, const std::wstring& text, DWORD style, int id, HFONT font) {
    HWND h = ::CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, dlg,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                               nullptr);
    if (h && font) ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h;
}

// Lays the box out left to right; a right-to-left box is mirrored as a whole
// by its layout style, so the same coordinates put the icon at the right and
// the buttons at the left.
void build(HWND dlg, const AskState& st) {
    const AskSpec& spec = *st.spec;
    const double s = dpi_scale(dlg);
    auto px = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    const int margin = px(18), gap = px(8);

    std::string text = spec.text;
    const int max_text = px(spec.text_width);
    if (spec.rtl && has_rtl_chars(text)) {
        HFONT font = st.font;
        TextMeasure measure = [dlg, font](std::string_view t) {
            win::window_dc dc(dlg);
            win::select_scope sel(dc.get(), font);
            std::wstring w = widen(t);
            RECT r{0, 0, 0, 0};
            ::DrawTextW(dc.get(), w.c_str(), static_cast<int>(w.size()), &r,
                        DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_RTLREADING);
            return static_cast<double>(r.right - r.left);
        };
        // The limit is 0.94 of the width text_extent wraps at below, 357.2 against 380 pixels at
        // 96 dpi, which leaves some slack between the two measurements.
        text = bidi_text(text, 0.94 * max_text, measure, 4096);
    }
    const std::wstring wtext = widen(text);
    SIZE ts = text_extent(dlg, st.font, wtext, max_text, DT_WORDBREAK);

    int x = margin;
    int icon_h = 0;
    if (spec.icon) {
        const int icon = ::GetSystemMetrics(SM_CXICON);
        HWND ic = child(dlg, L"STATIC", L"", SS_ICON, -1, nullptr);
        ::SendMessageW(ic, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, spec.icon)), 0);
        ::MoveWindow(ic, margin, margin, icon, icon, FALSE);
        // With a 32 pixel icon at 96 dpi the text starts at 18 + 32 + 14 = 64.
        x += icon + px(14);
        icon_h = icon;
    }
    HWND label = child(dlg, L"STATIC", wtext, SS_LEFT | SS_NOPREFIX, TEXT_ID, st.font);
    // Text shorter than the icon is centred on it: 16 against 32 pixels moves it down by 8. Taller
    // text starts at the margin.
    const int text_y = margin + std::max(0, (icon_h - static_cast<int>(ts.cy)) / 2);
    ::MoveWindow(label, x, text_y, ts.cx + 2, ts.cy, FALSE);

    // Buttons: equal width, at the reading-end edge of the bottom row.
    int bw = px(88);
    const int bh = text_extent(dlg, st.font, L"Ag", 1000, DT_SINGLELINE).cy + px(12);
    std::vector<std::wstring> captions;
    for (const AskButton& b : spec.buttons) {
        std::string c = b.caption;
        if (spec.rtl && has_rtl_chars(c)) c = std::string(BIDI_RLE) + c + std::string(BIDI_PDF);
        captions.push_back(widen(c));
        bw = std::max<int>(bw, text_extent(dlg, st.font, captions.back(), 1000, DT_SINGLELINE).cx + px(28));
    }
    const int n = static_cast<int>(spec.buttons.size());
    const int row_w = n * bw + std::max(0, n - 1) * gap;
    // Whichever is wider, body or button row. At 96 dpi, text 300 wide after that icon needs 64 +
    // 300 + 18 = 382 and two buttons of 88 need 184 + 36 = 220, so the width is 382 and the row
    // starts at 382 - 18 - 184 = 180.
    const int client_w = std::max<int>(x + ts.cx + margin, row_w + 2 * margin);
    const int body_bottom = margin + std::max<int>(icon_h, static_cast<int>(ts.cy));
    const int by = body_bottom + px(20);
    const int client_h = by + bh + px(14);

    const int default_id = spec.default_id ? spec.default_id : (n ? spec.buttons.front().id : IDOK);
    HWND focus = nullptr;
    int bx = client_w - margin - row_w;
    for (int i = 0; i < n; ++i) {
        const AskButton& b = spec.buttons[static_cast<size_t>(i)];
        DWORD style = WS_TABSTOP | (b.id == default_id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (i == 0 ? WS_GROUP : 0);
        HWND h = child(dlg, L"BUTTON", captions[static_cast<size_t>(i)], style, b.id, st.font);
        ::MoveWindow(h, bx, by, bw, bh, FALSE);
        bx += bw + gap;
        if (b.id == default_id) focus = h;
    }

    // The outer size from the client size, centred over the owner (a panel:
    // in the owner's client area).
    RECT r{0, 0, client_w, client_h};
    ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongPtrW(dlg, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(dlg, GWL_EXSTYLE)));
    const int w = r.right - r.left, h = r.bottom - r.top;
    RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (st.panel) {
        ::GetClientRect(::GetParent(dlg), &area);
    } else if (HWND owner = ::GetWindow(dlg, GW_OWNER); owner && ::IsWindowVisible(owner)) {
        ::GetWindowRect(owner, &area);
    }
    int left = area.left + (area.right - area.left - w) / 2, top = area.top + (area.bottom - area.top - h) / 2;
    ::SetWindowPos(dlg, HWND_TOP, std::max(0, left), std::max(0, top), w, h, SWP_NOACTIVATE);
    ::SetWindowTextW(dlg, widen(spec.title).c_str());
    ::SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(default_id), 0);
    if (focus) ::SetFocus(focus);
}

INT_PTR CALLBACK ask_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        ::SetWindowLongPtrW(dlg, DWLP_USER, lp);
        build(dlg, *reinterpret_cast<AskState*>(lp));
        return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
        auto* st = reinterpret_cast<AskState*>(::GetWindowLongPtrW(dlg, DWLP_USER));
        if (!st) return FALSE;
        const int id = LOWORD(wp);
        // The buttons come first, so a real IDCANCEL button answers with its own id even when
        // cancel_id names another.
        for (const AskButton& b : st->spec->buttons)
            if (b.id == id) {
                answer(dlg, *st, id);
                return TRUE;
            }
        if (id == IDCANCEL) {  // Escape or the close box
            // With the buttons IDYES and IDNO and no cancel_id, Escape answers IDNO, the last one.
            answer(dlg, *st, safe_answer(*st->spec));
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

// Over the wizard the question is a panel inside its window, modal through a
// loop of its own: the rest of the window is disabled meanwhile. Closing a
// panel costs nothing, whereas a separate top-level window under Wine without
// a window manager blocks for two seconds when it is hidden, leaving the
// wizard frozen and unpainted.
int ask_in_panel(HWND owner, DLGTEMPLATE* tmpl, AskState& st) {
    HWND focus = ::GetFocus();
    std::vector<HWND> disabled;
    // Runs before the panel exists, so the panel stays enabled. Only children that were enabled
    // are noted, so the others are still disabled afterwards.
    for (HWND c = ::GetWindow(owner, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (::IsWindowEnabled(c)) {
            ::EnableWindow(c, FALSE);
            disabled.push_back(c);
        }
    HWND panel = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), tmpl, owner, &ask_proc,
                                              reinterpret_cast<LPARAM>(&st));
    if (!panel) {
        for (HWND c : disabled) ::EnableWindow(c, TRUE);
        return safe_answer(*st.spec);
    }
    ::SetPropW(owner, PANEL_PROP, panel);
    ::ShowWindow(panel, SW_SHOW);
    const int default_id = st.spec->default_id ? st.spec->default_id
                                               : (st.spec->buttons.empty() ? IDOK : st.spec->buttons.front().id);
    if (HWND def = ::GetDlgItem(panel, default_id)) ::SetFocus(def);
    MSG msg;
    while (!st.done) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // 0 is WM_QUIT and -1 an error; either ends the question with safe_answer. GetMessageW has
        // taken WM_QUIT off the queue, so without a new one the outer loop would not learn of it.
        if (got <= 0) {
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
            st.result = safe_answer(*st.spec);
            break;
        }
        // Handles Tab, Enter and Escape and dispatches what it takes, so such a message must not
        // be dispatched again.
        if (::IsDialogMessageW(panel, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (::IsWindow(owner)) ::RemovePropW(owner, PANEL_PROP);
    // Enabled again before the focus returns, because the check below passes over a disabled
    // window. A handler run by the loop may have destroyed any of these windows, hence IsWindow.
    for (HWND c : disabled)
        if (::IsWindow(c)) ::EnableWindow(c, TRUE);
    if (::IsWindow(panel)) ::DestroyWindow(panel);
    if (focus && ::IsWindow(focus) && ::IsWindowEnabled(focus)) ::SetFocus(focus);
    return st.result;
}

}  // namespace

HWND open_question_panel(HWND owner) { return static_cast<HWND>(::GetPropW(owner, PANEL_PROP)); }

int ask(HWND owner, const AskSpec& spec) {
    // An empty dialog template; the controls are made at WM_INITDIALOG.
    alignas(4) std::uint8_t buffer[64] = {};
    auto* tmpl = reinterpret_cast<DLGTEMPLATE*>(buffer);
    tmpl->style = owner ? (WS_CHILD | WS_CAPTION | WS_BORDER | WS_CLIPSIBLINGS | DS_MODALFRAME)
                        : (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER);
    tmpl->dwExtendedStyle = WS_EX_DLGMODALFRAME | (spec.rtl ? WS_EX_LAYOUTRTL : 0);
    tmpl->cdit = 0;
    tmpl->cx = 200;
    tmpl->cy = 80;
    // After the fixed part: no menu, the default class, an empty title (three zero words).

    win::unique_hfont own_font;
    AskState st;
    st.spec = &spec;
    st.font = spec.font;
    if (!st.font) {
        NONCLIENTMETRICSW ncm{};
        ncm.cbSize = sizeof ncm;
        LOGFONTW lf{};
        // The fields below replace height, weight, character set, quality and face, so the message
        // font supplies just the rest, such as italic.
        if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) lf = ncm.lfMessageFont;
        HDC screen = ::GetDC(nullptr);
        int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen) ::ReleaseDC(nullptr, screen);
        // 10 points at 72 per inch: 13 pixels at 96 dpi, 20 at 144. The minus sign asks for
        // character height rather than cell height.
        lf.lfHeight = -static_cast<LONG>(std::lround(10 * dpi / 72.0));
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = CLEARTYPE_QUALITY;
        wcsncpy(lf.lfFaceName, L"Segoe UI", LF_FACESIZE - 1);
        own_font.reset(::CreateFontIndirectW(&lf));
        st.font = own_font.get();
    }
    if (owner) {
        // Set before the dialog is created, as build reads it during WM_INITDIALOG.
        st.panel = true;
        return ask_in_panel(owner, tmpl, st);
    }
    INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), tmpl, nullptr, &ask_proc,
                                               reinterpret_cast<LPARAM>(&st));
    // Button ids must be above 0, since a lower result reads as a failure here.
    if (result <= 0) return safe_answer(spec);  // the box could not be made
    return static_cast<int>(result);
}

}  // namespace kes
