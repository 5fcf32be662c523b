#include "installer/engine/ops/swap_plan.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "installer/base/failure.h"
#include "installer/base/path_text.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/engine/ops/steps.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"

namespace kes {

namespace {

std::string in(const std::string& dir, const std::string& name) { return join_path(dir, name); }

SwapListing read_listing(SwapFs& fs, const std::string& staging, const std::string& target) {
    SwapListing listing;
    if (!fs.exists(target)) return listing;
    if (fs.is_real_dir(target) && fs.list(target).empty()) {
        listing.target = SwapListing::Target::empty_folder;
        return listing;
    }
    listing.target = SwapListing::Target::other;
    for (std::string& name : fs.owned_entries(target)) {
        const bool there = fs.exists(in(target, name));
        listing.owned.emplace_back(std::move(name), there);
    }
    listing.staged = fs.list(staging);
    return listing;
}

// The rollback's own counts: n of rollback.returned_in / returned_out counts
// the entries that did go back, from 1 within one rollback.
struct Returned {
    long in = 0;
    long out = 0;
};

Step step(std::string name, std::function<void()> act) {
    Step s;
    s.name = std::move(name);
    s.act = std::move(act);
    return s;
}

void add_fresh_steps(StepList& list, SwapFs& fs, const SwapPlan& plan, const std::string& staging,
                     const std::string& target) {
    // Without its tag the staging folder is taken for the installation it is
    // about to become. Undone by tagging it again when the tag is missing,
    // which is right however far the deletion got.
    const std::string tag = in(staging, STAGING_TAG);
    Step untag = step("untag staging", [&fs, tag] { fs.delete_file(tag); });
    untag.undo = [&fs, staging, tag] {
        if (fs.is_real_dir(staging) && !fs.exists(tag)) fs.write_tag(staging, true);
    };
    untag.undo_when_failed = true;
    list.add(std::move(untag));

    if (plan.remove_empty_target) {
        // Undone by making the empty folder again; a removal that failed
        // removed nothing, so there is nothing to make.
        Step remove = step("remove empty target", [&fs, target] { fs.remove_dir(target); });
        remove.undo = [&fs, target] { fs.make_dir(target); };
        list.add(std::move(remove));
    }

    // A rename happens whole or not at all: nothing to undo when it failed.
    list.add(step("rename staging to target", [&fs, staging, target] { fs.move(staging, target, 3); }));
}

void add_backup_step(StepList& list, SwapFs& fs, const std::string& backup) {
    // Undone by removing the backup folder when nothing but its tag is left
    // in it; also when making it failed half-way (an empty or tag-only folder
    // is the setup's own). Anything the rollback could not return stays in it,
    // tagged, so that the next run puts it back: that undo fails, naming what
    // stayed and where.
    Step make_backup = step("make backup", [&fs, backup] {
        fs.make_dir(backup);
        fs.write_tag(backup, false);
    });
    make_backup.undo = [&fs, backup] {
        if (!fs.is_real_dir(backup)) return;
        std::vector<std::string> left = fs.list(backup);
        std::erase_if(left, [](const std::string& name) { return same_text_ci(name, STAGING_TAG); });
        if (left.empty()) {
            FailureContext ignored;  // a tag-only folder that stays is the setup's own: the next run clears it
            fs.remove_own_sibling(backup, 1, ignored);
            return;
        }
        ContextError kept("yedek korunuyor, geri dönmeyen öğeler: " + log_list(left));
        kept.context().path = backup;
        throw kept;
    };
    make_backup.undo_when_failed = true;
    list.add(std::move(make_backup));
}

// Every move is one rename, whole or not at all: a move that failed has
// nothing to undo. An entry that cannot go back stays where it is, and the
// list logs the failed undo with the step, the call and both paths (the
// backup keeps its tag, so the next run puts it back).
void add_move_steps(StepList& list, SwapFs& fs, const SwapPlan& plan, const std::string& staging,
                    const std::string& target, const std::string& backup, Returned& returned) {
    for (const std::string& name : plan.move_out) {
        Step out = step("move out " + name,
                        [&fs, from = in(target, name), to = in(backup, name)] { fs.move(from, to, 6); });
        out.undo = [&fs, &returned, from = in(backup, name), to = in(target, name)] {
            fs.move_once(from, to);
            crash_point("rollback.returned_out", ++returned.out);
        };
        list.add(std::move(out));
    }
    for (const std::string& name : plan.move_in) {
        Step into = step("move in " + name,
                         [&fs, from = in(staging, name), to = in(target, name)] { fs.move(from, to, 3); });
        into.undo = [&fs, &returned, from = in(target, name), to = in(staging, name)] {
            fs.move_once(from, to);
            crash_point("rollback.returned_in", ++returned.in);
        };
        list.add(std::move(into));
    }
}

// A sibling folder removed, or a failure that names it and says where its
// removal failed, for the list to log.
void remove_sibling(SwapFs& fs, const std::string& folder, int attempts) {
    FailureContext why;
    if (fs.remove_own_sibling(folder, attempts, why)) return;
    ContextError stayed(folder);
    stayed.context() = std::move(why);
    throw stayed;
}

// The new version is in place: tidying up never takes it back. A folder that
// stays is logged (with the step, the call, the path and the code) and
// cleared by the next run, which finds it tagged.
void add_tidy_steps(StepList& list, SwapFs& fs, const std::string& staging, const std::string& backup) {
    Step remove_backup = step("remove backup", [&fs, backup] {
        crash_point("swap.done");
        remove_sibling(fs, backup, 4);
    });
    remove_backup.best_effort = true;
    remove_backup.failure_log = "yedek klasörü silinemedi: ";
    list.add(std::move(remove_backup));

    Step remove_staging = step("remove staging", [&fs, staging] { remove_sibling(fs, staging, 2); });
    remove_staging.best_effort = true;
    remove_staging.failure_log = "hazırlık klasörü silinemedi: ";
    list.add(std::move(remove_staging));
}

}  // namespace

SwapPlan plan_swap(const SwapListing& listing) {
    SwapPlan plan;
    if (listing.target != SwapListing::Target::other) {
        plan.fresh = true;
        plan.remove_empty_target = listing.target == SwapListing::Target::empty_folder;
        return plan;
    }
    for (const auto& [name, there] : listing.owned)
        if (there && !same_text_ci(name, STAGING_TAG)) plan.move_out.push_back(name);
    for (const std::string& name : listing.staged)
        if (!same_text_ci(name, STAGING_TAG)) plan.move_in.push_back(name);
    std::sort(plan.move_in.begin(), plan.move_in.end(), [](const std::string& a, const std::string& b) {
        const bool am = same_text_ci(a, MARKER_NAME), bm = same_text_ci(b, MARKER_NAME);
        if (am != bm) return bm;
        return a < b;
    });
    return plan;
}

void run_swap(SwapFs& fs, const std::string& staging, const std::string& target, const std::string& backup) {
    Returned returned;
    StepList list;
    try {
        const SwapPlan plan = plan_swap(read_listing(fs, staging, target));
        if (plan.fresh) {
            add_fresh_steps(list, fs, plan, staging, target);
        } else {
            add_backup_step(list, fs, backup);
            add_move_steps(list, fs, plan, staging, target, backup, returned);
            add_tidy_steps(list, fs, staging, backup);
        }
        list.run();
    } catch (const std::exception& e) {
        throw SetupError(tr("Eski sürümün dosyaları değiştirilemedi. {name} ya da klasördeki bir dosya açık "
                            "olabilir; kapatıp yeniden deneyin. ({detail})",
                            {{"detail", failure_text(e)}}),
                         EXIT_RUNNING, e);
    }
}

}  // namespace kes
