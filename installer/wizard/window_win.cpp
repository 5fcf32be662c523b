#include "installer/wizard/window_win.h"

#include <commctrl.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"
#include "installer/wizard/ask_win.h"

namespace kes {

namespace {

constexpr COLORREF BG = RGB(0xFB, 0xFA, 0xF7);
constexpr COLORREF INK = RGB(0x1C, 0x1B, 0x19);
constexpr COLORREF MUTED = RGB(0x6B, 0x67, 0x5F);
constexpr COLORREF ACCENT = RGB(0x1F, 0x5F, 0xBF);
constexpr COLORREF ERROR_RED = RGB(0xB3, 0x26, 0x1E);
constexpr COLORREF WHITE = RGB(0xFF, 0xFF, 0xFF);

constexpr int BAND_HEIGHT = 6;
constexpr int BODY_LEFT = 28, BODY_TOP = 22, BODY_RIGHT = 28, BODY_BOTTOM = 8;
constexpr int FOOT_LEFT = 28, FOOT_TOP = 8, FOOT_RIGHT = 28, FOOT_BOTTOM = 18;
constexpr UINT_PTR TIMER_PUMP = 1;
constexpr UINT_PTR TIMER_SHOT = 2;
constexpr int PUMP_MS = 80;
const wchar_t* const WINDOW_CLASS = L"KestruneSetupWizard";
const wchar_t* const PAGE_PROP = L"KesWizardPage";
constexpr UINT MSG_APPLY_LANGUAGE = WM_APP + 1;
constexpr UINT MSG_TEST_QUESTION = WM_APP + 2;

bool is_push_button(HWND h) {
    wchar_t cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    if (_wcsicmp(cls, L"Button") != 0) return false;
    LONG_PTR style = ::GetWindowLongPtrW(h, GWL_STYLE);
    DWORD kind = static_cast<DWORD>(style) & BS_TYPEMASK;
    return (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) && !(style & BS_PUSHLIKE);
}

// The read-only document view takes the focus and scrolls with the arrow and
// page keys, but leaves Tab, Enter and Escape to the window, and does not
// select its whole text when tabbed into.
LRESULT CALLBACK doc_view_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_GETDLGCODE) {
        LRESULT code = ::DefSubclassProc(h, msg, wp, lp);
        return code & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL | DLGC_WANTMESSAGE);
    }
    if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(h, &doc_view_proc, 1);
    return ::DefSubclassProc(h, msg, wp, lp);
}

// The process is told about the display's resolution before the first
// window: shell scaling first, the older user call as the fall-back.
void make_dpi_aware() {
    using SetAwareness = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
    win::unique_hmodule shcore(::LoadLibraryW(L"shcore.dll"));
    if (shcore) {
        auto fn = reinterpret_cast<SetAwareness>(
            reinterpret_cast<void*>(::GetProcAddress(shcore.get(), "SetProcessDpiAwareness")));
        if (fn && SUCCEEDED(fn(PROCESS_SYSTEM_DPI_AWARE))) return;
    }
    using SetAware = BOOL(WINAPI*)();
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    auto fn = reinterpret_cast<SetAware>(reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDPIAware")));
    if (fn) fn();  // when this fails too the window is simply unscaled
}

double display_scale() {
    HDC screen = ::GetDC(nullptr);
    if (!screen) return 1.0;
    int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    if (dpi <= 0) return 1.0;
    return std::clamp(dpi / 96.0, 1.0, 3.0);
}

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

HFONT create_font(const wchar_t* face, int points, int weight, bool underline, double dpi) {
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
    lf.lfWeight = weight;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return ::CreateFontIndirectW(&lf);
}

}  // namespace

SUBCLASSPROC doc_view_subclass() { return &doc_view_proc; }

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

