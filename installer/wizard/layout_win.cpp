// The wizard's widgets and where they go: fonts, the widget makers, the
// measures of texts and controls, and the layout of the body's bands and of
// the footer (the arithmetic is in layout.h).
#include "installer/wizard/window_win.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "installer/base/utf.h"
#include "installer/wizard/layout.h"
#include "installer/wizard/window_kit_win.h"

namespace kes {

namespace {

// BODY_BOTTOM and FOOT_TOP add up: 8 + 8 = 16 pixels lie between the end of the body and the
// footer's row.
constexpr int BODY_LEFT = 28, BODY_TOP = 22, BODY_RIGHT = 28, BODY_BOTTOM = 8;
constexpr int FOOT_LEFT = 28, FOOT_TOP = 8, FOOT_RIGHT = 28, FOOT_BOTTOM = 18;

// Asks for fonts of this face in any character set. The callback runs only when there is one; it
// sets `found` through its LPARAM, and its return value of 0 ends the search at the first hit.
bool font_installed(const wchar_t* face) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    HDC dc = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(
        dc, &lf, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
            *reinterpret_cast<bool*>(p) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

}  // namespace

// Has to run before the widget makers, which hand these fonts to the controls. Point sizes follow
// the display: a scale_ of 1.5 gives 144 DPI.
void WizardWindow::create_fonts() {
    double dpi = 96.0 * scale_;
    const wchar_t* base = L"Segoe UI";
    // Without the separate semibold face, the base face at semibold weight.
    const bool has_semibold = font_installed(L"Segoe UI Semibold");
    const wchar_t* semi = has_semibold ? L"Segoe UI Semibold" : base;
    font_base_.reset(create_ui_font(base, 10, FW_NORMAL, false, dpi));
    font_b_.reset(create_ui_font(semi, 10, FW_SEMIBOLD, false, dpi));
    font_h_.reset(create_ui_font(semi, 15, FW_SEMIBOLD, false, dpi));
    font_link_.reset(create_ui_font(base, 9, FW_NORMAL, true, dpi));
    font_consent_.reset(create_ui_font(base, 9, FW_NORMAL, false, dpi));
    font_note_.reset(create_ui_font(base, 8, FW_NORMAL, false, dpi));
    font_doc_.reset(create_ui_font(base, 9, FW_NORMAL, false, dpi));
    brush_bg_.reset(::CreateSolidBrush(colors::BG));
    brush_white_.reset(::CreateSolidBrush(colors::WHITE));
    brush_accent_.reset(::CreateSolidBrush(colors::ACCENT));
}

// Callers give x from the left edge, mirrored or not. In a mirrored window 620 wide, a child 90
// wide meant for x 28 is moved to 620 - 28 - 90 = 502.
void WizardWindow::place(HWND child, int x, int y, int w, int h, BOOL repaint) {
    // A mirrored window counts its children's places from its right edge.
    if (::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) x = width_ - x - w;
    ::MoveWindow(child, x, y, w, h, repaint);
}

HFONT WizardWindow::font_of(TextStyle s) const {
    switch (s) {
    case TextStyle::head: return font_h_.get();
    case TextStyle::bold: return font_b_.get();
    case TextStyle::link: return font_link_.get();
    case TextStyle::consent: return font_consent_.get();
    case TextStyle::note: return font_note_.get();
    default: return font_base_.get();
    }
}

// The 10 by 10 size is provisional: a control gets its real place only when a layout function
// calls place. For a child window the menu argument carries the control's id.
HWND WizardWindow::make(const wchar_t* cls, const std::string& text, DWORD style, int id, DWORD ex) {
    // Clipped by its siblings, so that a question panel above stays whole.
    HWND h = ::CreateWindowExW(ex, cls, widen(text).c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0,
                               10, 10, hwnd_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                               nullptr);
    if (!h) throw std::runtime_error("CreateWindowExW failed");
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_base_.get()), FALSE);
    body_.push_back(h);
    return h;
}

