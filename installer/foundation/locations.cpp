// The parts of the well-known locations that are plain rules over the environment.
#include "installer/foundation/locations.h"

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/foundation/identity.h"

namespace kes {

namespace {
std::string non_empty_env(std::string_view name) {
    auto v = env_get(name);
    return v ? *v : std::string();
}
}  // namespace

std::string profile_dir();  // platform file

std::string local_appdata() {
    std::string v = non_empty_env("LOCALAPPDATA");
    if (!v.empty()) return v;
    return join_path(join_path(profile_dir(), "AppData"), "Local");
}

std::string default_install_dir() { return join_path(join_path(local_appdata(), "Programs"), APP_ID); }

// Fixed on purpose: no environment variable (not even BRENVOLL_USER_DIR) moves
// it, so deleting the user data can only ever reach this one folder.
std::string user_data_dir() { return join_path(local_appdata(), APP_ID); }

std::string user_settings_path() { return join_path(join_path(user_data_dir(), "config"), "user_settings.json"); }

std::string consent_file_path() { return join_path(join_path(user_data_dir(), "config"), CONSENT_FILE_NAME); }

std::string log_path() { return join_path(temp_dir(), LOG_NAME); }

}  // namespace kes
