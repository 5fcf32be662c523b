// Is the installed application running from a folder? Two signals: the
// application's named mutex, and the processes whose image lies in the folder.
// The mutex alone cannot tell which copy holds it, so the process list
// decides whenever it can be taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

struct FoundProcess {
    std::uint32_t pid = 0;
    std::string image;  // full image path
    bool operator==(const FoundProcess&) const = default;
};

// nullopt: no list could be taken; an empty list: nothing runs from the folder.
using ProcessList = std::optional<std::vector<FoundProcess>>;

// The system facts app_running decides on; the real one asks Windows.
class RunningProbe {
public:
    virtual ~RunningProbe() = default;
    virtual bool mutex_exists() = 0;
    virtual bool dir_exists(const std::string& dir) = 0;
    virtual ProcessList processes_under(const std::string& dir) = 0;
};

// The decision, on any probe. Logs the processes found when it says running.
bool app_running(const std::string& install_dir, RunningProbe& probe);

// The real probes. Without the Windows interfaces (native build) there is no
// mutex, no process list and nothing ever runs.
bool mutex_exists(std::string_view name);
bool mutex_exists();  // the application's own mutex
ProcessList processes_under(const std::string& folder);
bool app_running(const std::string& install_dir);

// The probe behind app_running(install_dir).
RunningProbe& system_probe();

}  // namespace kes
