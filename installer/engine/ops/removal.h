// Removal of an installation's own program files. Only the entries that the
// installation owns are touched, in the order owned_entries gives them; the
// folder itself goes only when nothing else is left in it.
#pragma once

#include <string>
#include <vector>

#include "installer/base/failure.h"

namespace kes {

// Tries per owned entry (pauses of 0.5 s between tries).
inline constexpr int REMOVE_TRIES = 4;
// uninstall.exe, when the uninstaller that has just ended may still hold it:
// up to 14.5 s in all, as with 30 tries 0.5 s apart, but tried every 50 ms,
// so that it goes as soon as the system lets go of the file (Wine, for one,
// releases a program's file a moment after its process has ended).
inline constexpr double REMOVE_LONG_WAIT_STEP = 0.05;
inline constexpr int REMOVE_TRIES_LONG_WAIT = 291;

struct RemoveOptions {
    std::vector<std::string> skip{};  // names passed over
    std::vector<std::string> only{};  // when not empty, only these names are tried
    bool long_wait = false;         // uninstall.exe gets REMOVE_TRIES_LONG_WAIT tries
};

// Deletes the owned entries of `install_dir` and returns the names that stayed,
// in the order they were tried. The marker is kept (and not reported) while
// any other entry of this call stayed, so the folder is still recognised as an
// installation and the removal can be run again. Never throws. `why`, when
// given, says where the first entry that stayed failed (the call, the path, the
// code; see remove_entry), and is empty when nothing stayed.
std::vector<std::string> remove_program_files(const std::string& install_dir, const RemoveOptions& options = {},
                                              FailureContext* why = nullptr);

// Removes `folder` when it is empty (never its content, never a link); true
// when the folder no longer exists, also when it never did.
bool remove_dir_if_empty(const std::string& folder);

}  // namespace kes
