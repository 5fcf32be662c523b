// The wizard on the setup's data files (package description, legal texts,
// folder checks) with everything that would change the system simulated: the
// install and the uninstall report progress over two seconds and write
// nothing, nothing is registered, running or launched. For looking at the
// pages and for the screenshot tool:
//   wizard_preview [setup flags]      KES_PREVIEW_FAIL=1 makes the work fail.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "installer/base/env.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/setup_error.h"
#include "installer/base/fs_win.h"
#include "installer/consent/consent_record.h"
#include "installer/consent/legal_browser.h"
#include "installer/engine/core/delta.h"
#include "installer/engine/core/validate.h"
#include "installer/wizard/services.h"
#include "installer/wizard/wizard.h"

namespace kes {
namespace {

// Turns the UTF-16 command line into the UTF-8 strings that parse_args takes. The loop starts at 1
// because entry 0 is the program's own name.
std::vector<std::string> args() {
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    for (int i = 1; i < n; ++i) {
        // With -1 as the source length the count includes the closing null: "abc" gives 4 and the
        // string gets 3 characters. A failed conversion gives 0 and adds an empty argument, so the
        // later ones keep their places.
        int len = ::WideCharToMultiByte(CP_UTF8, 0, w[i], -1, nullptr, 0, nullptr, nullptr);
        // The second call is told len, one more than s.size(), so its null lands on the terminator
        // the string already keeps.
        std::string s(static_cast<size_t>(len > 0 ? len - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, w[i], -1, s.data(), len, nullptr, nullptr);
        out.push_back(s);
    }
    ::LocalFree(w);
    return out;
}

// The work behind both s.install and s.uninstall. It sleeps on the calling thread and returns only
// after the last report.
void simulate(const Progress& progress) {
    // Only the presence of the variable counts, so 0 fails the work just as 1 does. The throw
    // comes before the first progress report.
    if (env_get("KES_PREVIEW_FAIL"))
        throw package_damaged();
    for (int i = 1; i <= 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The fraction climbs from 0.05 to 1.0 and the file count keeps pace: step 10 reports 0.5
        // and 140/280, and step 20 ends on 280/280.
        progress(i / 20.0, tr("Dosyalar çıkarılıyor… ({done}/{total})",
                                   {{"done", std::to_string(i * 14)}, {"total", "280"}}));
    }
}

}  // namespace

// Fills every service the wizard is to call before run_wizard_with starts it. Lookups and checks
// go to the setup's own functions, while answers about the machine's state are fixed or come from
// KES_PREVIEW_ variables.
int preview_main() {
    Options opts = parse_args(args());
    WizardServices s;
    // Without a language option the pages start in English, whatever language the system uses.
    s.initial_language = [](const Options& o) { return o.lang.empty() ? std::string("en") : o.lang; };
    s.existing_map_services = [](bool) { return false; };
    s.registered_install_dir = []() -> std::optional<std::string> { return std::nullopt; };
    s.default_install_dir = [] { return default_install_dir(); };
    s.resource_dir = [] { return resource_dir(); };
    s.current_dir = [] { return win::current_dir(); };
    s.validate_install_dir = [](const std::optional<std::string>& raw, std::uint64_t need, bool writable) {
        return validate_install_dir(raw, need, writable);
    };
    s.need_bytes = [](const Package& p) { return p.need_bytes(); };
    s.longest_inside = [](const Package& p) { return p.longest_inside(); };
    // The variable's value is itself the earlier folder; unset, there is none. The options and the
    // folder passed in play no part.
    s.previous_install_dir = [](const Options&, const std::string&) -> std::optional<std::string> {
        return env_get("KES_PREVIEW_PREVIOUS");
    };
    s.missing_legal_docs = [](const std::string& lang, const std::string& folder) {
        return missing_legal_docs(lang, folder);
    };
    s.legal_text = [](const std::string& doc, const std::string& lang, const std::string& folder) {
        return legal_text(doc, lang, folder);
    };
    s.legal_source = [](const std::string& doc, const std::string& lang, const std::string& folder) {
        return legal_source(doc, lang, folder);
    };
    // The opener handed in is dropped, and the function is called without one.
    s.open_legal_in_browser = [](const std::string& doc, const std::string& lang, const std::string& folder,
                                 const UrlOpener&) { return open_legal_in_browser(doc, lang, folder); };
    s.build_consent = [](const std::string& lang, const std::string& version, const std::string& source,
                         const std::string& folder) {
        return build_consent(lang, version, source, default_statements(), folder);
    };
    s.build_map_services = [](const std::string& lang, const std::string& version, const std::string& source,
                              bool enabled) { return build_map_services(lang, version, source, enabled); };
    // Nothing is installed here: a delta setup's data files show its refusal.
    s.check_delta_fits = [](const Package& p, const std::string& folder) {
        // A full package passes. A delta is refused for every folder, which only appears in the
        // message.
        if (p.is_delta()) throw delta_base_refused(p.delta(), {}, "önizleme: kurulum yok: " + folder);
    };
    s.app_running = [](const std::string&) { return env_get("KES_PREVIEW_RUNNING").has_value(); };
    // Reports 52 GiB for any folder. The 64-bit type is needed, as the shifted value does not fit
    // in 32 bits.
    s.free_bytes = [](const std::string&) { return std::uint64_t{52} << 30; };
    s.uninstall_exit_code = [](const UninstallResult& r) { return r.leftovers.empty() ? 0 : 1; };
    s.user_data_dir = [] { return user_data_dir(); };
    s.log_path = [] { return log_path(); };
    // A throw from simulate leaves before a result exists, so the wizard sees a failed install as
    // an exception.
    s.install = [](const InstallRequest& request, const Progress& progress) {
        simulate(progress);
        InstallResult r;
        r.install_dir = request.install_dir;
        return r;
    };
    s.uninstall = [](const Options&, const std::string& dir, bool, const Progress& progress) {
        simulate(progress);
        UninstallResult r;
        r.install_dir = dir;
        return r;
    };
    s.launch_app = [](const std::string&) { return true; };
    // An uninstall run loads no package and passes a folder instead; an install run passes the
    // package and no folder. The wizard's return value becomes the exit code of the process.
    if (opts.uninstall)
        return run_wizard_with(opts, std::nullopt,
                                    opts.dir.empty() ? default_install_dir() : opts.dir, s);
    return run_wizard_with(opts, Package::load(), std::nullopt, s);
}

}  // namespace kes

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kes::preview_main(); }
