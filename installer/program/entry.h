// The executable's entry: parse, choose the language, dispatch between
// uninstall, quiet install and the wizard, and turn failures into exit codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/command_line/options.h"

namespace kes {

struct UninstallResult;

// The whole run; without a list the process's own arguments are used.
int run(const std::optional<std::vector<std::string>>& argv = std::nullopt);
int run_setup(Options& opts);
int run_uninstall(Options& opts);
// Between the two stages of the quiet temporary copy: moves uninstall.exe,
// which the waiting uninstaller runs from, out of the installation folder;
// whether the final stage may run now (BeforeFinal in uninstall.h).
bool release_uninstaller(const Options& opts, const UninstallResult& result);

// After a crash was logged: the last message box of a windowed run (setup
// failed, and where the log is); nothing in a quiet run.
void report_crash();

// The process's arguments without the program name.
std::vector<std::string> process_args();

}  // namespace kes
