// The wizard window: its set-up and the window procedure. The navigation
// between pages and the keyboard are in navigation_win.cpp, the widgets and
// their layout in layout_win.cpp, the right-to-left handling in rtl_win.cpp,
// the background work in worker_win.cpp, the pages in pages_win.cpp and
// legal_page_win.cpp.
#include "installer/wizard/window_win.h"

#include <commctrl.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cstdint>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/overlay.h"
#include "installer/foundation/setup_error.h"
#include "installer/wizard/ask_win.h"
#include "installer/wizard/layout.h"
#include "installer/wizard/window_kit_win.h"
#include "installer/wizard/common_controls_win.h"
#include "installer/wizard/wizard.h"

namespace kes {

namespace {

constexpr std::uint64_t ICON_FILE_LIMIT = 4u << 20;

constexpr UINT_PTR TIMER_SHOT = 2;
const wchar_t* const WINDOW_CLASS = WIZARD_WINDOW_CLASS;
const wchar_t* const PAGE_PROP = WIZARD_PAGE_PROP;
constexpr UINT MSG_APPLY_LANGUAGE = WM_APP + 1;
constexpr UINT MSG_TEST_QUESTION = WM_APP + 2;

// The read-only document view takes the focus and scrolls with the arrow and
// page keys, but leaves Tab, Enter and Escape to the window, and does not
// select its whole text when tabbed into.
LRESULT CALLBACK doc_view_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    if (msg == WM_GETDLGCODE) {
        LRESULT code = win::def_subclass_proc(h, msg, wp, lp);
        return code & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL | DLGC_WANTMESSAGE);
    }
    if (msg == WM_NCDESTROY) win::remove_window_subclass(h, &doc_view_proc, 1);
    return win::def_subclass_proc(h, msg, wp, lp);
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

}  // namespace

SUBCLASSPROC doc_view_subclass() { return &doc_view_proc; }

bool is_push_button(HWND h) {
    wchar_t cls[16] = {};
    ::GetClassNameW(h, cls, 16);
    if (_wcsicmp(cls, L"Button") != 0) return false;
    LONG_PTR style = ::GetWindowLongPtrW(h, GWL_STYLE);
    DWORD kind = static_cast<DWORD>(style) & BS_TYPEMASK;
    return (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) && !(style & BS_PUSHLIKE);
}

std::wstring window_text(HWND h) {
    int n = ::GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    n = ::GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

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

// ---------------------------------------------------------------- set-up

WizardWindow::WizardWindow(Options& opts, const std::optional<Package>& payload,
                           const std::optional<std::string>& uninstall_dir, const WizardServices& services)
    : svc_(services), model_(opts, services, payload, uninstall_dir) {
    // Bound values outlive every page, so choices survive Back, Next and a
    // change of language.
    for (const Language& l : LANGUAGES)
        if (l.code == model_.lang) lang_choice_ = std::string(l.display_name);
    maps_ticked_ = model_.map_services;
    doc_shown_ = model_.doc;
    dir_text_ = model_.install_dir_text;
    desktop_ticked_ = model_.desktop;
    launch_ticked_ = model_.launch;
    // However the window closes, a refused delta ends with its code.
    if (model_.refusal) outcome_.code = model_.refusal->code;
}

WizardWindow::~WizardWindow() { join_worker(); }

void WizardWindow::create_window() {
    HINSTANCE inst = ::GetModuleHandleW(nullptr);

    // The product icon from the data files, made from the bytes as checked
    // (never the file read again by its name); the executable's own icon else.
    std::string ico_bytes;
    try {
        ico_bytes = read_data_file(join_path(svc_.resource_dir(), ICON_FILE), ICON_FILE_LIMIT);
    } catch (const std::exception&) {
        // No product icon (a development folder without one, or a changed data file, which is logged).
    }
    if (!ico_bytes.empty()) {
        icon_big_.reset(icon_from_ico_bytes(ico_bytes, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)));
        icon_small_.reset(
            icon_from_ico_bytes(ico_bytes, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)));
    }
    HICON big = icon_big_ ? icon_big_.get() : ::LoadIconW(inst, MAKEINTRESOURCEW(1));
    HICON small = icon_small_ ? icon_small_.get() : big;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &object_window_proc<WizardWindow>;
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

    win::init_common_controls(ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES);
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
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        if (item && item->CtlID == ID_LANG) {
            item->itemHeight = static_cast<UINT>(language_item_height());
            return TRUE;
        }
        break;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (item && item->CtlID == ID_LANG) {
            draw_language_item(*item);
            return TRUE;
        }
        break;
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
    case WM_PAINT:
        paint();
        return 0;
    case WM_CTLCOLORSTATIC:
        return static_colors(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_CTLCOLORBTN: {
        ::SetBkColor(reinterpret_cast<HDC>(wp), colors::BG);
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

// The accent stripe, and the focus ring of a check box whose text is a label
// of its own, and of a link.
void WizardWindow::paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd_, &ps);
    RECT stripe{0, 0, width_, ACCENT_STRIPE_HEIGHT};
    ::FillRect(dc, &stripe, brush_accent_.get());
    HWND focus = ::GetFocus();
    if (focus && ::IsChild(hwnd_, focus)) {
        RECT ring = focus_ring_rect(focus);
        if (ring.right > ring.left) {  // two pixels in the accent colour, plain to see
            ::FrameRect(dc, &ring, brush_accent_.get());
            ::InflateRect(&ring, -1, -1);
            ::FrameRect(dc, &ring, brush_accent_.get());
        }
    }
    ::EndPaint(hwnd_, &ps);
}

