#include "installer/procedures/uninstall.h"

#include "installer/base/env.h"
#include "installer/base/failure.h"
#include "installer/base/path_text.h"
#include "installer/base/fs_win.h"
#include "installer/consent/consent_store.h"
#include "installer/engine/core/envexpand.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/ops/removal.h"
#include "installer/engine/ops/siblings.h"
#include "installer/engine/ops/steps.h"
#include "installer/engine/core/validate.h"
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

std::optional<std::string> resolve_uninstall_dir(const UninstallRequest& request) {
    std::optional<std::string> self;
    if (request.dir.empty() && !request.from_temp) self = self_exe();
    return resolve_uninstall_dir(request, self, real_uninstall_system());
}

std::optional<std::string> resolve_uninstall_dir(const UninstallRequest& request, const std::optional<std::string>& self,
                                                  UninstallSystem& sys) {
    // What a person typed is expanded; the folder that the uninstaller hands
    // to its temporary copy is already a real path and is taken literally.
    if (!request.dir.empty())
        return win::absolute(plain_form(request.from_temp ? request.dir : expand_env_refs(request.dir, env_get)));
    // The temporary copy never takes its own folder; an uninstall.exe copied
    // into some other folder finds no installation there (uninstall.exe alone
    // never counts) and falls through to the registered one.
    if (self && !request.from_temp) {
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

namespace {

// What the uninstall's steps share.
struct Uninstall {
    const UninstallRequest& request;
    const std::string& install_dir;
    bool delete_user_data;
    const Progress& progress;
    UninstallSystem& sys;
    UninstallResult& result;
    std::vector<std::string> failed;  // owned entries the first stage could not remove
};

// The owned entries that stayed, in the log line `text`, followed by where the
// first of them failed and in which step.
void log_stayed(const std::string& text, const std::string& step, FailureContext where) {
    where.step = step;
    log(text + where.log_suffix());
}

// The first stage: the shortcuts, the scheduled tasks, every owned entry but
// uninstall.exe and the marker (which keep the folder recognisable, and the
// uninstaller available, until the rest is gone) with the setup's sibling
// folders. A shortcut that cannot be removed is logged and the uninstall goes
// on; entries that stay are reported through the result, never raised.
StepList first_stage(Uninstall& u) {
    Uninstall* const up = &u;  // the steps keep it: it outlives the list
    StepList steps;
    if (!u.request.no_shortcuts) {
        steps.add(Step{.name = "shortcuts",
                       .act = [up] {
                           report(up->progress, 0.1, "Kısayollar kaldırılıyor…");
                           up->result.shortcuts = up->sys.remove_shortcuts(up->install_dir);
                       },
                       .best_effort = true,
                       .failure_log = "kısayollar kaldırılamadı: "});
    }
    if (!u.request.no_tasks) {
        steps.add(Step{.name = "scheduled tasks", .act = [up] {
                           report(up->progress, 0.2, "Zamanlanmış taramalar kaldırılıyor…");
                           up->result.tasks = up->sys.remove_scheduled_tasks(up->install_dir);
                       }});
    }
    const std::string files_step = "program files";
    steps.add(Step{.name = files_step, .act = [up, files_step] {
                       report(up->progress, 0.35, "Program dosyaları siliniyor…");
                       FailureContext where;
                       up->failed = remove_program_files(up->install_dir, {{UNINSTALL_EXE, MARKER_NAME}, {}, false},
                                                         &where);
                       remove_own_siblings_beside(up->install_dir);  // foreign folders stay
                       if (up->failed.empty()) return;
                       // The registration, the user data and the consent key
                       // stay, so the installation is still listed and the
                       // uninstall can be run again.
                       up->result.leftovers = up->install_dir;
                       log_stayed("silinemeyen program öğeleri: " + log_list(up->failed) +
                                      " — kaldırma kaydı KORUNUYOR",
                                  files_step, where);
                   }});
    return steps;
}

// The final stage, after the first removed everything else: uninstall.exe and
// the marker, then, only when both went, the registration and the requested
// user data, then the folder when it is empty. The registration goes only
// once no program file is left in the folder, so an installation that keeps
// any file stays listed and its uninstall can be run again. uninstall.exe may
// still be held for a moment by the uninstaller that has just ended, hence the
// long wait; the marker goes only when uninstall.exe went, so an interrupted
// uninstall can be resumed.
StepList final_stage(Uninstall& u) {
    Uninstall* const up = &u;
    StepList steps;
    const std::string files_step = "final stage";
    steps.add(Step{.name = files_step, .act = [up, files_step] {
                       report(up->progress, 0.7, "Program dosyaları siliniyor…");
                       FailureContext where;
                       up->failed =
                           remove_program_files(up->install_dir, {{}, {UNINSTALL_EXE, MARKER_NAME}, true}, &where);
                       if (up->failed.empty()) return;
                       log_stayed("silinemedi (kullanımda): " + log_list(up->failed) + " — kaldırma kaydı KORUNUYOR",
                                  files_step, where);
                       up->result.leftovers = up->install_dir;
                       up->result.program_removed = false;
                   }});
    if (!u.request.no_registry) {
        steps.add(Step{.name = "registration", .act = [up] {
                           if (!up->failed.empty()) return;
                           // A registration that names another installation stays.
                           const std::optional<std::string> registered = up->sys.registered_install_dir();
                           if (!registered || same_or_inside(*registered, up->install_dir))
                               up->result.registry = up->sys.remove_registry();
                       }});
    }
    if (u.delete_user_data) {
        steps.add(Step{.name = "user data", .act = [up] {
                           if (!up->failed.empty()) return;
                           report(up->progress, 0.8, "Kullanıcı verileri siliniyor…");
                           const std::string data = user_data_dir();
                           if (win::is_dir(data) && !same_or_inside(up->install_dir, data))
                               up->result.user_data_deleted = remove_tree(data, 3);
                           if (!up->request.no_registry) up->result.consent_removed = up->sys.remove_consent_registry();
                       }});
    }
    steps.add(Step{.name = "folder", .act = [up] {
                       UninstallResult& r = up->result;
                       r.removed_dir = remove_dir_if_empty(up->install_dir);
                       r.kept_user_files = !r.removed_dir && up->failed.empty();
                   }});
    return steps;
}

}  // namespace

UninstallResult uninstall(const UninstallRequest& request, const std::string& install_dir, bool delete_user_data,
                          const Progress& progress, const BeforeFinal& before_final) {
    return uninstall(request, install_dir, delete_user_data, progress, before_final, real_uninstall_system());
}

UninstallResult uninstall(const UninstallRequest& request, const std::string& install_dir, bool delete_user_data,
                          const Progress& progress, const BeforeFinal& before_final, UninstallSystem& sys) {
    log("kaldırma başlıyor → " + install_dir + " (veri sil=" + log_bool(delete_user_data) +
        ", sessiz=" + log_bool(request.quiet) + ")");
    // Held through the final stage: one run changes a folder at a time.
    const FolderLock lock = lock_folder(install_dir, progress);
    check_uninstall_target(install_dir);
    if (sys.app_running(install_dir))
        throw SetupError(tr("{name} çalışıyor; kaldırılamadı. Programı kapatıp yeniden deneyin."), EXIT_RUNNING);

    UninstallResult r;
    r.install_dir = install_dir;
    Uninstall u{request, install_dir, delete_user_data, progress, sys, r, {}};

    first_stage(u).run();
    r.program_removed = u.failed.empty();
    // Between the stages the hand-off moves uninstall.exe, which the
    // uninstaller that started it still runs from, out of the folder. When it
    // cannot, and the final stage could not outlive that uninstaller either,
    // the installation stays as it is (registered, uninstall.exe and marker in
    // place) for a later run to finish.
    bool final_now = true;
    if (before_final) final_now = before_final(r);
    if (u.failed.empty() && !final_now) {
        log("son aşama yapılmadı: uninstall.exe klasörden çıkarılamadı — kaldırma kaydı KORUNUYOR");
        r.leftovers = install_dir;
        r.program_removed = false;
    } else if (u.failed.empty()) {
        final_stage(u).run();
    }

    report(progress, 1.0, "Tamamlandı.");
    log("kaldırma tamam: program silindi=" + log_bool(r.program_removed) + ", klasör silindi=" +
        log_bool(r.removed_dir) + ", kullanıcı dosyaları bırakıldı=" + log_bool(r.kept_user_files) +
        ", kısayol=" + std::to_string(r.shortcuts.size()) + ", görev=" + std::to_string(r.tasks.size()) +
        ", kayıt=" + log_bool(r.registry) + ", veri silindi=" + log_bool(r.user_data_deleted));
    return r;
}

}  // namespace kes
