// The setup wizard: opens the window, runs it until the user closes it and
// returns the process exit code.
#pragma once

#include <optional>
#include <string>

#include "installer/engine/core/package.h"
#include "installer/command_line/options.h"

namespace kes {

struct WizardServices;

// Install mode with the loaded package, or (with the option `uninstall`) the
// uninstall pages for `uninstall_dir`. The user's choices are written back
// into `opts`.
int run_wizard(Options& opts, const std::optional<Package>& payload,
               const std::optional<std::string>& uninstall_dir = std::nullopt);

// The same with the operations given (tests and the preview tool).
int run_wizard_with(Options& opts, const std::optional<Package>& payload,
                    const std::optional<std::string>& uninstall_dir, const WizardServices& services);

// The usage window: the command-line flags explained in the current language.
void show_usage_window();

// A failure that ends the setup before or outside the wizard, in the current
// language, with the wizard's own box, titled as the setup's window (the
// uninstaller's when `uninstalling`).
void show_error_window(const std::string& message, bool uninstalling = false);

// The last word of a windowed run that fails unexpectedly (an exception no
// part of the setup expected, or a crash): the other windows of the process
// are hidden, and a box says that setup failed and where the log is. Shown
// once per process; a second call (a failure inside the box) returns at once.
void show_unexpected_failure_window(bool uninstalling);

}  // namespace kes