// The text and background colours of a static control (labels, the
// read-only document view): the brush returned paints its background.
LRESULT WizardWindow::static_colors(HDC dc, HWND ctl) {
    if (ctl == doc_view_) {  // the read-only document view: white, ink
        ::SetTextColor(dc, colors::INK);
        ::SetBkColor(dc, colors::WHITE);
        return reinterpret_cast<LRESULT>(brush_white_.get());
    }
    COLORREF color = colors::INK;
    auto it = labels_.find(ctl);
    if (it != labels_.end()) {
        switch (it->second.style) {
        case TextStyle::muted:
        case TextStyle::note: color = colors::MUTED; break;
        case TextStyle::error: color = colors::ERROR_RED; break;
        case TextStyle::link: color = colors::ACCENT; break;
        default: color = colors::INK;
        }
    }
    ::SetTextColor(dc, color);
    ::SetBkColor(dc, colors::BG);
    return reinterpret_cast<LRESULT>(brush_bg_.get());
}

void WizardWindow::on_command(int id, int code, HWND ctl) {
    if (code == STN_CLICKED) {  // the text of a check row clicks its box
        auto row = box_of_.find(ctl);
        if (row != box_of_.end()) {
            ::SendMessageW(row->second, BM_CLICK, 0, 0);
            return;
        }
    }
    if (on_check_click(id, code, ctl)) return;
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
            doc_shown_ = id == ID_TAB_EULA ? "eula" : id == ID_TAB_AUP ? "aup" : "privacy";
            show_doc();
        }
        return;
    case ID_OPEN_LINK:
    case ID_NOTE_BUTTON:
        if (code == BN_CLICKED || code == STN_CLICKED) open_browser();
        return;
    case ID_PRIVACY_LINE:
        if (code == STN_CLICKED) {
            doc_shown_ = "privacy";
            show_doc();
        }
        return;
    case ID_DIR:
        if (code == EN_CHANGE) {
            dir_text_ = narrow(window_text(ctl));
            // A message about the folder spoke of the text before: it goes
            // with it (typed, pasted or filled in by Browse), and Next judges
            // the new text.
            if (dir_error_ && ::GetWindowTextLengthW(dir_error_) > 0) set_error("");
        }
        return;
    case ID_BROWSE:
        if (code == BN_CLICKED) browse();
        return;
    default:
        return;
    }
}

}  // namespace kes