std::wstring window_text(HWND h) {
    int n = ::GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    n = ::GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

namespace {

}  // namespace

std::wstring crlf_text(std::string_view text) {
    std::wstring w = widen(text), out;
    out.reserve(w.size() + w.size() / 16);
    for (wchar_t c : w) {
        if (c == L'\r') continue;
        if (c == L'\n') out += L'\r';
        out += c;
    }
    return out;
}

namespace {

void log_unexpected(const char* where) {
    try {
        throw;
    } catch (const std::exception& e) {
        log(std::string("beklenmeyen hata:\n") + where + ": " + typeid(e).name() + ": " + e.what());
    } catch (...) {
        log(std::string("beklenmeyen hata:\n") + where + ": bilinmeyen istisna");
    }
}

}  // namespace

// ---------------------------------------------------------------- set-up

WizardWindow::WizardWindow(Options& opts, const std::optional<Payload>& payload,
                           const std::optional<std::string>& uninstall_dir, const WizardServices& services)
    : svc_(services), model_(opts, services, payload, uninstall_dir) {
    // Bound values outlive every page, so choices survive Back, Next and a
    // change of language.
    for (const Language& l : LANGUAGES)
        if (l.code == model_.lang) lang_var_ = std::string(l.display_name);
    maps_var_ = model_.map_services;
    doc_var_ = model_.doc;
    dir_var_ = model_.install_dir_text;
    desktop_var_ = model_.desktop;
    launch_var_ = model_.launch;
}

WizardWindow::~WizardWindow() { join_worker(); }

void WizardWindow::create_fonts() {
    double dpi = 96.0 * scale_;
    const wchar_t* base = L"Segoe UI";
    // Without the separate semibold face, the base face at semibold weight.
    const bool has_semibold = font_installed(L"Segoe UI Semibold");
    const wchar_t* semi = has_semibold ? L"Segoe UI Semibold" : base;
    font_base_.reset(create_font(base, 10, FW_NORMAL, false, dpi));
    font_b_.reset(create_font(semi, 10, FW_SEMIBOLD, false, dpi));
    font_h_.reset(create_font(semi, 15, FW_SEMIBOLD, false, dpi));
    font_link_.reset(create_font(base, 9, FW_NORMAL, true, dpi));
    font_consent_.reset(create_font(base, 9, FW_NORMAL, false, dpi));
    font_note_.reset(create_font(base, 8, FW_NORMAL, false, dpi));
    font_doc_.reset(create_font(base, 9, FW_NORMAL, false, dpi));
    brush_bg_.reset(::CreateSolidBrush(BG));
    brush_white_.reset(::CreateSolidBrush(WHITE));
    brush_accent_.reset(::CreateSolidBrush(ACCENT));
}

void WizardWindow::create_window() {
    HINSTANCE inst = ::GetModuleHandleW(nullptr);

    // The product icon from the data files; the executable's own icon else.
    std::string ico = join_path(svc_.resource_dir(), ICON_FILE);
    icon_big_.reset(static_cast<HICON>(::LoadImageW(nullptr, widen(ico).c_str(), IMAGE_ICON,
                                                    ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON),
                                                    LR_LOADFROMFILE)));
    icon_small_.reset(static_cast<HICON>(::LoadImageW(nullptr, widen(ico).c_str(), IMAGE_ICON,
                                                      ::GetSystemMetrics(SM_CXSMICON),
                                                      ::GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE)));
    HICON big = icon_big_ ? icon_big_.get() : ::LoadIconW(inst, MAKEINTRESOURCEW(1));
    HICON small = icon_small_ ? icon_small_.get() : big;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WizardWindow::window_proc;
    wc.hInstance = inst;
    wc.hIcon = big;
    wc.hIconSm = small;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = brush_bg_.get();
    wc.lpszClassName = WINDOW_CLASS;
    ::RegisterClassExW(&wc);

    // Fixed size: no sizing border, no maximise box.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const DWORD ex = WS_EX_CONTROLPARENT;
    RECT r{0, 0, width_, height_};
    ::AdjustWindowRectEx(&r, style, FALSE, ex);
    int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
    int x = std::max(0, (sw - width_) / 2), y = std::max(0, (sh - height_) / 3);
    hwnd_ = ::CreateWindowExW(ex, WINDOW_CLASS, title().c_str(), style, x, y, r.right - r.left, r.bottom - r.top,
                              nullptr, nullptr, inst, this);
    if (!hwnd_) throw std::runtime_error("CreateWindowExW failed");
    if (big) ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));

    // The footer widgets live as long as the window.
    btn_back_ = make_button(_("Geri"), ID_BACK);
    btn_next_ = make_button(_("İleri"), ID_NEXT);
    btn_cancel_ = make_button(_("İptal"), ID_CANCEL);
    ::SetWindowLongPtrW(btn_next_, GWL_STYLE, ::GetWindowLongPtrW(btn_next_, GWL_STYLE) | BS_DEFPUSHBUTTON);
    error_label_ = make_label("", TextStyle::error, static_cast<int>(300 * scale_), ID_ERROR, false, false, false);
    // Focus rectangles and the default button are shown from the start, not
    // only after the first key press.
    ::SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    // make_* record body widgets; the footer is not part of the body.
    body_.clear();
}

int WizardWindow::run() {
    make_dpi_aware();
    scale_ = display_scale();
    width_ = static_cast<int>(620 * scale_);
    height_ = static_cast<int>(500 * scale_);
    wrap_ = width_ - static_cast<int>(60 * scale_);

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    create_fonts();
    create_window();
    apply_test_page();
    render();
    ::ShowWindow(hwnd_, SW_SHOW);
    ::SetForegroundWindow(hwnd_);
    ::SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::UpdateWindow(hwnd_);
    if (!shot_path_.empty()) ::SetTimer(hwnd_, TIMER_SHOT, 900, nullptr);
    if (!test_question_.empty()) ::PostMessageW(hwnd_, MSG_TEST_QUESTION, 0, 0);

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (hwnd_ && on_key(msg)) continue;
        // Tab, Enter (the default button) and Escape (Cancel).
        if (hwnd_ && ::IsDialogMessageW(hwnd_, &msg)) {
            if (hwnd_) on_focus_change(last_focus_, ::GetFocus());
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
        if (hwnd_) on_focus_change(last_focus_, ::GetFocus());
    }
    join_worker();
    return outcome_.code;
}

