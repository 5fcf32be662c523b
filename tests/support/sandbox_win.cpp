/*
 * Builds a test's private user environment: the folders first, then the variables that name them,
 * then the registry redirection if asked for.
 */
#include "tests/support/sandbox_win.h"

#include "installer/base/path_text.h"
#include "installer/base/fs_win.h"
#include "installer/foundation/identity.h"
#include "tests/support/log_capture.h"

namespace kes::testing {

Sandbox::Sandbox(Registry registry) : dir_("kes-sandbox") {
    win::create_dirs(temp());
    win::create_dirs(local_appdata());
    env_.set("TEMP", temp());
    env_.set("TMP", temp());
    env_.set("LOCALAPPDATA", local_appdata());
    env_.set("USERPROFILE", profile());
    // Declared last, hkcu_ is destroyed first, before the variables and the folder.
    if (registry == Registry::overridden) hkcu_.emplace();
}

std::string Sandbox::log_text() const {
    const std::string log = join_path(temp(), LOG_NAME);
    // A log not yet written reads as empty text.
    return win::is_file(log) ? win::read_file(log) : std::string();
}

std::vector<std::string> Sandbox::log_messages() const { return kes::testing::log_messages(log_text()); }

}  // namespace kes::testing
