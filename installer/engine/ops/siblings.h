// The setup's own folders beside an installation: the staging folder the new
// version is unpacked into, the backup folder an update moves the old
// version's entries to, and the parking folder an uninstall moves its running
// uninstall.exe to. Each is tagged as the setup's own (the staging tag) before
// anything goes in, so an interrupted run leaves folders the next run
// recognises, puts an old version back from and deletes.
//
// Their names (sibling) and the tag's test (is_tagged_sibling) are
// engine/core's sibling_tag.h, which the folder check shares.
//
// swap_place over a given link target is portable; the rest is the Windows
// build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "installer/base/failure.h"
#include "installer/engine/core/sibling_tag.h"

namespace kes {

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

// True when `path` is a sibling folder of the setup's own: a real folder (not
// a link) that holds the staging tag as a file, or is empty, or holds a valid
// ownership marker and nothing that the marker does not claim (a complete
// staged version whose tag was already removed).
bool is_own_sibling(const std::string& path);

// Removes a leftover sibling folder. Nothing there: returns. Not the setup's
// own: SetupError with EXIT_BAD_ARGS. Still there after 3 tries: SetupError
// with EXIT_ERROR. The tag goes last, so a folder that resists stays tagged.
void clear_sibling_for_use(const std::string& path);

// Removes a sibling folder of the setup's own (tag last) in `attempts` passes;
// true when it is gone. Never throws.
bool remove_own_sibling(const std::string& path, int attempts);
// The same; when the folder stays, `why` holds the first system call that
// failed in the last pass (the call, the path, the code), else it is empty.
bool remove_own_sibling(const std::string& path, int attempts, FailureContext& why);

// Removes, in one pass each, the setup's own staging, backup and parking
// folders beside an installation folder that is going away, and beside what
// it resolves to when it is a link (where an update through the link keeps
// them). Folders that are not the setup's own stay.
void remove_own_siblings_beside(const std::string& install_dir);

// Moves the entry `name` of `install_dir` into a new tagged sibling folder
// (PARKED_SUFFIX) beside the folder the installation really lives in: a
// rename on the installation's own volume, which a running program's file
// allows, so that the installation folder can be emptied. A parking folder of
// the setup's own left by an earlier run is removed first; anything else
// standing at its name is left alone and fails the move. Answers the entry's
// new path; throws win::OsError.
std::string park_beside(const std::string& install_dir, const std::string& name);

// Writes the staging tag into `folder`. `replace` writes it even when one is
// there; otherwise an existing tag (or any entry of that name) fails.
// Throws win::OsError.
void write_staging_tag(const std::string& folder, bool replace);

// swap_place for the folder on disk (Windows build).
SwapPlace swap_place(std::string_view install_dir);

}  // namespace kes