std::wstring WizardWindow::title() const {
    return widen(tr(model_.uninstall_mode() ? "{name} Kaldırma" : "{name} Kurulumu"));
}

int WizardWindow::ask_user(const std::string& text, LPCWSTR icon,
                           const std::vector<std::pair<int, std::string>>& buttons, int default_id, int cancel_id) {
    AskSpec spec;
    spec.title = narrow(title());
    spec.text = text;
    spec.icon = icon;
    for (const auto& [id, caption] : buttons) spec.buttons.push_back(AskButton{id, caption});
    spec.default_id = default_id;
    spec.cancel_id = cancel_id;
    spec.rtl = rtl();
    spec.font = font_base_.get();
    spec.text_width = 400;
    int answer = ask(hwnd_, spec);
    // The window under the box is painted again before anything slow runs.
    if (hwnd_) ::UpdateWindow(hwnd_);
    return answer;
}

std::string WizardWindow::version_text() const { return model_.payload ? model_.payload->version : std::string(); }

// ---------------------------------------------------------------- window procedure

LRESULT CALLBACK WizardWindow::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WizardWindow* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<WizardWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<WizardWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    // No exception may cross into the system's message dispatch.
    try {
        return self->handle(msg, wp, lp);
    } catch (...) {
        log_unexpected("pencere");
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT WizardWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        on_command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
        return 0;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        if (hdr && hdr->hwndFrom == doc_view_ && hdr->code == EN_LINK) on_doc_link(*reinterpret_cast<const ENLINK*>(lp));
        return 0;
    }
    case DM_GETDEFID:
        return MAKELRESULT(ID_NEXT, DC_HASDEFID);
    case MSG_APPLY_LANGUAGE:
        apply_language_choice();
        return 0;
    case MSG_TEST_QUESTION:
        ask_test_question();
        return 0;
    case WM_CLOSE:
        // The close box is Cancel; while a question is open it answers that.
        if (HWND panel = open_question_panel(hwnd_)) ::SendMessageW(panel, WM_COMMAND, IDCANCEL, 0);
        else on_cancel();
        return 0;
    case WM_DESTROY:
        ::KillTimer(hwnd_, TIMER_PUMP);
        ::PostQuitMessage(0);
        hwnd_ = nullptr;
        return 0;
    case WM_TIMER:
        if (wp == TIMER_PUMP) pump();
        if (wp == TIMER_SHOT) {
            ::KillTimer(hwnd_, TIMER_SHOT);
            take_screenshot(shot_path_);
            // A question still open is answered with its safe choice first.
            if (HWND panel = open_question_panel(hwnd_)) ::SendMessageW(panel, WM_COMMAND, IDCANCEL, 0);
            close_window();
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd_, &ps);
        RECT band{0, 0, width_, BAND_HEIGHT};
        ::FillRect(dc, &band, brush_accent_.get());
        // The focus ring of a check box whose text is a label of its own, and of a link.
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(hwnd_, focus)) {
            RECT ring = focus_ring_rect(focus);
            if (ring.right > ring.left) {
                ::SetTextColor(dc, INK);
                ::SetBkColor(dc, BG);
                ::DrawFocusRect(dc, &ring);
            }
        }
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        HWND ctl = reinterpret_cast<HWND>(lp);
        if (ctl == doc_view_) {  // the read-only document view: white, ink
            ::SetTextColor(dc, INK);
            ::SetBkColor(dc, WHITE);
            return reinterpret_cast<LRESULT>(brush_white_.get());
        }
        COLORREF color = INK;
        auto it = labels_.find(ctl);
        if (it != labels_.end()) {
            switch (it->second.style) {
            case TextStyle::muted:
            case TextStyle::note: color = MUTED; break;
            case TextStyle::error: color = ERROR_RED; break;
            case TextStyle::link: color = ACCENT; break;
            default: color = INK;
            }
        }
        ::SetTextColor(dc, color);
        ::SetBkColor(dc, BG);
        return reinterpret_cast<LRESULT>(brush_bg_.get());
    }
    case WM_CTLCOLORBTN: {
        ::SetBkColor(reinterpret_cast<HDC>(wp), BG);
        return reinterpret_cast<LRESULT>(brush_bg_.get());
    }
    case WM_SETCURSOR:
        if (hand_cursor_.count(reinterpret_cast<HWND>(wp))) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

