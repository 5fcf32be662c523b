#include "installer/wizard/wizard.h"

#include <atomic>

#include "installer/base/utf.h"
#include "installer/base/handle_win.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"
#include "installer/wizard/control_ids.h"
#include "installer/wizard/ask_win.h"
#include "installer/wizard/model.h"
#include "installer/wizard/services.h"
#include "installer/wizard/window_win.h"

namespace kes {

int run_wizard_with(Options& opts, const std::optional<Package>& payload,
                    const std::optional<std::string>& uninstall_dir, const WizardServices& services) {
    // One wizard at a time: a second start brings the open one to the front
    // (restored when minimised) rather than opening on top of it, and ends
    // as a run left before its work (exit code 2).
    if (HWND open = ::FindWindowW(WIZARD_WINDOW_CLASS, nullptr)) {
        log("sihirbaz zaten açık; açık pencere öne getirildi");
        if (::IsIconic(open)) ::ShowWindow(open, SW_RESTORE);
        ::SetForegroundWindow(open);
        return EXIT_BAD_ARGS;
    }
    // The folder chooser is a COM object of the window thread.
    win::com_scope com;
    WizardWindow window(opts, payload, uninstall_dir, services);
    return window.run();
}

void show_usage_window() {
    AskSpec spec;
    spec.title = tr("{name} Kurulumu");
    wchar_t self[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    std::size_t slash = path.find_last_of(L"\\/");
    spec.text = usage_text(narrow(slash == std::wstring::npos ? path : path.substr(slash + 1)));
    spec.icon = IDI_INFORMATION;
    spec.buttons = {{IDOK, _("Kapat")}};
    spec.rtl = is_rtl();
    spec.text_width = 520;
    ask(nullptr, spec);
}

void show_error_window(const std::string& message, bool uninstalling) {
    AskSpec spec;
    spec.title = uninstalling ? tr("{name} Kaldırma") : tr("{name} Kurulumu");
    spec.text = message;
    spec.icon = IDI_ERROR;
    spec.buttons = {{IDOK, _("Tamam")}};
    spec.rtl = is_rtl();
    ask(nullptr, spec);
}

void show_unexpected_failure_window(bool uninstalling) {
    static std::atomic<bool> shown{false};
    if (shown.exchange(true)) return;
    // A window that failed must not paint (or fail) again behind the box.
    ::EnumWindows(
        [](HWND h, LPARAM) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(h, &pid);
            if (pid == ::GetCurrentProcessId()) ::ShowWindow(h, SW_HIDE);
            return TRUE;
        },
        0);
    show_error_window(tr("Kurulum beklenmedik bir hatayla durdu. Ayrıntılar günlük dosyasında: {path}",
                         {{"path", log_path()}}),
                      uninstalling);
}

}  // namespace kes
