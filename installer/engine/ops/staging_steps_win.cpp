#include "installer/engine/ops/staging_steps.h"
#include "installer/engine/ops/swap.h"
#include "installer/engine/ops/delta.h"

#include <windows.h>

#include <exception>
#include <stdexcept>

#include "installer/base/path_text.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/engine/core/marker.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"

namespace kes {

namespace {

void make_staging_folder(StagingRun& run) {
    const std::string& staging = run.place.staging;
    try {
        win::create_dirs(parent_path(run.place.folder));
        if (!CreateDirectoryW(win::long_path(staging).c_str(), nullptr))
            win::throw_last_error("CreateDirectoryW", staging);
        run.made_staging = true;
        write_staging_tag(staging, false);
    } catch (const std::exception& e) {
        throw SetupError(tr("Kurulum klasörü hazırlanamadı: {detail}", {{"detail", failure_text(e)}}), EXIT_ERROR, e);
    }
}

void check_contents(const std::string& staging) {
    if (!win::is_file(join_path(staging, EXE_NAME)) || !win::is_real_dir(join_path(staging, INTERNAL_DIR)))
        throw package_damaged();
}

const DeltaManifest& delta_of(const StagingRun& run, InstallStep step) {
    if (!run.delta) throw std::logic_error("delta step without a delta: " + std::string(step_name(step)));
    return *run.delta;
}

// The procedure's work for `step`; a step of the procedure without one is unbound.
ProcedureWork* work_of(ProcedureWork* procedure, InstallStep step) {
    if (!procedure) throw std::logic_error("install step without its work: " + std::string(step_name(step)));
    return procedure;
}

// After the swap the new version is in place: a shortcut or a record that
// cannot be written is logged and never takes it back.
void after_swap(Step& s, std::string failure_log) {
    s.best_effort = true;
    s.failure_log = std::move(failure_log);
}

}  // namespace

Step bind_install_step(InstallStep step, StagingRun& run, ProcedureWork* procedure) {
    const SwapPlace* place = &run.place;  // the steps keep it: `run` outlives the list
    Step s{.name = std::string(step_name(step))};
    switch (step) {
    case InstallStep::check_base:
        // Changes nothing: a delta for another installation is refused
        // before the leftovers of an earlier run are touched.
        s.act = [r = &run] { check_delta_base(delta_of(*r, InstallStep::check_base), r->place); };
        break;
    case InstallStep::repair:
        // An earlier swap cut short may have left the only copy of the old
        // version in the backup folder: take back the new entries it had
        // already moved in, then put the old version back, before the
        // leftovers are cleared. Repairs are never undone.
        s.act = [place] {
            recover_staging(place->folder, place->staging, place->backup);
            recover_backup(place->folder, place->backup);
        };
        break;
    case InstallStep::clear_leftovers:
        s.act = [place] {
            clear_sibling_for_use(place->staging);
            clear_sibling_for_use(place->backup);
        };
        break;
    case InstallStep::staging_folder:
        // Undone by removing the staging folder with everything later steps
        // put into it. Not when making it failed: a folder this run could not
        // make may not be its own, and a half-made one (empty or tagged) is
        // cleared by the next run.
        s.act = [r = &run] { make_staging_folder(*r); };
        s.undo = [place] { remove_own_sibling(place->staging, 2); };
        break;
    // These write inside the staging folder only: the staging folder's undo
    // takes them back.
    case InstallStep::extract:
        s.act = [r = &run] {
            // A delta's package holds a few files; making the rest takes longer.
            r->files = extract_package(r->open_package, r->place.staging, r->progress, 0.1, r->delta ? 0.3 : 0.85);
            if (r->extracted) r->extracted();
        };
        break;
    case InstallStep::assemble:
        s.act = [r = &run] {
            const DeltaManifest& delta = delta_of(*r, InstallStep::assemble);
            const std::string patches = r->read_patches ? r->read_patches() : std::string{};
            r->files += assemble_delta(delta, patches, r->place, r->progress, 0.3, 0.85);
        };
        break;
    case InstallStep::check_contents:
        s.act = [place] { check_contents(place->staging); };
        break;
    case InstallStep::uninstaller:
        s.act = [w = work_of(procedure, step)] { w->copy_uninstaller(); };
        break;
    case InstallStep::marker:
        s.act = [r = &run] { write_marker(r->place.staging, r->version); };
        break;
    case InstallStep::await_digest:
        // The swap waits for a good digest.
        s.act = [w = work_of(procedure, step)] { w->await_digest(); };
        break;
    case InstallStep::swap:
        // A swap that fails undoes its own moves (swap_plan.h); once done, it
        // is the point of no return.
        s.act = [r = &run] {
            if (r->progress) r->progress(0.88, _("Dosyalar yerine yerleştiriliyor…"));
            swap_into_place(r->place.staging, r->place.folder, r->place.backup);
        };
        break;
    case InstallStep::shortcuts:
        s.act = [w = work_of(procedure, step)] { w->create_shortcuts(); };
        after_swap(s, "kısayol oluşturulamadı: ");
        break;
    case InstallStep::registration:
        s.act = [w = work_of(procedure, step)] { w->write_registration(); };
        after_swap(s, "kaldırma kaydı yazılamadı: ");
        break;
    case InstallStep::remove_previous:
        s.act = [w = work_of(procedure, step)] { w->remove_previous(); };
        after_swap(s, "önceki kurulum kaldırılamadı: ");
        break;
    case InstallStep::language:
        s.act = [w = work_of(procedure, step)] { w->preseed_language(); };
        after_swap(s, "dil ön ayarı yazılamadı: ");
        break;
    case InstallStep::consent:
        s.act = [w = work_of(procedure, step)] { w->write_consent(); };
        after_swap(s, "onay kaydı yazılamadı: ");
        break;
    case InstallStep::map_services:
        s.act = [w = work_of(procedure, step)] { w->write_map_services(); };
        after_swap(s, "harita servisleri kaydı yazılamadı: ");
        break;
    }
    return s;
}

}  // namespace kes
