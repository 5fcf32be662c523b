// Without the Windows interfaces there is no mutex to probe and no process
// list to take, so the application never counts as running.
#include "installer/windows/app_running.h"

namespace kes {

bool mutex_exists(std::string_view) { return false; }
bool mutex_exists() { return false; }
ProcessList processes_under(const std::string&) { return std::nullopt; }

namespace {

class NoSystemProbe final : public RunningProbe {
public:
    bool mutex_exists() override { return false; }
    bool dir_exists(const std::string&) override { return false; }
    ProcessList processes_under(const std::string&) override { return std::nullopt; }
};

}  // namespace

RunningProbe& system_probe() {
    static NoSystemProbe probe;
    return probe;
}

bool app_running(const std::string&) { return false; }

}  // namespace kes
