// Native (Linux) build: the same rules over the environment, for tests of the
// portable code. There is no packaged run here.
#include "installer/base/env.h"
#include "installer/foundation/locations.h"

namespace kes {

std::string profile_dir() { return env_get("USERPROFILE").value_or("C:\\Users\\user"); }
std::string temp_dir() {
    auto v = env_get("TEMP");
    return v && !v->empty() ? *v : std::string("/tmp");
}
bool is_packaged_run() { return false; }
std::optional<std::string> self_exe() { return std::nullopt; }
bool is_uninstaller_build() { return false; }

}  // namespace kes