void WizardWindow::on_command(int id, int code, HWND ctl) {
    switch (id) {
    case ID_NEXT:
        if (code == BN_CLICKED) on_next();
        return;
    case ID_BACK:
        if (code == BN_CLICKED && ::IsWindowEnabled(btn_back_)) on_back();
        return;
    case ID_CANCEL:
        if (code == BN_CLICKED) on_cancel();
        return;
    case ID_LANG:
        // Browsing the open list changes nothing; the choice counts when the
        // list closes or a selection is made with the list closed.
        if ((code == CBN_SELCHANGE && !::SendMessageW(ctl, CB_GETDROPPEDSTATE, 0, 0)) || code == CBN_CLOSEUP)
            ::PostMessageW(hwnd_, MSG_APPLY_LANGUAGE, 0, 0);
        return;
    case ID_TAB_EULA:
    case ID_TAB_AUP:
    case ID_TAB_PRIVACY:
        if (code == BN_CLICKED) {
            doc_var_ = id == ID_TAB_EULA ? "eula" : id == ID_TAB_AUP ? "aup" : "privacy";
            show_doc();
        }
        return;
    case ID_OPEN_LINK:
    case ID_NOTE_BUTTON:
        if (code == BN_CLICKED || code == STN_CLICKED) open_browser();
        return;
    case ID_TERMS_BOX:
    case ID_OUTREACH_BOX:
        if (code == BN_CLICKED) {
            bool on = ::SendMessageW(ctl, BM_GETCHECK, 0, 0) == BST_CHECKED;
            (id == ID_TERMS_BOX ? terms_var_ : outreach_var_) = on;
            on_toggle();
        }
        return;
    case ID_TERMS_LABEL:
    case ID_OUTREACH_LABEL:
        if (code == STN_CLICKED) {  // the statement's text flips its box
            bool& var = id == ID_TERMS_LABEL ? terms_var_ : outreach_var_;
            var = !var;
            ::CheckDlgButton(hwnd_, id == ID_TERMS_LABEL ? ID_TERMS_BOX : ID_OUTREACH_BOX,
                             var ? BST_CHECKED : BST_UNCHECKED);
            on_toggle();
        }
        return;
    case ID_PRIVACY_LINE:
        if (code == STN_CLICKED) {
            doc_var_ = "privacy";
            show_doc();
        }
        return;
    case ID_MAPS_BOX:
        if (code == BN_CLICKED) {
            maps_var_ = ::SendMessageW(ctl, BM_GETCHECK, 0, 0) == BST_CHECKED;
            model_.map_services = maps_var_;
        }
        return;
    case ID_MAPS_LABEL:
        if (code == STN_CLICKED) {
            maps_var_ = !maps_var_;
            ::CheckDlgButton(hwnd_, ID_MAPS_BOX, maps_var_ ? BST_CHECKED : BST_UNCHECKED);
            model_.map_services = maps_var_;
        }
        return;
    case ID_DIR:
        if (code == EN_CHANGE) dir_var_ = narrow(window_text(ctl));
        return;
    case ID_BROWSE:
        if (code == BN_CLICKED) browse();
        return;
    case ID_DESKTOP:
    case ID_WIPE:
    case ID_LAUNCH:
        if (code == BN_CLICKED) {
            bool on = ::SendMessageW(ctl, BM_GETCHECK, 0, 0) == BST_CHECKED;
            (id == ID_DESKTOP ? desktop_var_ : id == ID_WIPE ? wipe_var_ : launch_var_) = on;
        }
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- widgets

bool WizardWindow::rtl() const { return is_rtl(); }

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

HWND WizardWindow::make_check(const std::string& text, bool checked, int id) {
    DWORD style = WS_TABSTOP | BS_AUTOCHECKBOX | (text.empty() ? 0 : BS_MULTILINE);
    DWORD ex = 0;
    if (rtl() && !text.empty()) {
        // Mirrored as a whole: the box at the right and the text right beside
        // it, wherever the measured width of the text leaves spare room.
        ex |= WS_EX_LAYOUTRTL;
    }
    HWND h = make(L"BUTTON", text, style, id, ex);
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
    return std::min<int>(r.right - r.left + 2, max_width);
}

SIZE WizardWindow::button_size(HWND button) const {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0));
    SIZE t = text_size(font, narrow(window_text(button)));
    int h = line_height(font) + static_cast<int>(std::lround(10 * scale_));
    int w = std::max<int>(t.cx + static_cast<int>(std::lround(28 * scale_)), static_cast<int>(88 * scale_));
    return SIZE{w, h};
}

SIZE WizardWindow::check_size(HWND box, int max_width) const {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0));
    int glyph = ::GetSystemMetrics(SM_CXMENUCHECK);
    std::string text = narrow(window_text(box));
    int lh = line_height(font);
    if (text.empty()) return SIZE{glyph + 2, std::max(glyph + 2, lh)};
    SIZE t = text_size(font, text);
    int chrome = glyph + 8 + 6;
    if (max_width <= 0 || t.cx + chrome <= max_width) return SIZE{t.cx + chrome, std::max(glyph + 2, lh + 4)};
    // Too long for one line: the caption wraps (the box is multi-line).
    win::window_dc dc(hwnd_);
    win::select_scope sel(dc.get(), font);
    std::wstring wtext = widen(text);
    RECT r{0, 0, std::max(max_width - chrome, 1), 0};
    ::DrawTextW(dc.get(), wtext.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return SIZE{max_width, std::max<int>(glyph + 2, r.bottom - r.top + 4)};
}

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
        ::MoveWindow(label, rtl() ? x + w - lw : x, y, lw, h, FALSE);
    };
    bands_.push_back(std::move(b));
}

