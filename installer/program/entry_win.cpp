#include "installer/program/entry.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/base/utf.h"
#include "installer/base/handle_win.h"
#include "installer/base/path_text.h"
#include "installer/command_line/requests.h"
#include "installer/consent/consent_record.h"
#include "installer/consent/legal_store.h"
#include "installer/procedures/install.h"
#include "installer/engine/core/package.h"
#include "installer/engine/core/envexpand.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/core/validate.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/overlay.h"
#include "installer/foundation/progress.h"
#include "installer/foundation/setup_error.h"
#include "installer/program/handoff_text.h"
#include "installer/program/handoff_win.h"
#include "installer/procedures/uninstall.h"
#include "installer/windows/app_running.h"
#include "installer/windows/registry.h"
#include "installer/windows/userdata.h"
#include "installer/wizard/passive.h"
#include "installer/wizard/wizard.h"

namespace kes {

namespace {

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += separator;
        out += s;
    }
    return out;
}

// Whether the run shows windows: only then does an unexpected failure get a
// box of its own (report_crash).
std::atomic<bool> windowed_run{false};
std::atomic<bool> uninstalling_run{false};

void show_error_box(const std::string& message, bool uninstalling) {
    // In the setup's language, buttons included, under the title of the
    // window the user started; a failure to show it changes nothing.
    show_error_window(message, uninstalling);
}

// The work of the quiet road; in passive mode with the progress window,
// which changes nothing else (a failure still reaches the caller here).
void with_progress(const Options& opts, const std::string& title, const std::string& first_step,
                   const std::function<void(const Progress&)>& work) {
    if (opts.passive) run_with_progress_window(title, first_step, work);
    else work({});
}

int quiet_install(Options& opts) {
    const Package payload = Package::load();
    std::optional<std::string> registered;
    if (!opts.no_registry) registered = registered_install_dir();
    // --dir is typed text; the registered and the default folder are real paths.
    std::string text = !opts.dir.empty() ? opts.dir
                                         : escape_env_refs(registered ? *registered : default_install_dir());
    DirCheck check = validate_install_dir(text, payload.need_bytes());
    if (!check.folder) throw SetupError(check.message, EXIT_BAD_ARGS);
    // Refused before anything is made: the files would unpack, but nothing
    // could open them by their plain paths.
    if (std::string too_long = folder_length_problem(*check.folder, payload.longest_inside()); !too_long.empty())
        throw SetupError(too_long, EXIT_BAD_ARGS);
    // A delta for another installation is refused before anything is made.
    check_delta_fits(payload, *check.folder);

    const std::string lang = get_language();
    std::optional<Record> consent;
    if (opts.accept_terms) {
        const std::string folder = payload.package_dir();
        std::vector<std::string> missing = missing_legal_docs(lang, folder);
        if (!missing.empty()) {
            log("sessiz kurulum: --accept-terms verildi ama hukuki metinler pakette yok (" + join(missing, ", ") +
                "); onay KAYDEDİLMEDİ, program ilk açılışta soracak");
        } else {
            consent = build_consent(lang, payload.version, "installer-quiet", default_statements(), folder);
            log("sessiz kurulum: sözleşmeler --accept-terms ile kabul edildi");
        }
    }
    std::optional<Record> map_services;
    if (opts.map_services) map_services = build_map_services(lang, payload.version, "installer-quiet", true);

    // What the install only logs (shortcuts, registration, previous
    // installation, records, language preset) never changes the exit code.
    InstallRequest request = install_request(opts);
    request.install_dir = *check.folder;
    request.payload = payload;
    request.lang = lang;
    request.consent = std::move(consent);
    request.map_services = std::move(map_services);
    with_progress(opts, tr("{name} Kurulumu"), _("Kuruluyor…"),
                  [&](const Progress& progress) { install(request, progress); });
    return EXIT_OK;
}

}  // namespace

namespace {

// Where the quiet copy put the uninstall.exe that the uninstaller that handed
// over runs from; deleted once that uninstaller has ended.
std::string parked_uninstaller;

}  // namespace

// Between the stages of the quiet copy: uninstall.exe, which the uninstaller
// that handed over runs from, leaves the folder, so the final stage can finish
// at once and the code, which goes back only when the run ends (run), covers
// the whole job: the caller's job may end the copy as soon as the caller
// returns. When it cannot leave, a copy outside any job reports the first
// stage's outcome now and finishes once that uninstaller has ended; a copy
// that would end with it leaves the final stage to a later run.
bool release_uninstaller(const Options& opts, const UninstallResult& result) {
    if (opts.result_file.empty() || !result.program_removed) return true;
    const UninstallerAside aside = move_uninstaller_aside(result.install_dir, self_exe());
    if (aside.left) {
        parked_uninstaller = aside.parked;
        const std::string folder = parent_path(aside.parked);
        if (!aside.parked.empty() && !is_temp_copy_folder_name(base_name(folder)) && !opts.no_registry)
            schedule_logon_cleanup(folder, parking_cleanup_name());
        return true;
    }
    if (runs_in_a_job()) return false;
    log("kaldırma kopyası ilk aşamanın sonucunu bildiriyor, son aşama kaldırıcı kapandıktan sonra");
    if (write_result(opts.result_file, result.exit_code())) wait_for_pids(opts.wait_pids);
    return true;
}

