// The two-stage uninstall and the hand-off to a temporary copy of the uninstaller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/setup_main/options.h"
#include "installer/setup_main/progress.h"

namespace kes {

struct UninstallResult {
    std::string install_dir;
    std::vector<std::string> removed;    // see the uninstall procedure for each field
    std::vector<std::string> remaining;  // owned entries that could not be removed
    bool user_data_deleted = false;
    // ... further fields as the procedure defines them
    int exit_code() const;               // EXIT_OK when the program files were removed, else EXIT_ERROR
};

using BeforeFinal = std::function<void(const UninstallResult&)>;

std::optional<std::string> resolve_uninstall_dir(const Options& opts);
void check_uninstall_target(const std::string& dir);  // raises SetupError
UninstallResult uninstall(const Options& opts, const std::string& install_dir, bool delete_user_data = false,
                          const Progress& progress = {}, const BeforeFinal& before_final = {});

}  // namespace kes