// `wrap` is the label's widest width in pixels, 0 for no limit, and an `id` of 0 asks for a fresh
// one. Without `right` the direction follows rtl(). The entry in labels_ is where band_label and
// layout_footer later read the wrap.
HWND WizardWindow::make_label(const std::string& text, TextStyle st, int wrap, int id, bool notify, bool bound,
                              std::optional<bool> right) {
    bool r = right.value_or(rtl());
    DWORD style = SS_NOPREFIX | (notify ? SS_NOTIFY : 0);
    DWORD ex = r ? WS_EX_LAYOUTRTL : 0;
    HWND h = make(L"STATIC", text, style, id ? id : next_text_id(), ex);
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_of(st)), FALSE);
    labels_[h] = LabelInfo{st, wrap, bound};
    if (notify) hand_cursor_.insert(h);
    return h;
}

HWND WizardWindow::make_button(const std::string& text, int id) {
    return make(L"BUTTON", text, WS_TABSTOP | BS_PUSHBUTTON, id);
}

HWND WizardWindow::make_check(bool checked, int id) {
    HWND h = make(L"BUTTON", "", WS_TABSTOP | BS_AUTOCHECKBOX, id);
    ::SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return h;
}

SIZE WizardWindow::text_size(HFONT font, const std::string& text) const {
    win::window_dc dc(hwnd_);
    win::select_scope sel(dc.get(), font);
    std::wstring w = widen(text);
    RECT r{0, 0, 0, 0};
    ::DrawTextW(dc.get(), w.empty() ? L" " : w.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    return SIZE{w.empty() ? 0 : r.right - r.left, r.bottom - r.top};
}

int WizardWindow::line_height(HFONT font) const { return text_size(font, "Ag").cy; }

// Measures with the font the control itself holds, so WM_SETFONT has to come first. An empty label
// takes no height at all; a width of 0 or less is measured as 1.
int WizardWindow::label_height(HWND label, int width) const {
    std::wstring text = window_text(label);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0));
    win::window_dc dc(hwnd_);
    win::select_scope sel(dc.get(), font);
    if (text.empty()) return 0;
    RECT r{0, 0, std::max(width, 1), 0};
    ::DrawTextW(dc.get(), text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    return r.bottom - r.top;
}

int WizardWindow::label_width(HWND label, int max_width) const {
    std::wstring text = window_text(label);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0));
    win::window_dc dc(hwnd_);
    win::select_scope sel(dc.get(), font);
    if (text.empty()) return 0;
    RECT r{0, 0, std::max(max_width, 1), 0};
    ::DrawTextW(dc.get(), text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    // DrawTextW widens the rectangle for a word that does not fit, hence the limit. With max_width
    // 300, a text 200 wide gives 202 and one 299 wide gives 300.
    return std::min<int>(r.right - r.left + 2, max_width);
}

SIZE WizardWindow::button_size(HWND button) const {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0));
    SIZE t = text_size(font, narrow(window_text(button)));
    int h = line_height(font) + static_cast<int>(std::lround(10 * scale_));
    // At a scale_ of 1.5 a text 60 wide gets 60 + 42 = 102, which the least width of 132
    // overrides.
    int w = std::max<int>(t.cx + static_cast<int>(std::lround(28 * scale_)), static_cast<int>(88 * scale_));
    return SIZE{w, h};
}

SIZE WizardWindow::check_size(HWND box) const {
    // The box alone: its text is a label of its own (check_row).
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0));
    int glyph = ::GetSystemMetrics(SM_CXMENUCHECK);
    return SIZE{glyph + 2, std::max(glyph + 2, line_height(font))};
}

// Height and place work out the same width from `wrap`, else the text could be cut or leave a gap.
// Both look it up when they run, so a later change in labels_ counts. With wrap 400 in a band 564
// wide at x 28, a right-to-left label starts at 28 + 564 - 400 = 192.
void WizardWindow::band_label(HWND label, int above, int below, Band::Where where) {
    Band b;
    b.where = where;
    b.above = above;
    b.below = below;
    b.height = [this, label](int w) {
        int wrap = labels_[label].wrap;
        return label_height(label, wrap > 0 ? std::min(wrap, w) : w);
    };
    b.place = [this, label](int x, int y, int w, int h) {
        int wrap = labels_[label].wrap;
        int lw = wrap > 0 ? std::min(wrap, w) : w;
        place(label, rtl() ? x + w - lw : x, y, lw, h, FALSE);
    };
    bands_.push_back(std::move(b));
}