void WizardWindow::band_check(HWND box, int above, int below, Band::Where where) {
    Band b;
    b.where = where;
    b.above = above;
    b.below = below;
    b.height = [this, box](int w) { return check_size(box, w).cy; };
    b.place = [this, box](int x, int y, int w, int h) {
        int cw = std::min<int>(check_size(box, w).cx, w);
        ::MoveWindow(box, rtl() ? x + w - cw : x, y, cw, h, FALSE);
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

// ---------------------------------------------------------------- layout

void WizardWindow::layout_body() {
    const int x = BODY_LEFT, w = width_ - BODY_LEFT - BODY_RIGHT;
    int top = BAND_HEIGHT + BODY_TOP;
    int bottom = height_ - footer_height_ - BODY_BOTTOM;
    const Band* fill = nullptr;
    for (const Band& b : bands_) {
        if (b.where == Band::Where::fill) {
            fill = &b;
            continue;
        }
        int h = b.height(w);
        if (b.where == Band::Where::top) {
            top += b.above;
            b.place(x, top, w, h);
            top += h + b.below;
        } else {
            bottom -= b.below;
            bottom -= h;
            b.place(x, bottom, w, h);
            bottom -= b.above;
        }
    }
    if (fill) {
        int y = top + fill->above;
        int h = std::max(0, bottom - fill->below - y);
        fill->place(x, y, w, h);
    }
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void WizardWindow::layout_footer() {
    const int inner_left = FOOT_LEFT, inner_right = width_ - FOOT_RIGHT;
    SIZE cancel = button_size(btn_cancel_), next = button_size(btn_next_), back = button_size(btn_back_);
    int bh = std::max({cancel.cy, next.cy, back.cy});
    int buttons_w = cancel.cx + 8 + next.cx + 8 + back.cx;
    int rest = std::max(0, inner_right - inner_left - buttons_w - 8);
    int err_w = std::min(labels_[error_label_].wrap, rest);
    int err_h = label_height(error_label_, err_w);
    // Room for two lines of message whatever it says, so the buttons stay put.
    int content = std::max(bh, 2 * line_height(font_base_.get()) + 4);
    err_h = std::min(err_h, content);
    int new_height = FOOT_TOP + content + FOOT_BOTTOM;
    int top = height_ - FOOT_BOTTOM - content;
    int by = top + (content - bh) / 2;
    if (!rtl()) {  // from the right edge: Cancel, Next, Back; the message on the left
        int xr = inner_right;
        ::MoveWindow(btn_cancel_, xr - cancel.cx, by, cancel.cx, bh, TRUE);
        xr -= cancel.cx + 8;
        ::MoveWindow(btn_next_, xr - next.cx, by, next.cx, bh, TRUE);
        xr -= next.cx + 8;
        ::MoveWindow(btn_back_, xr - back.cx, by, back.cx, bh, TRUE);
        ::MoveWindow(error_label_, inner_left, top + (content - err_h) / 2, err_w, err_h, TRUE);
    } else {  // the mirror image
        int xl = inner_left;
        ::MoveWindow(btn_cancel_, xl, by, cancel.cx, bh, TRUE);
        xl += cancel.cx + 8;
        ::MoveWindow(btn_next_, xl, by, next.cx, bh, TRUE);
        xl += next.cx + 8;
        ::MoveWindow(btn_back_, xl, by, back.cx, bh, TRUE);
        ::MoveWindow(error_label_, inner_right - err_w, top + (content - err_h) / 2, err_w, err_h, TRUE);
    }
    bool changed = new_height != footer_height_;
    footer_height_ = new_height;
    if (changed && !bands_.empty()) layout_body();
}

// ---------------------------------------------------------------- navigation

void WizardWindow::render() {
    HWND focus = ::GetFocus();
    int previous_id = focus && ::IsChild(hwnd_, focus) ? ::GetDlgCtrlID(focus) : 0;
    ::SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);

    for (HWND h : body_) {
        labels_.erase(h);
        hand_cursor_.erase(h);
        ::DestroyWindow(h);
    }
    body_.clear();
    bands_.clear();
    doc_view_ = note_label_ = note_btn_ = progress_bar_ = status_label_ = dir_error_ = nullptr;
    ring_of_.clear();
    note_fallback_ = false;
    next_text_id_ = ID_TEXT;

    ::SetWindowTextW(hwnd_, title().c_str());
    ::SetWindowTextW(error_label_, L"");
    // The footer follows the reading direction of the current language.
    DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(error_label_, GWL_EXSTYLE));
    ex = rtl() ? (ex | WS_EX_RTLREADING) : (ex & ~static_cast<DWORD>(WS_EX_RTLREADING));
    ::SetWindowLongPtrW(error_label_, GWL_EXSTYLE, static_cast<LONG_PTR>(ex));

    const std::string& page = model_.page();
    if (page == "welcome") page_welcome();
    else if (page == "eula") page_eula();
    else if (page == "folder") page_folder();
    else if (page == "confirm") page_confirm();
    else if (page == "progress") page_progress();
    else if (page == "finish") page_finish();

    fix_rtl();
    fix_label(error_label_);
    refresh_buttons();
    footer_height_ = 0;
    layout_footer();
    layout_body();

    order_tabs();
    ::SetPropW(hwnd_, PAGE_PROP, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(model_.index + 1)));

    ::SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    // The same page drawn again (a new language) keeps the focus where it was.
    focus_after_render(model_.index == rendered_index_ ? previous_id : 0);
    rendered_index_ = model_.index;
}

