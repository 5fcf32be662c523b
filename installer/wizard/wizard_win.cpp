#include "installer/wizard/wizard.h"

#include "installer/base/utf.h"
#include "installer/base/handle_win.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/wizard/ask_win.h"
#include "installer/wizard/model.h"
#include "installer/wizard/services.h"
#include "installer/wizard/window_win.h"

namespace kes {

int run_wizard_with(Options& opts, const std::optional<Payload>& payload,
                    const std::optional<std::string>& uninstall_dir, const WizardServices& services) {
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

void show_error_window(const std::string& message) {
    AskSpec spec;
    spec.title = tr("{name} Kurulumu");
    spec.text = message;
    spec.icon = IDI_ERROR;
    spec.buttons = {{IDOK, _("Tamam")}};
    spec.rtl = is_rtl();
    ask(nullptr, spec);
}

}  // namespace kes
