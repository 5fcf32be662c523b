// What the wizard asks of the rest of the setup, as one table of functions,
// so that the model and the window can be driven by a test double. The real
// table (system_wizard_services) lives in services_win.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/consent/legal_html.h"
#include "installer/consent/legal_store.h"
#include "installer/procedures/install.h"
#include "installer/engine/core/package.h"
#include "installer/engine/core/validate.h"
#include "installer/command_line/options.h"
#include "installer/foundation/progress.h"
#include "installer/procedures/uninstall.h"

namespace kes {

struct WizardServices {
    // ---- used by the model
    std::function<std::string(const Options&)> initial_language;
    std::function<bool(bool registry)> existing_map_services;
    std::function<std::optional<std::string>()> registered_install_dir;
    std::function<std::string()> default_install_dir;
    std::function<std::string()> resource_dir;
    std::function<std::string()> current_dir;
    std::function<DirCheck(const std::optional<std::string>& raw, std::uint64_t need_bytes, bool check_writable)>
        validate_install_dir;
    std::function<std::uint64_t(const Package&)> need_bytes;
    // The longest relative path an installation of the package puts in its folder (Package::longest_inside).
    std::function<std::size_t(const Package&)> longest_inside;
    std::function<std::optional<std::string>(const Options&, const std::string& install_dir)> previous_install_dir;
    std::function<std::vector<std::string>(const std::string& lang, const std::string& folder)> missing_legal_docs;
    std::function<LegalDoc(const std::string& doc, const std::string& lang, const std::string& folder)> legal_text;
    std::function<LegalDoc(const std::string& doc, const std::string& lang, const std::string& folder)> legal_source;
    // An empty opener means the default browser.
    std::function<std::string(const std::string& doc, const std::string& lang, const std::string& folder,
                              const UrlOpener& opener)>
        open_legal_in_browser;
    std::function<Record(const std::string& lang, const std::string& version, const std::string& source,
                         const std::string& folder)>
        build_consent;
    std::function<Record(const std::string& lang, const std::string& version, const std::string& source,
                         bool enabled)>
        build_map_services;

    // A delta setup (Package::is_delta): throws its refusal (SetupError, its
    // code the exit code) unless the installation in the folder is its base.
    // Changes nothing and reads only the marker and file sizes.
    std::function<void(const Package&, const std::string& folder)> check_delta_fits;
    // The version of the installation in a folder (from its ownership marker), when it holds one.
    std::function<std::optional<std::string>(const std::string& folder)> installed_version;
    // Whether the user's desktop shortcut to the application exists.
    std::function<bool()> desktop_shortcut_exists;

    // ---- used by the window and the background work
    std::function<bool(const std::string& install_dir)> app_running;
    std::function<bool(const std::string& install_dir)> launch_app;
    // Free bytes of the volume holding the folder (or its nearest existing parent); 0 when unknown.
    std::function<std::uint64_t(const std::string& folder)> free_bytes;
    // The install the wizard's choices describe (the folder, the package,
    // the language, the consent and map-services records included).
    std::function<InstallResult(const InstallRequest&, const Progress&)> install;
    std::function<UninstallResult(const Options&, const std::string& install_dir, bool delete_user_data,
                                  const Progress&)>
        uninstall;
    // The exit code of an uninstall run: 0 when the program files were removed, else 1.
    std::function<int(const UninstallResult&)> uninstall_exit_code;
    std::function<std::string()> user_data_dir;
    std::function<std::string()> log_path;
};

#ifdef _WIN32
// The real operations of the setup.
WizardServices system_wizard_services();
#endif

}  // namespace kes
