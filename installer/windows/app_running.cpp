// The decision of app_running; the probes are in app_running_win.cpp.
#include "installer/windows/app_running.h"

#include "installer/foundation/log.h"

namespace kes {

bool app_running(const std::string& install_dir, RunningProbe& probe) {
    // The mutex is always probed, also when the process list decides.
    const bool mutex = probe.mutex_exists();
    // A folder that does not exist yet runs nothing: a new installation is
    // never blocked by a copy of the application running elsewhere.
    ProcessList procs = probe.dir_exists(install_dir) ? probe.processes_under(install_dir)
                                                      : ProcessList(std::vector<FoundProcess>{});
    if (!procs) return mutex;  // no list: the mutex alone decides
    if (procs->empty()) return false;
    std::vector<std::string> items;
    for (const auto& p : *procs) items.push_back(std::to_string(p.pid) + " " + p.image);
    log("çalışan süreç(ler): " + log_list(items) + " · mutex=" + log_bool(mutex));
    return true;
}

}  // namespace kes
