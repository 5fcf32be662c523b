#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include "installer/base/utf.h"
#include "installer/base/handle_win.h"
#include "installer/consent/bidi.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"
#include "installer/wizard/gdi_win.h"
#include "installer/wizard/passive.h"
#include "installer/wizard/window_kit_win.h"
#include "installer/wizard/work.h"
#include "installer/wizard/common_controls_win.h"

namespace kes {

namespace {

const wchar_t* const WINDOW_CLASS = L"KestrunePassiveProgress";
constexpr UINT_PTR TIMER_PUMP = 1;
constexpr int PUMP_MS = 80;
constexpr int BAR_RANGE = 1000;

// The layout at 96 dots per inch, top to bottom: the accent band, the
// product name, the current step, the bar.
constexpr int CLIENT_WIDTH = 440, MARGIN = 24, BAND = 6;
constexpr int NAME_TOP = BAND + 18, NAME_HEIGHT = 28;
constexpr int STEP_TOP = NAME_TOP + NAME_HEIGHT + 6, STEP_HEIGHT = 20;
constexpr int BAR_TOP = STEP_TOP + STEP_HEIGHT + 10, BAR_HEIGHT = 16;
constexpr int CLIENT_HEIGHT = BAR_TOP + BAR_HEIGHT + MARGIN;

// A line that holds right-to-left text is laid out as one right-to-left run,
// so that a Latin word inside it (the product name) keeps its place.
std::wstring shown(const std::string& text) {
    if (is_rtl() && has_rtl_chars(text)) return widen(std::string(BIDI_RLE) + text + std::string(BIDI_PDF));
    return widen(text);
}

class PassiveWindow {
public:
    PassiveWindow(const std::string& title, const std::string& first_step) : title_(title), step_(first_step) {}
    ~PassiveWindow() {
        if (hwnd_) ::DestroyWindow(hwnd_);
    }
    PassiveWindow(const PassiveWindow&) = delete;
    PassiveWindow& operator=(const PassiveWindow&) = delete;

    // False when no window could be made.
    bool create();
    // Shows the window and runs its messages until the final event of
    // `events` has come and the window has closed itself.
    void run(EventQueue& events);

private:
    friend LRESULT CALLBACK kes::object_window_proc<PassiveWindow>(HWND, UINT, WPARAM, LPARAM);
    static constexpr const char* LOG_WHERE = "ilerleme penceresi";
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void pump();
    int px(int v) const { return static_cast<int>(std::lround(v * scale_)); }
    HWND child(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex, int top, int height);

