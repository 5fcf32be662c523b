// Where the data files are. A packaged executable unpacks the ones it carries.
// Only the development build (KES_DEV_RESOURCES: setup-dev.exe, the tests and
// tools) has a second road for an executable that carries none: the folder
// named by BRENVOLL_SETUP_RESOURCES, else build\installer_stage in the source
// tree. The release programs are compiled without it: their data is what they
// carry, or the run fails with the package message.
#include <atomic>
#include <exception>
#include <string>

#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/overlay.h"
#include "installer/foundation/setup_error.h"

#ifdef KES_DEV_RESOURCES
#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/foundation/identity.h"
#endif

namespace kes {

namespace {

#ifdef KES_DEV_RESOURCES
std::string development_resource_dir() {
    const std::string name = std::string(brand::ENV_PREFIX) + "SETUP_RESOURCES";
    if (auto v = env_get(name); v && !v->empty()) return *v;
    return join_path(join_path(KES_SOURCE_ROOT, "build"), "installer_stage");
}
#endif

// The data files are unpacked once per process, so every later call meets
// the same failure (the program asks whether it is the uninstaller before the
// setup reads its package): the failure is logged the first time only.
void log_unusable(const std::string& why) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) log("veri dosyaları açılamadı: " + why);
}

}  // namespace

std::string resource_dir() {
    std::optional<std::string> dir;
    try {
        dir = packaged_resource_dir();
    } catch (const TempFolderError& e) {
        log_unusable(e.what());
        throw temp_folder_unusable(e.folder);
    } catch (const std::exception& e) {
        log_unusable(e.what());
        throw package_damaged();
    }
    if (dir) return *dir;
#ifdef KES_DEV_RESOURCES
    return development_resource_dir();
#else
    log_unusable("programın sonunda veri yok");
    throw package_damaged();
#endif
}

}  // namespace kes