void WizardWindow::order_tabs() {
    // Tab follows the reading order of the page, then Back, Next and Cancel.
    std::vector<HWND> controls;
    std::vector<ControlBox> boxes;
    for (HWND h : body_) {
        RECT r;
        ::GetWindowRect(h, &r);
        ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
        controls.push_back(h);
        boxes.push_back(ControlBox{std::min(r.left, r.right), r.top, std::max(r.left, r.right), r.bottom});
    }
    HWND after = HWND_TOP;
    for (std::size_t i : reading_order(boxes, rtl())) {
        ::SetWindowPos(controls[i], after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = controls[i];
    }
    for (HWND b : {btn_back_, btn_next_, btn_cancel_}) {
        ::SetWindowPos(b, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = b;
    }
}

void WizardWindow::focus_after_render(int previous_id) {
    HWND target = previous_id ? ::GetDlgItem(hwnd_, previous_id) : nullptr;
    if (!target) {
        const std::string role = model_.first_focus();
        int id = role == "lang"   ? ID_LANG
                 : role == "doc"  ? (note_shown_ && !note_fallback_ ? ID_NOTE_BUTTON : ID_DOC_VIEW)
                 : role == "dir"  ? ID_DIR
                 : role == "wipe" ? ID_WIPE
                 : role == "next" ? ID_NEXT
                                  : 0;
        target = id ? ::GetDlgItem(hwnd_, id) : nullptr;
    }
    if (target && (!::IsWindowEnabled(target) || !::IsWindowVisible(target))) target = nullptr;
    // Never a disabled or hidden button; the window itself when nothing fits.
    for (HWND b : {btn_next_, btn_back_})
        if (!target && ::IsWindowEnabled(b) && ::IsWindowVisible(b)) target = b;
    ::SetFocus(target ? target : hwnd_);
    on_focus_change(last_focus_, ::GetFocus());
}

void WizardWindow::on_focus_change(HWND old_focus, HWND new_focus) {
    if (old_focus == new_focus) return;
    last_focus_ = new_focus;
    // A focused push button is the one Enter presses, and shows it; elsewhere Next is the default.
    HWND def = (new_focus && ::IsChild(hwnd_, new_focus) && is_push_button(new_focus)) ? new_focus : btn_next_;
    for (HWND b : body_)
        if (is_push_button(b) && b != def) ::SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    for (HWND b : {btn_back_, btn_next_, btn_cancel_})
        if (b != def) ::SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    if (def != btn_next_ || ::IsWindowVisible(btn_next_)) ::SendMessageW(def, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    for (HWND h : {old_focus, new_focus}) {
        if (!h || !::IsWindow(h)) continue;
        RECT ring = focus_ring_rect(h);
        if (ring.right > ring.left) {
            ::InflateRect(&ring, 2, 2);
            ::InvalidateRect(hwnd_, &ring, TRUE);
        }
    }
}

RECT WizardWindow::focus_ring_rect(HWND focus) const {
    RECT r{0, 0, 0, 0};
    auto it = ring_of_.find(focus);
    if (it == ring_of_.end() || !::IsWindowVisible(it->second)) return r;
    ::GetWindowRect(it->second, &r);
    ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
    if (r.left > r.right) std::swap(r.left, r.right);
    ::InflateRect(&r, 2, 1);
    return r;
}

bool WizardWindow::on_key(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || (msg.wParam != VK_RETURN && msg.wParam != VK_SPACE)) return false;
    HWND focus = ::GetFocus();
    if (!focus || !::IsChild(hwnd_, focus)) return false;  // a question box handles its own keys
    if (msg.wParam == VK_SPACE) {
        // A link takes Space like a button.
        if (hand_cursor_.count(focus) && ring_of_.count(focus)) {
            on_command(::GetDlgCtrlID(focus), STN_CLICKED, focus);
            return true;
        }
        return false;
    }
    wchar_t cls[32] = {};
    ::GetClassNameW(focus, cls, 32);
    if (_wcsicmp(cls, WC_COMBOBOXW) == 0 && ::SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0)) return false;
    if (hand_cursor_.count(focus) && ring_of_.count(focus)) {
        on_command(::GetDlgCtrlID(focus), STN_CLICKED, focus);
        return true;
    }
    // Enter presses the button shown as default: the focused push button, else Next.
    HWND target = is_push_button(focus) ? focus : btn_next_;
    if (::IsWindowVisible(target) && ::IsWindowEnabled(target))
        on_command(::GetDlgCtrlID(target), BN_CLICKED, target);
    return true;
}

void WizardWindow::refresh_buttons() {
    ::SetWindowTextW(btn_next_, widen(model_.next_label()).c_str());
    ::SetWindowTextW(btn_back_, widen(_("Geri")).c_str());
    ::SetWindowTextW(btn_cancel_, widen(_("İptal")).c_str());
    const std::string& page = model_.page();
    bool next = true, cancel = true;
    if (page == "eula") next = model_.can_next().first;
    if (page == "progress") next = cancel = false;
    if (page == "finish") cancel = false;
    ::EnableWindow(btn_next_, next);
    ::EnableWindow(btn_back_, model_.can_back());
    ::EnableWindow(btn_cancel_, cancel);
    const WizardModel::Footer shown = model_.footer();
    ::ShowWindow(btn_back_, shown.back ? SW_SHOW : SW_HIDE);
    ::ShowWindow(btn_next_, shown.next ? SW_SHOW : SW_HIDE);
    ::ShowWindow(btn_cancel_, shown.cancel ? SW_SHOW : SW_HIDE);
    if (footer_height_) layout_footer();  // captions change the button widths
}

void WizardWindow::set_error(const std::string& text) {
    if (dir_error_) {  // the folder page says what is wrong next to the field
        ::SetWindowTextW(dir_error_, widen(text).c_str());
        fix_label(dir_error_);
        ::InvalidateRect(dir_error_, nullptr, TRUE);
        return;
    }
    ::SetWindowTextW(error_label_, widen(text).c_str());
    fix_label(error_label_);
    if (footer_height_) layout_footer();
    ::InvalidateRect(error_label_, nullptr, TRUE);
}

void WizardWindow::on_next() {
    // Enter reaches here even while Next is disabled; a second click queued
    // behind the first never starts anything twice.
    if (!::IsWindowEnabled(btn_next_) || (work_started_ && model_.page() != "finish")) return;
    const std::string page = model_.page();
    if (page == "finish") {
        if (model_.succeeded && !model_.uninstall_mode() && launch_var_) svc_.launch_app(model_.install_dir());
        close_window();
        return;
    }
    model_.install_dir_text = dir_var_;
    model_.desktop = desktop_var_;
    model_.terms_accepted = terms_var_;
    model_.outreach_accepted = outreach_var_;
    model_.map_services = maps_var_;
    auto [ok, reason] = model_.can_next();
    if (!ok) {
        set_error(reason);
        return;
    }
    if (page == "confirm") {
        model_.delete_user_data = wipe_var_;
        if (wipe_var_) {
            int answer = ask_user(
                _("Bütün firmalarınız, teklifleriniz ve ayarlarınız KALICI olarak silinecek. Emin misiniz?"),
                IDI_WARNING, {{IDYES, _("Evet")}, {IDNO, _("Hayır")}}, IDNO, IDNO);
            if (answer != IDYES) {
                model_.delete_user_data = false;
                wipe_var_ = false;
                ::CheckDlgButton(hwnd_, ID_WIPE, BST_UNCHECKED);
                return;
            }
        }
        start_work();
        return;
    }
    if (page == "folder") {
        if (auto previous = model_.previous_install()) {
            int answer = ask_user(tr("{name} şu anda başka bir klasörde kurulu:\n{path}\n\nKurulumdan sonra o "
                                     "klasördeki eski program dosyaları kaldırılsın mı? (Verileriniz etkilenmez.)",
                                     {{"path", *previous}}),
                                  IDI_QUESTION, {{IDYES, _("Evet")}, {IDNO, _("Hayır")}, {IDCANCEL, _("İptal")}},
                                  IDYES, IDCANCEL);
            if (answer == IDYES) model_.opts.keep_previous = false;
            else if (answer == IDNO) model_.opts.keep_previous = true;
            else return;  // Cancel or the close box: stay, start nothing
        }
        start_work();
        return;
    }
    model_.next();
    render();
}

void WizardWindow::on_back() {
    if (work_started_) return;
    model_.install_dir_text = dir_var_;
    model_.back();
    render();
}

void WizardWindow::on_cancel() {
    const std::string& page = model_.page();
    if (page == "progress") return;  // neither cancelled nor closed while the work runs
    if (page == "finish") {
        close_window();  // outcome as the work left it; no launch
        return;
    }
    if (model_.uninstall_mode()) {
        outcome_.code = EXIT_BAD_ARGS;
        close_window();
        return;
    }
    if (ask_user(_("Kurulumdan çıkılsın mı?"), IDI_QUESTION, {{IDYES, _("Evet")}, {IDNO, _("Hayır")}}, IDYES, IDNO) ==
        IDYES) {
        outcome_.code = EXIT_BAD_ARGS;
        close_window();
    }
}

void WizardWindow::close_window() {
    if (closing_ || !hwnd_) return;
    closing_ = true;
    // Gone from the screen at once: an empty window region leaves nothing to
    // draw, and the run ends. The window is not hidden or destroyed control
    // by control here: hiding can wait for the window manager (two seconds
    // under Wine without one), and the system takes the window down with the
    // process anyway.
    ::SetWindowRgn(hwnd_, ::CreateRectRgn(0, 0, 0, 0), TRUE);  // the system owns the region now
    ::KillTimer(hwnd_, TIMER_PUMP);
    ::PostQuitMessage(0);
}

// ---------------------------------------------------------------- right to left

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
    if (caption.empty() || caption.find(BIDI_RLE) != std::string::npos || !has_rtl_chars(caption)) return;
    ::SetWindowTextW(button, widen(std::string(BIDI_RLE) + caption + std::string(BIDI_PDF)).c_str());
}

