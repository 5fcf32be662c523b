// The hand-off of an uninstall to a temporary copy of the uninstaller, so that
// the installation folder, uninstall.exe included, can be emptied.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/setup_main/options.h"

namespace kes {

// The started copy. Owns the process handle (closed on destruction).
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(void* handle, unsigned long pid) : handle_(handle), pid_(pid) {}
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();
    void* handle() const { return handle_; }
    unsigned long pid() const { return pid_; }

private:
    void* handle_ = nullptr;
    unsigned long pid_ = 0;
};

// (copy path, result file path) named after `pid` (0: this process).
std::pair<std::string, std::string> temp_copy_paths(unsigned long pid = 0);
bool _is_result_file(const std::string& path);
bool write_result(const std::string& raw, int code);
std::optional<int> read_result(const std::string& path);
int cleanup_stale_temp_copies(double max_age = 600.0);
std::optional<ChildProcess> relaunch_from_temp(const Options& opts, const std::string& install_dir);
int wait_for_result(const ChildProcess& proc, const std::string& result_file, double timeout = 900.0);
void wait_for_pid(unsigned long pid, double timeout = 20.0);
void wait_for_pids(const std::vector<unsigned long>& pids, double timeout = 20.0);

}  // namespace kes
