// The wizard's background work: the worker thread that installs or
// uninstalls, the timer that brings its progress to the window, and the look
// at the running application before it starts.
#include "installer/wizard/window_win.h"

#include <atomic>
#include <cmath>

#include "installer/base/utf.h"
#include "installer/i18n/i18n.h"

namespace kes {

namespace {

constexpr int PUMP_MS = 80;

}  // namespace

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
    if (model_.page() != Page::progress) {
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
        progress_value_ = fraction;
        status_text_ = text;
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