    std::string title_, step_;
    double scale_ = 1.0;
    EventQueue* events_ = nullptr;
    HWND hwnd_ = nullptr, name_ = nullptr, step_label_ = nullptr, bar_ = nullptr;
    win::unique_hfont font_name_, font_step_;
    win::unique_hbrush brush_bg_, brush_accent_;
};

bool PassiveWindow::create() {
    // Sharp text on a scaled display, as in the wizard.
    ::SetProcessDPIAware();
    scale_ = display_scale();
    win::init_common_controls(ICC_PROGRESS_CLASS);
    font_name_.reset(create_ui_font(L"Segoe UI", 14, FW_SEMIBOLD, false, 96.0 * scale_));
    font_step_.reset(create_ui_font(L"Segoe UI", 10, FW_NORMAL, false, 96.0 * scale_));
    brush_bg_.reset(::CreateSolidBrush(colors::BG));
    brush_accent_.reset(::CreateSolidBrush(colors::ACCENT));

    HINSTANCE inst = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &object_window_proc<PassiveWindow>;
    wc.hInstance = inst;
    wc.hIcon = ::LoadIconW(inst, MAKEINTRESOURCEW(1));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = brush_bg_.get();
    wc.lpszClassName = WINDOW_CLASS;
    ::RegisterClassExW(&wc);  // a second window of the process finds the class registered

    // A caption without a system menu: no close box, nothing to size.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    // Mirrored for a right-to-left language: the children follow, and the bar
    // fills from the right.
    const DWORD ex = WS_EX_APPWINDOW | (is_rtl() ? WS_EX_LAYOUTRTL : 0);
    RECT r{0, 0, px(CLIENT_WIDTH), px(CLIENT_HEIGHT)};
    ::AdjustWindowRectEx(&r, style, FALSE, ex);
    const int w = r.right - r.left, h = r.bottom - r.top;
    RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + std::max(0L, (work.right - work.left - w) / 2);
    const int y = work.top + std::max(0L, (work.bottom - work.top - h) / 3);
    hwnd_ = ::CreateWindowExW(ex, WINDOW_CLASS, widen(title_).c_str(), style, x, y, w, h, nullptr, nullptr, inst,
                              this);
    if (!hwnd_) return false;

    const DWORD reading = is_rtl() ? WS_EX_RTLREADING : 0;
    name_ = child(L"STATIC", widen(APP_NAME), SS_NOPREFIX, reading, NAME_TOP, NAME_HEIGHT);
    step_label_ = child(L"STATIC", shown(step_), SS_NOPREFIX | SS_ENDELLIPSIS, reading, STEP_TOP, STEP_HEIGHT);
    bar_ = child(PROGRESS_CLASSW, L"", PBS_SMOOTH, 0, BAR_TOP, BAR_HEIGHT);
    if (!name_ || !step_label_ || !bar_) return false;
    ::SendMessageW(name_, WM_SETFONT, reinterpret_cast<WPARAM>(font_name_.get()), FALSE);
    ::SendMessageW(step_label_, WM_SETFONT, reinterpret_cast<WPARAM>(font_step_.get()), FALSE);
    ::SendMessageW(bar_, PBM_SETRANGE32, 0, BAR_RANGE);
    return true;
}

HWND PassiveWindow::child(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex, int top, int height) {
    // From the leading edge: the left one, or the right one when mirrored.
    return ::CreateWindowExW(ex, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, px(MARGIN), px(top),
                             px(CLIENT_WIDTH - 2 * MARGIN), px(height), hwnd_, nullptr, ::GetModuleHandleW(nullptr),
                             nullptr);
}

void PassiveWindow::run(EventQueue& events) {
    events_ = &events;
    // Shown without taking the keyboard from whatever the user is doing.
    ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    ::UpdateWindow(hwnd_);
    ::SetTimer(hwnd_, TIMER_PUMP, PUMP_MS, nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void PassiveWindow::pump() {
    auto final_event = drain_events(*events_, [this](double fraction, const std::string& text) {
        const double f = std::clamp(fraction, 0.0, 1.0);
        ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(std::lround(f * BAR_RANGE)), 0);
        if (text != step_) {
            step_ = text;
            ::SetWindowTextW(step_label_, shown(text).c_str());
        }
    });
    if (!final_event) return;
    ::KillTimer(hwnd_, TIMER_PUMP);
    ::DestroyWindow(hwnd_);
}

LRESULT PassiveWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CLOSE:
        return 0;  // the work cannot be interrupted; the window closes itself at its end
    case WM_DESTROY:
        ::KillTimer(hwnd_, TIMER_PUMP);
        ::PostQuitMessage(0);
        hwnd_ = nullptr;
        return 0;
    case WM_TIMER:
        if (wp == TIMER_PUMP) pump();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd_, &ps);
        RECT band{0, 0, px(CLIENT_WIDTH), px(BAND)};
        ::FillRect(dc, &band, brush_accent_.get());
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        ::SetTextColor(dc, reinterpret_cast<HWND>(lp) == name_ ? colors::INK : colors::MUTED);
        ::SetBkColor(dc, colors::BG);
        return reinterpret_cast<LRESULT>(brush_bg_.get());
    }
    default:
        break;
    }
    return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace

void run_with_progress_window(const std::string& title, const std::string& first_step,
                              const std::function<void(const Progress&)>& work) {
    PassiveWindow window(title, first_step);
    if (!window.create()) {
        log("ilerleme penceresi açılamadı; iş pencere olmadan sürüyor");
        work({});
        return;
    }
    EventQueue events;
    std::exception_ptr failure;
    std::thread worker([&] {
        {
            // Shortcuts and the Task Scheduler are COM objects of this thread.
            win::com_scope com;
            try {
                work([&events](double fraction, const std::string& text) {
                    WorkEvent e;
                    e.fraction = fraction;
                    e.text = text;
                    events.push(std::move(e));
                });
            } catch (...) {
                failure = std::current_exception();
            }
        }
        WorkEvent done;
        done.kind = WorkEvent::Kind::done;
        events.push(std::move(done));  // its last act
    });
    window.run(events);
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kes
