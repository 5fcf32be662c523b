// The real probes: the named mutex and a Toolhelp process snapshot.
#include <windows.h>
#include <tlhelp32.h>

#include <set>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/core/validate.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/windows/app_running.h"

namespace kes {

bool mutex_exists(std::string_view name) {
    // Only probed, never created or held: that is the application's own.
    HANDLE raw = ::OpenMutexW(SYNCHRONIZE, FALSE, widen(name).c_str());
    DWORD err = ::GetLastError();
    win::unique_handle h(raw);
    if (h) return true;
    // Held in a security context we may not open: it exists all the same.
    return err == ERROR_ACCESS_DENIED;
}

bool mutex_exists() { return mutex_exists(APP_MUTEX); }

namespace {

// The full image path of a process, or nullopt when it cannot be opened or queried.
std::optional<std::string> image_of(DWORD pid) {
    win::unique_handle proc(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!proc) return std::nullopt;  // ended meanwhile, or not ours to open
    std::wstring buf(32768, L'\0');
    DWORD size = static_cast<DWORD>(buf.size());
    if (!::QueryFullProcessImageNameW(proc.get(), 0, buf.data(), &size)) return std::nullopt;
    buf.resize(size);
    return narrow(buf);
}

}  // namespace

ProcessList processes_under(const std::string& folder) {
    try {
        HANDLE raw = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (raw == nullptr) raw = INVALID_HANDLE_VALUE;
        win::unique_file snap(raw);
        if (!snap) win::throw_last_error("CreateToolhelp32Snapshot");

        // The folder's own uninstaller and the running setup are never the application.
        std::set<std::string> ignored{real_path(join_path(folder, UNINSTALL_EXE))};
        if (auto self = self_exe()) ignored.insert(real_path(*self));
        const std::optional<std::string> dir = comparable_form(folder);
        const DWORD own_pid = ::GetCurrentProcessId();

        std::vector<FoundProcess> found;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        if (!::Process32FirstW(snap.get(), &entry)) win::throw_last_error("Process32FirstW");
        do {
            DWORD pid = entry.th32ProcessID;
            if (pid == 0 || pid == own_pid || !dir) continue;
            auto image = image_of(pid);
            if (!image) continue;
            auto cmp = comparable_form(*image);
            if (!cmp || !comparable_inside(*cmp, *dir) || ignored.count(*cmp)) continue;
            found.push_back({pid, std::move(*image)});
        } while (::Process32NextW(snap.get(), &entry));
        return found;
    } catch (const std::exception& e) {
        log(std::string("süreç listesi alınamadı: ") + e.what());
        return std::nullopt;
    }
}

namespace {

class SystemProbe final : public RunningProbe {
public:
    bool mutex_exists() override { return kes::mutex_exists(); }
    bool dir_exists(const std::string& dir) override { return win::exists(dir); }
    ProcessList processes_under(const std::string& dir) override { return kes::processes_under(dir); }
};

}  // namespace

RunningProbe& system_probe() {
    static SystemProbe probe;  // stateless
    return probe;
}

bool app_running(const std::string& install_dir) { return app_running(install_dir, system_probe()); }

}  // namespace kes
