// The new version is unpacked into a tagged staging folder beside the
// installation folder and moved into place only when it is complete. On an
// update the old version's own entries go to a tagged backup folder first and
// come back when anything fails, so a failed update leaves the old version
// working; entries the user keeps in the installation folder are never moved.
// An interrupted run leaves tagged sibling folders that the next run
// recognises as its own: it puts an old version back and deletes them.
//
// sibling and the member-path rule are portable; the rest is the Windows build.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "installer/engine/archive/package_archive.h"
#include "installer/engine/archive/zip_reader.h"
#include "installer/foundation/progress.h"

namespace kes {

// The path in the same parent folder named like `install_dir` followed by
// `suffix`: C:\Apps\Kestrune + ".~kesetup-new" -> C:\Apps\Kestrune.~kesetup-new.
std::string sibling(std::string_view install_dir, std::string_view suffix);

// Where an install or update does its moves. Every move is a rename, so the
// staging and backup folders must be on the volume of the folder that is
// written: when the installation folder is itself a link (a junction to
// another drive, say), that is the folder the link resolves to, and the moves
// happen there, beside it; otherwise the installation folder as given.
struct SwapPlace {
    std::string folder;   // the folder the entries are moved in and out of
    std::string staging;  // sibling(folder, STAGING_SUFFIX)
    std::string backup;   // sibling(folder, BACKUP_SUFFIX)
};
// `link_target`: what `install_dir` resolves to when it is a link, else nullopt.
SwapPlace swap_place(std::string_view install_dir, const std::optional<std::string>& link_target);

// Where a package member lands: the absolute path below the extraction folder
// `target_abs` (absolute form), or nullopt when the name is refused (it
// would leave the folder, or is a name Windows would not store as written).
std::optional<std::string> member_destination(std::string_view target_abs, std::string_view member_name);

// True when `path` is a sibling folder of the setup's own: a real folder (not
// a link) that holds the staging tag as a file, or is empty, or holds a valid
// ownership marker and nothing that the marker does not claim (a complete
// staged version whose tag was already removed).
bool is_setup_temp(const std::string& path);

// Removes a leftover sibling folder. Nothing there: returns. Not the setup's
// own: SetupError with EXIT_BAD_ARGS. Still there after 3 tries: SetupError
// with EXIT_ERROR. The tag goes last, so a folder that resists stays tagged.
void clear_setup_temp(const std::string& path);

// Removes a sibling folder of the setup's own (tag last) in `attempts` passes;
// true when it is gone. Never throws.
bool remove_setup_temp(const std::string& path, int attempts);

// Removes, in one pass each, the setup's own staging, backup and parking
// folders beside an installation folder that is going away, and beside what
// it resolves to when it is a link (where an update through the link keeps
// them). Folders that are not the setup's own stay.
void remove_leftover_siblings(const std::string& install_dir);

// Moves the entry `name` of `install_dir` into a new tagged sibling folder
// (PARKED_SUFFIX) beside the folder the installation really lives in: a
// rename on the installation's own volume, which a running program's file
// allows, so that the installation folder can be emptied. A parking folder of
// the setup's own left by an earlier run is removed first; anything else
// standing at its name is left alone and fails the move. Answers the entry's
// new path; throws win::OsError.
std::string park_beside(const std::string& install_dir, const std::string& name);

// Unpacks the archive into the existing folder `target`, reporting progress
// from `lo` to `hi` after every 25th member and after the last. Returns the
// number of file members. A damaged archive or a member name that would leave
// `target` raises SetupError with the package message and EXIT_PAYLOAD;
// nothing is ever written outside `target`. Other read and write failures
// pass on unchanged (kes::win::OsError).
// Every member name is judged, and every folder made, before any file is
// written; the files are written by a pool of threads, each taking a piece of
// the archive (package_archive.h) at a time. Members that together hold more
// than the archive's unpacked_limit are a damaged package.
using PackageOpener = std::function<std::unique_ptr<PackageArchive>()>;
int extract_payload(const PackageOpener& open_package, const std::string& target, const Progress& progress,
                    double lo = 0.1, double hi = 0.85);
// The same for a ZIP archive; `open_archive` gives a new reader of it each
// time it is called: one for the list of members and one for each thread.
int extract_payload(const ArchiveOpener& open_archive, const std::string& target, const Progress& progress,
                    double lo = 0.1, double hi = 0.85);
// The same for the archive file at `zip_path`.
int extract_payload(const std::string& zip_path, const std::string& target, const Progress& progress,
                    double lo = 0.1, double hi = 0.85);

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

// swap_place for the folder on disk (Windows build).
SwapPlace swap_place(std::string_view install_dir);

// Moves the staged version into `target`: one rename when `target` is absent
// or empty; otherwise the old owned entries to `backup`, the new entries in
// (the marker last). Any failure puts everything back and raises SetupError
// with EXIT_RUNNING. The steps and their rollback are run_swap (swap_plan.h)
// over the real folders.
void swap_into_place(const std::string& staging, const std::string& target, const std::string& backup);

}  // namespace kes
