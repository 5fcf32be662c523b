#include "installer/procedures/uninstall.h"

#include <exception>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/fs_win.h"
#include "installer/consent/consent_store.h"
#include "installer/engine/envexpand.h"
#include "installer/engine/fileops.h"
#include "installer/engine/marker.h"
#include "installer/engine/removal.h"
#include "installer/engine/staging.h"
#include "installer/engine/validate.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"
#include "installer/procedures/folder_lock.h"
#include "installer/windows/app_running.h"
#include "installer/windows/registry.h"
#include "installer/windows/shortcuts.h"
#include "installer/windows/tasks.h"

namespace kes {

int UninstallResult::exit_code() const { return program_removed ? EXIT_OK : EXIT_ERROR; }

// ---- the real system steps

bool UninstallSystem::app_running(const std::string& install_dir) { return kes::app_running(install_dir); }
std::vector<std::string> UninstallSystem::remove_shortcuts(const std::string& install_dir) {
    return kes::remove_shortcuts(install_dir);
}
std::vector<std::string> UninstallSystem::remove_scheduled_tasks(const std::string& install_dir) {
    return kes::remove_scheduled_tasks(install_dir);
}
std::optional<std::string> UninstallSystem::registered_install_dir() { return kes::registered_install_dir(); }
bool UninstallSystem::remove_registry() { return kes::remove_registry(); }
bool UninstallSystem::remove_consent_registry() { return kes::remove_consent_registry(); }

UninstallSystem& real_uninstall_system() {
    static UninstallSystem sys;
    return sys;
}

// ---- choosing and checking the folder

std::optional<std::string> resolve_uninstall_dir(const UninstallRequest& opts) {
    std::optional<std::string> self;
    if (opts.dir.empty() && !opts.from_temp) self = self_exe();
    return resolve_uninstall_dir(opts, self, real_uninstall_system());
}

std::optional<std::string> resolve_uninstall_dir(const UninstallRequest& opts, const std::optional<std::string>& self,
                                                  UninstallSystem& sys) {
    // What a person typed is expanded; the folder that the uninstaller hands
    // to its temporary copy is already a real path and is taken literally.
    if (!opts.dir.empty()) return win::absolute(opts.from_temp ? opts.dir : expand_env_refs(opts.dir, env_get));
    // The temporary copy never takes its own folder; an uninstall.exe copied
    // into some other folder finds no installation there (uninstall.exe alone
    // never counts) and falls through to the registered one.
    if (self && !opts.from_temp) {
        const std::string own = parent_path(*self);
        if (!is_forbidden_dir(own) && looks_installed(own)) return own;
    }
    return sys.registered_install_dir();
}

void check_uninstall_target(const std::string& install_dir) {
    if (is_forbidden_dir(install_dir))
        throw SetupError(_("Bu klasör kullanılamaz: bir sürücünün kökü ya da sistem klasörü."), EXIT_BAD_ARGS);
    if (same_or_inside(user_data_dir(), install_dir) || !win::is_dir(install_dir) || !looks_installed(install_dir))
        throw SetupError(tr("Kurulu bir {name} bulunamadı: {path}", {{"path", install_dir}}), EXIT_NOT_INSTALLED);
}

// ---- the uninstall

UninstallResult uninstall(const UninstallRequest& opts, const std::string& install_dir, bool delete_user_data,
                          const Progress& progress, const BeforeFinal& before_final) {
    return uninstall(opts, install_dir, delete_user_data, progress, before_final, real_uninstall_system());
}

UninstallResult uninstall(const UninstallRequest& opts, const std::string& install_dir, bool delete_user_data,
                          const Progress& progress, const BeforeFinal& before_final, UninstallSystem& sys) {
    auto report = [&progress](double fraction, const char* msgid) {
        if (progress) progress(fraction, _(msgid));
    };
    log("kaldırma başlıyor → " + install_dir + " (veri sil=" + log_bool(delete_user_data) +
        ", sessiz=" + log_bool(opts.quiet) + ")");
    // Held through the final stage: one run changes a folder at a time.
    const FolderLock lock = lock_folder(install_dir, progress);
    check_uninstall_target(install_dir);
    if (sys.app_running(install_dir))
        throw SetupError(tr("{name} çalışıyor; kaldırılamadı. Programı kapatıp yeniden deneyin."), EXIT_RUNNING);

    UninstallResult r;
    r.install_dir = install_dir;

    if (!opts.no_shortcuts) {
        report(0.1, "Kısayollar kaldırılıyor…");
        try {
            r.shortcuts = sys.remove_shortcuts(install_dir);
        } catch (const std::exception& e) {
            log(std::string("kısayollar kaldırılamadı: ") + e.what());
        } catch (...) {
            log("kısayollar kaldırılamadı: unknown exception");
        }
    }
    if (!opts.no_tasks) {
        report(0.2, "Zamanlanmış taramalar kaldırılıyor…");
        r.tasks = sys.remove_scheduled_tasks(install_dir);
    }

    // First stage: everything but uninstall.exe and the marker, which keep the
    // folder recognisable (and the uninstaller available) until the rest is gone.
    report(0.35, "Program dosyaları siliniyor…");
    const std::vector<std::string> failed = remove_program_files(install_dir, {{UNINSTALL_EXE, MARKER_NAME}, {}, false});
    // Beside the folder itself, and beside what it resolves to when it is a
    // link, where an update through the link keeps them.
    const SwapPlace place = swap_place(install_dir);
    for (const std::string& side : {sibling(install_dir, STAGING_SUFFIX), sibling(install_dir, BACKUP_SUFFIX),
                                    place.staging, place.backup}) {
        if (is_setup_temp(side)) remove_setup_temp(side, 1);  // foreign folders stay
    }

    if (!failed.empty()) {
        // The registration, the user data and the consent key stay, so the
        // installation is still listed and the uninstall can be run again.
        r.leftovers = install_dir;
        log("silinemeyen program öğeleri: " + log_list(failed) + " — kaldırma kaydı KORUNUYOR");
    } else {
        if (!opts.no_registry) {
            // A registration that names another installation stays.
            const std::optional<std::string> registered = sys.registered_install_dir();
            if (!registered || same_or_inside(*registered, install_dir)) r.registry = sys.remove_registry();
        }
        if (delete_user_data) {
            report(0.8, "Kullanıcı verileri siliniyor…");
            const std::string data = user_data_dir();
            if (win::is_dir(data) && !same_or_inside(install_dir, data)) r.user_data_deleted = remove_tree(data, 3);
            if (!opts.no_registry) r.consent_removed = sys.remove_consent_registry();
        }
    }
    r.program_removed = failed.empty();

    if (before_final) before_final(r);

    if (failed.empty()) {
        report(0.9, "Program dosyaları siliniyor…");
        // uninstall.exe may still be held for a moment by the uninstaller that
        // has just ended, hence the long wait; the marker goes last, and only
        // when uninstall.exe went, so an interrupted uninstall can be resumed.
        const std::vector<std::string> last =
            remove_program_files(install_dir, {{}, {UNINSTALL_EXE, MARKER_NAME}, true});
        if (!last.empty()) {
            log("silinemedi (kullanımda): " + log_list(last));
            r.leftovers = install_dir;
            r.program_removed = false;
        }
        r.removed_dir = remove_dir_if_empty(install_dir);
        r.kept_user_files = !r.removed_dir && last.empty();
    }

    report(1.0, "Tamamlandı.");
    log("kaldırma tamam: program silindi=" + log_bool(r.program_removed) + ", klasör silindi=" +
        log_bool(r.removed_dir) + ", kullanıcı dosyaları bırakıldı=" + log_bool(r.kept_user_files) +
        ", kısayol=" + std::to_string(r.shortcuts.size()) + ", görev=" + std::to_string(r.tasks.size()) +
        ", kayıt=" + log_bool(r.registry) + ", veri silindi=" + log_bool(r.user_data_deleted));
    return r;
}

}  // namespace kes
