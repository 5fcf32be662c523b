// Test-only stops at the critical points of extraction, swap, rollback and
// backup recovery, so that tests can show what an interrupted run leaves on
// disk and that the next run repairs it.
//
// Only where KES_CRASH_HOOKS is defined: by the engine's test-only twin
// kes_engine_ops_crash, which only the crash tests link; never the product. There,
// crash_point(name, n) ends the process at once with TerminateProcess and exit
// code 99 when the environment variable KES_CRASH_AT names that point: either
// "name" (its first occurrence) or "name:n". Elsewhere it compiles to nothing.
//
// Most points sit at step boundaries: a step list (steps.h) passes the point
// of a step once its act is done, as STEP_CRASH_POINTS below names it by the
// step's name, with n counting the steps of that list that pass the same
// point. The others are crash_point calls inside the work.
//
// Points (n counts from 1 within one call of the operation):
//   extract.member        after n members of the archive were written (folders first, then
//                         files in the order the workers finish them)
//   delta.made            a delta: n files were made from the installed version (patches first,
//                         then the unchanged files in the order the workers finish them)
//   install.staged_unverified  package hashed while unpacked: the staging folder is complete
//                         (marker included), the digest not yet known
//   install.verified      the same, the digest found good, the swap not yet begun
//                         (after the step "await digest")
//   install.rejected      the digest found bad: the staging folder is gone, folders this
//                         run made above the target not yet
//   swap.fresh_untagged   fresh target: the staging tag was deleted, the rename not yet done
//                         (after "untag staging")
//   swap.fresh_renamed    fresh target: the staging folder now is the installation folder
//                         (after "rename staging to target")
//   swap.backup_created   update: the backup folder and its tag exist, nothing moved yet
//                         (after "make backup")
//   swap.moved_out        update: old owned entry n is in the backup folder (after "move out NAME")
//   swap.moved_in         update: new entry n is in the installation folder (after "move in NAME")
//   swap.done             update: every new entry is in place, the backup not yet removed
//   swap.backup_removed   update: the backup folder was removed, the staging folder not yet
//                         (after "remove backup")
//   rollback.returned_in  rollback: new entry n is back in the staging folder
//   rollback.returned_out rollback: old entry n is back in the installation folder
//   recover.staged        recover_staging: new entry n is back in the staging folder
//   recover.moved         recover_backup: backup entry n is back in the installation folder
#pragma once

#include <string_view>

namespace kes {

#ifdef KES_CRASH_HOOKS
void crash_point(std::string_view name, long n = 1);
#else
inline void crash_point(std::string_view, long = 1) {}
#endif

// True when KES_CRASH_AT=`spec` stops at crash_point(name, n): spec is "name"
// (then n must be 1) or "name:n". Portable, for tests.
bool crash_spec_matches(std::string_view spec, std::string_view name, long n);

// The step boundaries that are crash points: a step of this name passes this
// point once its act is done. A name that ends in a blank stands for every
// step whose name begins with it ("move out " for each entry of the swap).
struct StepCrashPoint {
    std::string_view step;
    std::string_view point;
};
inline constexpr StepCrashPoint STEP_CRASH_POINTS[] = {
    {"await digest", "install.verified"},
    {"untag staging", "swap.fresh_untagged"},
    {"rename staging to target", "swap.fresh_renamed"},
    {"make backup", "swap.backup_created"},
    {"move out ", "swap.moved_out"},
    {"move in ", "swap.moved_in"},
    {"remove backup", "swap.backup_removed"},
};

// The point the step `step_name` passes when done ("" for none). Portable, for tests.
std::string_view step_crash_point(std::string_view step_name);

}  // namespace kes
