// Right-to-left handling of the wizard window: labels broken into lines by
// their shaped width and embedded (bidi.h), push-button captions embedded,
// and the measure of a text as the script engine lays it out.
#include "installer/wizard/window_win.h"

#include "installer/base/utf.h"
#include "installer/i18n/i18n.h"
#include "installer/wizard/layout.h"

namespace kes {

namespace {

// The width of a text as the script engine lays it out (Arabic letters
// joined), through usp10 loaded from the system folder; 0 when unavailable.
double shaped_width(HDC dc, const std::wstring& text) {
    using Analyse = HRESULT(WINAPI*)(HDC, const void*, int, int, int, DWORD, int, void*, void*, const int*, void*,
                                      const BYTE*, void**);
    using Size = const SIZE*(WINAPI*)(void*);
    using Free = HRESULT(WINAPI*)(void**);
    static HMODULE usp = ::LoadLibraryExW(L"usp10.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!usp || text.empty()) return 0;
    static auto analyse = reinterpret_cast<Analyse>(reinterpret_cast<void*>(::GetProcAddress(usp, "ScriptStringAnalyse")));
    static auto size = reinterpret_cast<Size>(reinterpret_cast<void*>(::GetProcAddress(usp, "ScriptString_pSize")));
    static auto release = reinterpret_cast<Free>(reinterpret_cast<void*>(::GetProcAddress(usp, "ScriptStringFree")));
    if (!analyse || !size || !release) return 0;
    void* ssa = nullptr;
    const int len = static_cast<int>(text.size());
    constexpr DWORD SSA_GLYPHS_FLAG = 0x00000080, SSA_RTL_FLAG = 0x00000800;
    if (FAILED(analyse(dc, text.c_str(), len, len * 3 / 2 + 16, -1, SSA_GLYPHS_FLAG | SSA_RTL_FLAG, 0, nullptr,
                       nullptr, nullptr, nullptr, nullptr, &ssa)) ||
        !ssa)
        return 0;
    const SIZE* s = size(ssa);
    double width = s ? static_cast<double>(s->cx) : 0;
    release(&ssa);
    return width;
}

}  // namespace

bool WizardWindow::rtl() const { return is_rtl(); }

void WizardWindow::fix_label(HWND label) {
    if (!rtl() || !label) return;
    auto it = labels_.find(label);
    if (it == labels_.end() || it->second.bound) return;
    std::string text = narrow(window_text(label));
    if (text.empty() || text.find(BIDI_RLE) != std::string::npos || !has_rtl_chars(text)) return;
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0));
    if (!font) font = font_of(it->second.style);
    double width = it->second.wrap > 0 ? 0.94 * it->second.wrap : 0.0;
    // With a width to fill, the width alone breaks the lines: Arabic letters
    // are narrow, and a character limit would end them at about 60 % of it.
    std::size_t max_chars = width > 0 ? std::size_t{100000} : BIDI_MAX_CHARS;
    ::SetWindowTextW(label, widen(bidi_text(text, width, measure_for(font), max_chars)).c_str());
    // The lines are broken already, by their shaped width; the control's own
    // wrapping measures Arabic unjoined and would break them again too early.
    if (width > 0)
        ::SetWindowLongPtrW(label, GWL_STYLE,
                            (::GetWindowLongPtrW(label, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_TYPEMASK)) |
                                SS_LEFTNOWORDWRAP);
}

void WizardWindow::fix_button(HWND button) {
    std::string caption = narrow(window_text(button));
    std::string shown = rtl_caption(caption);
    if (shown != caption) ::SetWindowTextW(button, widen(shown).c_str());
}

void WizardWindow::fix_rtl() {
    if (!rtl()) return;
    for (HWND h : body_) {
        if (labels_.count(h)) {
            fix_label(h);
            continue;
        }
        if (is_push_button(h)) fix_button(h);
    }
}

TextMeasure WizardWindow::measure_for(HFONT font) {
    auto it = measures_.find(font);
    if (it != measures_.end()) return it->second;
    HWND hwnd = hwnd_;
    TextMeasure m = [hwnd, font](std::string_view text) -> double {
        win::window_dc dc(hwnd);
        win::select_scope sel(dc.get(), font);
        // Measured as drawn, shaped: Arabic letters joined are narrower than
        // the separate forms a plain extent adds up. Marks at the end add
        // nothing, and Wine's shaping fails on a run that begins with one.
        if (double shaped = shaped_width(dc.get(), widen(without_trailing_marks(text))); shaped > 0) return shaped;
        std::wstring w = widen(text);
        RECT r{0, 0, 0, 0};
        ::DrawTextW(dc.get(), w.c_str(), static_cast<int>(w.size()), &r,
                    DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_RTLREADING);
        return static_cast<double>(r.right - r.left);
    };
    measures_.emplace(font, m);
    return m;
}

}  // namespace kes
