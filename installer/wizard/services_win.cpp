// The wizard's operations bound to the real setup.
#include <windows.h>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/command_line/requests.h"
#include "installer/consent/consent_record.h"
#include "installer/consent/legal_store.h"
#include "installer/consent/consent_store.h"
#include "installer/consent/legal_browser.h"
#include "installer/procedures/install.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/core/validate.h"
#include "installer/foundation/locations.h"
#include "installer/procedures/uninstall.h"
#include "installer/windows/app_running.h"
#include "installer/windows/launch.h"
#include "installer/windows/registry.h"
#include "installer/windows/shortcuts.h"
#include "installer/windows/userdata.h"
#include "installer/wizard/services.h"
#include "installer/wizard/wizard.h"

namespace kes {

namespace {

// Free bytes on the volume of `folder`, measured on the folder or, while it
// does not exist yet, on its nearest existing parent; 0 when that fails.
std::uint64_t volume_free_bytes(const std::string& folder) {
    // Cleans the folder text first; text that cleans down to nothing has no volume to ask about,
    // so the answer is 0, the same value as a failed measurement.
    std::string text = clean_dir_text(folder);
    if (text.empty()) return 0;
    std::string path = win::absolute(text);
    for (;;) {
        // Climbs one parent at a time until a folder exists. For C:\Apps\Kes\bin with only C:\Apps
        // present, bin and Kes are passed over and C:\Apps is measured.
        if (win::is_dir(path)) {
            ULARGE_INTEGER avail{};
            // The first output is the space available to the calling user, which a disk quota can
            // make smaller than the volume's total free space.
            if (::GetDiskFreeSpaceExW(win::long_path(path).c_str(), &avail, nullptr, nullptr))
                return avail.QuadPart;
            // A failed query on an existing folder ends the search; its parents are not tried.
            return 0;
        }
        std::string parent = parent_path(path);
        // Ends the loop at the top of the path: without this test a root that is its own parent
        // would be checked forever, for instance on a drive that is not there.
        if (parent.empty() || parent == path) return 0;
        path = parent;
    }
}

}  // namespace

// Fills every entry the wizard calls. The functions capture nothing, so the table can be copied
// and kept freely. Exceptions pass through to the caller except in installed_version and
// desktop_shortcut_exists, which turn them into an answer.
WizardServices system_wizard_services() {
    WizardServices s;
    s.initial_language = [](const Options& o) { return initial_language(o.lang); };
    s.existing_map_services = [](bool registry) { return existing_map_services(registry); };
    s.registered_install_dir = [] { return registered_install_dir(); };
    s.default_install_dir = [] { return default_install_dir(); };
    s.resource_dir = [] { return resource_dir(); };
    s.current_dir = [] { return win::current_dir(); };
    s.validate_install_dir = [](const std::optional<std::string>& raw, std::uint64_t need, bool writable) {
        return validate_install_dir(raw, need, writable);
    };
    s.need_bytes = [](const Package& p) { return p.need_bytes(); };
    s.longest_inside = [](const Package& p) { return p.longest_inside(); };
    // The operation takes an install request, so the command-line options are converted on each
    // call; uninstall below does the same with its own request type.
    s.previous_install_dir = [](const Options& o, const std::string& dir) { return previous_install_dir(install_request(o), dir); };
    s.missing_legal_docs = [](const std::string& lang, const std::string& folder) {
        return missing_legal_docs(lang, folder);
    };
    s.legal_text = [](const std::string& doc, const std::string& lang, const std::string& folder) {
        return legal_text(doc, lang, folder);
    };
    s.legal_source = [](const std::string& doc, const std::string& lang, const std::string& folder) {
        return legal_source(doc, lang, folder);
    };
    s.open_legal_in_browser = [](const std::string& doc, const std::string& lang, const std::string& folder,
                                 const UrlOpener& opener) {
        // An empty std::function tests false, which selects the overload without an opener instead
        // of passing on a function that would throw when called.
        return opener ? open_legal_in_browser(doc, lang, folder, opener)
                      : open_legal_in_browser(doc, lang, folder);
    };
    s.build_consent = [](const std::string& lang, const std::string& version, const std::string& source,
                         const std::string& folder) {
        // The statements are supplied here, so the wizard's model does not pass any.
        return build_consent(lang, version, source, default_statements(), folder);
    };
    s.build_map_services = [](const std::string& lang, const std::string& version, const std::string& source,
                              bool enabled) { return build_map_services(lang, version, source, enabled); };
    s.check_delta_fits = [](const Package& package, const std::string& folder) {
        // Nothing is caught here: the refusal has to reach the caller with its exit code intact.
        check_delta_fits(package, folder);
    };
    // Has three outcomes: no value when there is no marker or reading fails, an empty string when
    // a marker lacks a usable version, and otherwise the version text.
    s.installed_version = [](const std::string& folder) -> std::optional<std::string> {
        try {
            std::string text = clean_dir_text(folder);
            if (text.empty()) return std::nullopt;
            auto marker = read_marker(win::absolute(text));
            if (!marker) return std::nullopt;
            auto it = marker->find("version");
            // The end test must come first, as the iterator may not be dereferenced there. A
            // version stored as a number, say 2, also gives the empty string.
            if (it == marker->end() || !it->is_string()) return std::string();
            return it->get<std::string>();
        } catch (...) {
            return std::nullopt;  // no installation to speak of
        }
    };
    s.desktop_shortcut_exists = []() -> bool {
        try {
            std::vector<std::string> paths = shortcut_paths(true);
            // The last path counts as the desktop shortcut only when the list has at least two
            // entries; the size test also keeps back() off an empty list.
            return paths.size() > 1 && win::is_file(paths.back());
        } catch (...) {
            return false;
        }
    };
    s.app_running = [](const std::string& dir) { return app_running(dir); };
    s.launch_app = [](const std::string& dir) { return launch_app(dir); };
    s.free_bytes = volume_free_bytes;
    s.install = [](const InstallRequest& request, const Progress& progress) { return install(request, progress); };
    s.uninstall = [](const Options& o, const std::string& dir, bool delete_user_data, const Progress& progress) {
        return uninstall(uninstall_request(o), dir, delete_user_data, progress);
    };
    s.uninstall_exit_code = [](const UninstallResult& r) { return r.exit_code(); };
    s.user_data_dir = [] { return user_data_dir(); };
    s.log_path = [] { return log_path(); };
    return s;
}

int run_wizard(Options& opts, const std::optional<Package>& payload, const std::optional<std::string>& uninstall_dir) {
    // Built on the first call and kept until the process ends, so the reference handed to the
    // wizard stays valid throughout the run.
    static const WizardServices services = system_wizard_services();
    return run_wizard_with(opts, payload, uninstall_dir, services);
}

}  // namespace kes
