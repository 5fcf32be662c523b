#include "installer/wizard/wizard.h"

#include "installer/base/win/handle.h"
#include "installer/wizard/services.h"
#include "installer/wizard/window.h"

namespace kes {

int run_wizard_with(Options& opts, const std::optional<Payload>& payload,
                    const std::optional<std::string>& uninstall_dir, const WizardServices& services) {
    // The folder chooser is a COM object of the window thread.
    win::com_scope com;
    WizardWindow window(opts, payload, uninstall_dir, services);
    return window.run();
}

}  // namespace kes
