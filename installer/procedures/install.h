// The whole installation or update, without any window.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "installer/engine/core/package.h"
#include "installer/foundation/progress.h"

namespace kes {

// A consent or map-services record as built by the consent module: a JSON
// object whose member order is part of the stored format.
using Record = nlohmann::ordered_json;

// What the install is asked to do: the choices of the command line (or of the
// wizard) it acts on, built from Options by install_request()
// (command_line/requests.h), and what it installs where.
struct InstallRequest {
    bool quiet = false;          // written to the log only
    bool desktop = true;         // a desktop shortcut besides the Start menu one
    bool no_shortcuts = false;
    bool no_registry = false;    // no uninstall entry, no consent values, no search for a previous installation
    bool keep_previous = false;  // a previous installation in another folder stays

    std::string install_dir;
    Package payload;
    std::string lang;  // the language preset handed to the application
    // The running setup, whose uninstaller data file becomes uninstall.exe;
    // absent: this process's own.
    std::optional<std::string> self_path;
    // Absent (or empty objects): nothing is written about them.
    std::optional<Record> consent;
    std::optional<Record> map_services;
};

struct InstallResult {
    std::string install_dir;
    int files = 0;
    std::vector<std::string> shortcuts;
    bool registry = false;
    bool language_seeded = false;
    std::optional<std::string> previous_removed;
    bool consent_file = false;
    bool consent_registry = false;
    bool map_services_file = false;
    bool map_services_registry = false;
    double seconds = 0.0;
};

// Raises SetupError; lets other failures through unchanged.
InstallResult install(const InstallRequest& request, const Progress& progress = {});

// A delta setup (package.is_delta()): throws its refusal (SetupError with
// EXIT_DELTA_BASE, its message naming the installed and the required
// version) unless the installation in `install_dir` is its base; the package
// failure when its description is damaged. Changes nothing, and nothing for
// a full setup. The install checks it again under the folder's lock: this is
// for a refusal before anything is asked or locked.
void check_delta_fits(const Package& package, const std::string& install_dir);

// The file that becomes the installation's uninstall.exe, or nothing.
std::optional<std::string> uninstaller_source(const std::optional<std::string>& self_path = std::nullopt);
// A valid previous installation registered in a folder other than the target.
std::optional<std::string> previous_install_dir(const InstallRequest& request, const std::string& install_dir);
// True when every program entry of that installation was removed.
bool remove_previous_install(const std::string& previous);

}  // namespace kes
