// Removal of an installation's own program files. Only the entries that the
// installation owns are touched, in the order owned_entries gives them; the
// folder itself goes only when nothing else is left in it.
#pragma once

#include <string>
#include <vector>

namespace kes {

// Tries per owned entry, and for uninstall.exe when the uninstaller that has
// just ended may still hold it (pauses of 0.5 s between tries).
inline constexpr int REMOVE_TRIES = 4;
inline constexpr int REMOVE_TRIES_LONG_WAIT = 30;

struct RemoveOptions {
    std::vector<std::string> skip;  // names passed over
    std::vector<std::string> only;  // when not empty, only these names are tried
    bool long_wait = false;         // uninstall.exe gets REMOVE_TRIES_LONG_WAIT tries
};

// Deletes the owned entries of `install_dir` and returns the names that stayed,
// in the order they were tried. The marker is kept (and not reported) while
// any other entry of this call stayed, so the folder is still recognised as an
// installation and the removal can be run again. Never throws.
std::vector<std::string> remove_program_files(const std::string& install_dir, const RemoveOptions& options = {});

// Removes `folder` when it is empty (never its content, never a link); true
// when the folder no longer exists, also when it never did.
bool remove_dir_if_empty(const std::string& folder);

}  // namespace kes