void WizardWindow::fix_rtl() {
    if (!rtl()) return;
    for (HWND h : body_) {
        if (labels_.count(h)) {
            fix_label(h);
            continue;
        }
        wchar_t cls[32] = {};
        ::GetClassNameW(h, cls, 32);
        LONG_PTR style = ::GetWindowLongPtrW(h, GWL_STYLE);
        DWORD kind = static_cast<DWORD>(style) & BS_TYPEMASK;
        if (_wcsicmp(cls, L"Button") == 0 && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) &&
            !(style & BS_PUSHLIKE))
            fix_button(h);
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
        // the separate forms a plain extent adds up.
        std::wstring w = widen(text);
        if (double shaped = shaped_width(dc.get(), w); shaped > 0) return shaped;
        RECT r{0, 0, 0, 0};
        ::DrawTextW(dc.get(), w.c_str(), static_cast<int>(w.size()), &r,
                    DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_RTLREADING);
        return static_cast<double>(r.right - r.left);
    };
    measures_.emplace(font, m);
    return m;
}

// ---------------------------------------------------------------- background work

void WizardWindow::start_work() {
    if (work_started_) return;
    std::string target = model_.install_dir();
    while (app_running_now(target)) {
        int answer = ask_user(
            tr("{name} şu anda çalışıyor. Devam etmek için programı kapatın, sonra “Yeniden dene”ye basın."),
            IDI_WARNING, {{IDRETRY, _("Yeniden dene")}, {IDCANCEL, _("İptal")}}, IDRETRY, IDCANCEL);
        if (answer != IDRETRY) return;  // nothing started, every choice intact
    }
    model_.next();
    if (model_.page() != "progress") {
        // The folder stopped being usable while a question was open: say why
        // and stay, so that the user can choose another one.
        set_error(model_.can_next().second);
        return;
    }
    work_started_ = true;
    render();
    const std::string version = version_text();
    worker_ = std::thread([this, version] {
        using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
        if (HMODULE k32 = ::GetModuleHandleW(L"kernel32.dll")) {
            auto fn = reinterpret_cast<SetDescription>(
                reinterpret_cast<void*>(::GetProcAddress(k32, "SetThreadDescription")));
            if (fn) fn(::GetCurrentThread(), L"setup-worker");
        }
        // Shortcuts and the Task Scheduler are COM objects of this thread.
        win::com_scope com;
        run_work(model_, svc_, events_, version);
    });
    ::SetTimer(hwnd_, TIMER_PUMP, PUMP_MS, nullptr);
}

