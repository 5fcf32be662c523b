// Well-known locations. Everything is computed anew from the environment at
// each call; nothing here creates a folder or checks that one exists
// (except is_uninstaller_build and require_usable_temp_dir).
#pragma once

#include <optional>
#include <string>

namespace kes {

std::string temp_dir();            // the user's temporary folder, as the system reports it
std::string log_path();            // temp_dir() + "Kestrune-Setup.log"
std::string local_appdata();       // %LOCALAPPDATA%, else profile + AppData\Local
std::string default_install_dir(); // local_appdata() + Programs\Kestrune
std::string user_data_dir();       // local_appdata() + Kestrune (never moved by the environment)
std::string user_settings_path();  // user_data_dir() + config\user_settings.json
std::string consent_file_path();   // user_data_dir() + config\consent.json
// Returns when the temporary folder is a folder this user can write to;
// otherwise throws SetupError with EXIT_ERROR and the message that names it
// and says what to do. Every run needs it (the log, the data files, the
// uninstaller's copy). Windows build only.
void require_usable_temp_dir();
// Where the data files are: those the executable carries, unpacked. Only the
// development build falls back to a folder when it carries none
// (resource_dir.cpp). Throws SetupError with the package message when the
// data is damaged, or missing in a release program, and with the temporary
// folder's message (EXIT_ERROR) when they cannot be unpacked there.
std::string resource_dir();
std::optional<std::string> self_exe();  // packaged run: the running executable, long and resolved
bool is_packaged_run();
bool is_uninstaller_build();       // packaged and carrying uninstaller.flag

}  // namespace kes