int run_uninstall(Options& opts) {
    // The temporary copy cannot delete its own file: the user's next logon
    // removes its folder, unless a later run of the setup has done so first.
    if (opts.from_temp && !opts.no_registry) {
        if (const std::optional<std::string> self = self_exe();
            self && is_temp_copy_folder_name(base_name(parent_path(*self))))
            schedule_logon_cleanup(parent_path(*self));
    }
    if (!opts.wait_pids.empty() && opts.result_file.empty()) wait_for_pids(opts.wait_pids);

    std::optional<std::string> target = resolve_uninstall_dir(uninstall_request(opts));
    if (!target) throw SetupError(tr("Bu bilgisayarda kurulu bir {name} bulunamadı."), EXIT_NOT_INSTALLED);

    // The quiet temporary copy goes straight to the uninstall, which checks the
    // folder and the running program first thing; the uninstaller that handed
    // over had checked both a moment before.
    if (!(opts.quiet && opts.from_temp)) {
        check_uninstall_target(*target);
        if (opts.quiet && app_running(*target))
            throw SetupError(tr("{name} çalışıyor; kaldırılamadı. Programı kapatıp yeniden deneyin."), EXIT_RUNNING);

        if (std::optional<HandOff> copy = relaunch_from_temp(opts, *target)) {
            if (!opts.quiet) return EXIT_OK;  // the copy shows the wizard
            return wait_for_result(copy->process, copy->result_file);
        }
        if (!opts.quiet) return run_wizard(opts, std::nullopt, *target);
    }

    UninstallResult result;
    with_progress(opts, tr("{name} Kaldırma"), _("Kaldırılıyor…"), [&](const Progress& progress) {
        result = uninstall(uninstall_request(opts), *target, opts.delete_user_data, progress,
                           [&opts](const UninstallResult& r) { return release_uninstaller(opts, r); });
    });
    if (!result.program_removed && return_parked_uninstaller(parked_uninstaller, result.install_dir))
        parked_uninstaller.clear();
    return result.exit_code();
}

int run_setup(Options& opts) {
    // The language comes first, so that every later message is in it; it cannot fail.
    set_language(initial_language(opts.lang));
    if (opts.help) {  // a request for the usage ends the run, whatever else was given
        log("kullanım istendi");
        if (!opts.quiet) show_usage_window();
        return EXIT_OK;
    }
    try {
        // Every road needs the temporary folder (the data files, the log, the
        // uninstaller's copy): one that cannot be used is said as such, not
        // as a damaged package.
        require_usable_temp_dir();
        cleanup_stale_resource_dirs();
        cleanup_stale_temp_copies();
        if (is_uninstaller_build()) opts.uninstall = true;
        windowed_run = !opts.quiet;
        uninstalling_run = opts.uninstall;
        if (!opts.unknown.empty()) {
            log("bilinmeyen bağımsız değişkenler: " + log_list(opts.unknown));
            if (opts.quiet)
                throw SetupError(tr("Bilinmeyen bağımsız değişken: {args}", {{"args", join(opts.unknown, " ")}}),
                                 EXIT_BAD_ARGS);
        }
        if (opts.uninstall) return run_uninstall(opts);
        if (!opts.quiet) return run_wizard(opts, Package::load(), std::nullopt);
        return quiet_install(opts);
    } catch (...) {
        // A failure written for the user gets its message; any other the box
        // that says the setup failed and where its log is.
        const Failure failure = report_failure(std::current_exception());
        if (!opts.quiet) {
            if (failure.expected) show_error_box(failure.message, opts.uninstall);
            else show_unexpected_failure_window(opts.uninstall);
        }
        return failure.code;
    }
}

void report_crash() {
    if (windowed_run) show_unexpected_failure_window(uninstalling_run);
}

int run(const std::optional<std::vector<std::string>>& argv) {
    // The data folders in %TEMP% are removed by the same walk as program
    // files: through handles, never into a link that was planted inside.
    set_data_dir_remover([](const std::string& dir) { return remove_tree(dir); });
    Options opts = parse_args(argv ? *argv : process_args());
    // Before the first line, so that the administrator's file gets them all;
    // the temporary uninstaller copy is handed the absolute path.
    opts.log_file = set_log_copy(opts.log_file);
    int code = run_setup(opts);
    if (!opts.result_file.empty()) {
        // The caller (and its job, which may end this copy) goes as soon as
        // it reads the code: nothing of this run may be left to the exit.
        remove_own_data_dir();
        write_result(opts.result_file, code);
    }
    discard_parked_uninstaller(parked_uninstaller, opts.wait_pids);
    return code;
}

std::vector<std::string> process_args() {
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> out;
    if (!wargv) return out;
    for (int i = 1; i < argc; ++i) out.push_back(narrow(wargv[i]));
    LocalFree(wargv);
    return out;
}

}  // namespace kes
