// The Start-menu and desktop shortcuts ("Kestrune.lnk") to the installed
// executable, written and read through the shell's link object. Windows build only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kes {

// The current user's Start-menu programs folder and desktop folder.
struct ShortcutFolders {
    std::string programs;
    std::string desktop;
};

// The folders the shell reports (known folders Programs and Desktop); throws
// win::OsError when the shell cannot name one.
ShortcutFolders shell_shortcut_folders();

// The Start-menu shortcut first, then the desktop one when `desktop`.
std::vector<std::string> shortcut_paths(const ShortcutFolders& folders, bool desktop = true);
std::vector<std::string> shortcut_paths(bool desktop = true);

// Writes the shortcuts (an existing file of the same name is opened and
// rewritten, keeping its other properties) and returns their paths. The first
// failure is thrown (win::OsError); shortcuts already saved stay.
std::vector<std::string> create_shortcuts(const std::string& install_dir, bool desktop, const ShortcutFolders& folders);
std::vector<std::string> create_shortcuts(const std::string& install_dir, bool desktop = true);

// Deletes both shortcuts when they point into `install_dir` (their target,
// or when the target cannot be read their working folder, lies there; one
// with neither, or that is no link, counts as pointing there), in folders of
// any length; without `install_dir` whatever they point to.
// A file that cannot be deleted is logged and left. Returns the deleted paths.
// Throws when the shell's link object cannot be created.
std::vector<std::string> remove_shortcuts(const std::optional<std::string>& install_dir,
                                          const ShortcutFolders& folders);
std::vector<std::string> remove_shortcuts(const std::optional<std::string>& install_dir = std::nullopt);

}  // namespace kes