void WizardWindow::heading(const std::string& text, const std::string& sub) {
    HWND h = make_label(text, TextStyle::head, 0, ID_HEADING);
    band_label(h, 0, 0);
    if (!sub.empty()) {
        HWND s = make_label(sub, TextStyle::muted, wrap_, ID_SUBTEXT);
        band_label(s, 6, 12);
    }
}

void WizardWindow::layout_body() {
    // footer_height_ has to be current here, so layout_footer comes first. When grow succeeds, it
    // has already called layout_body again and the redraw is done.
    int lack = stack_bands(bands_, BODY_LEFT, width_ - BODY_LEFT - BODY_RIGHT, ACCENT_STRIPE_HEIGHT + BODY_TOP,
                           height_ - footer_height_ - BODY_BOTTOM);
    if (lack > 0 && grow(lack)) return;  // laid out again at the new height
    // The controls were moved without drawing: every one of them is drawn
    // again where it now is (a message that grew pushes the rest down).
    ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

bool WizardWindow::grow(int by) {
    // Taller by `by` pixels, as far as the work area allows; never shorter
    // again, so that the window does not jump between pages.
    RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT outer;
    ::GetWindowRect(hwnd_, &outer);
    const int frame = (outer.bottom - outer.top) - height_;
    by = std::min<int>(by, (work.bottom - work.top) - (outer.bottom - outer.top));
    if (by <= 0) return false;
    // height_ is the height inside the frame that both layout functions read, so it changes before
    // they run. With an outer height of 540 and height_ 500 the frame is 40; growing by 100 gives
    // 600 inside and 640 outside.
    height_ += by;
    const int outer_h = height_ + frame;
    // Moves the window up when it would end below the work area: one at 500 that is now 640 high,
    // above a lower edge of 1040, goes to 400.
    const int top = std::max<int>(work.top, std::min<int>(outer.top, work.bottom - outer_h));
    ::SetWindowPos(hwnd_, nullptr, outer.left, top, outer.right - outer.left, outer_h,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // layout_body is called here as well, because layout_footer does so only when the footer's own
    // height changed. Both may lead back into grow; that ends, since each round adds height until
    // nothing is lacking or the work area is full.
    layout_footer();
    layout_body();
    return true;
}

void WizardWindow::layout_footer() {
    FooterInput in;
    in.window_width = width_;
    in.window_height = height_;
    in.margin_left = FOOT_LEFT;
    in.margin_right = FOOT_RIGHT;
    in.margin_top = FOOT_TOP;
    in.margin_bottom = FOOT_BOTTOM;
    const auto size_of = [this](HWND button) {
        SIZE sz = button_size(button);
        return LayoutSize{sz.cx, sz.cy};
    };
    in.back = size_of(btn_back_);
    in.next = size_of(btn_next_);
    in.cancel = size_of(btn_cancel_);
    in.message_wrap = labels_[error_label_].wrap;
    in.line_height = line_height(font_base_.get());
    in.message_height = [this](int width) { return label_height(error_label_, width); };
    in.rtl = rtl();
    const FooterLayout f = footer_layout(in);
    place(btn_cancel_, f.cancel.x, f.cancel.y, f.cancel.w, f.cancel.h, TRUE);
    place(btn_next_, f.next.x, f.next.y, f.next.w, f.next.h, TRUE);
    place(btn_back_, f.back.x, f.back.y, f.back.w, f.back.h, TRUE);
    place(error_label_, f.message.x, f.message.y, f.message.w, f.message.h, TRUE);
    bool changed = f.height != footer_height_;
    // Stored before layout_body, which reads it and may come back here through grow; the second
    // pass then finds no change and does not start the layout again. With no bands there is no
    // page to lay out.
    footer_height_ = f.height;
    if (changed && !bands_.empty()) layout_body();
}

}  // namespace kes
