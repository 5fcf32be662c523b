// The new version moves into place only when it is complete. On an update the
// old version's own entries go to the backup folder first and come back when
// anything fails, so a failed update leaves the old version working; entries
// the user keeps in the installation folder are never moved. A swap cut short
// (a crash, a power cut) is put right by the next run: recover_staging then
// recover_backup. Windows build.
#pragma once

#include <string>

namespace kes {

// Takes back what a swap cut short had already moved into the installation
// folder, so that the folder is as it was before that swap and recover_backup
// can put the old version back. Acts only when both the staging and the backup
// folder are the setup's own and the staging folder holds a valid marker; it
// moves exactly the entries that marker names which are missing from the
// staging folder and present in the installation folder, back into the staging
// folder (plain renames). True when at least one entry was moved. Never
// throws; failures are logged. Call it just before recover_backup.
bool recover_staging(const std::string& install_dir, const std::string& staging, const std::string& backup);

// Puts an old version back from the backup folder when an earlier swap was cut
// short and the installation folder lacks the program. True when at least one
// entry was moved back. Never throws; failures are logged.
bool recover_backup(const std::string& install_dir, const std::string& backup);

// Moves the staged version into `target`: one rename when `target` is absent
// or empty; otherwise the old owned entries to `backup`, the new entries in
// (the marker last). Any failure puts everything back and raises SetupError
// with EXIT_RUNNING. The steps and their rollback are run_swap (swap_plan.h)
// over the real folders.
void swap_into_place(const std::string& staging, const std::string& target, const std::string& backup);

}  // namespace kes