bool WizardWindow::app_running_now(const std::string& target) {
    // The look at the running processes can take seconds under load: it runs
    // on a thread of its own while the window keeps painting (its input is
    // held off meanwhile, so nothing starts twice).
    std::atomic<bool> done{false};
    bool running = false;
    std::thread probe([&] {
        try {
            running = svc_.app_running(target);
        } catch (...) {
            running = false;
        }
        done = true;
    });
    ::EnableWindow(hwnd_, FALSE);
    HCURSOR old_cursor = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    while (!done) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    probe.join();
    ::SetCursor(old_cursor);
    if (hwnd_) ::EnableWindow(hwnd_, TRUE);
    return running;
}

void WizardWindow::pump() {
    auto final_event = drain_events(events_, [this](double fraction, const std::string& text) {
        progress_var_ = fraction;
        status_var_ = text;
        if (progress_bar_)
            ::SendMessageW(progress_bar_, PBM_SETPOS, static_cast<WPARAM>(std::lround(fraction * 1000)), 0);
        if (status_label_) ::SetWindowTextW(status_label_, widen(text).c_str());
    });
    if (!final_event) return;
    ::KillTimer(hwnd_, TIMER_PUMP);
    join_worker();  // its last act was to put this event
    if (final_event->kind == WorkEvent::Kind::done) {
        outcome_.result = std::move(final_event->result);
        if (auto* u = std::get_if<UninstallResult>(&outcome_.result)) outcome_.code = svc_.uninstall_exit_code(*u);
        model_.finish(true);
    } else {
        outcome_.code = final_event->code;
        model_.finish(false, final_event->text);
    }
    render();
}

void WizardWindow::join_worker() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace kes
