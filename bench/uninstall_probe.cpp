// uninstall_probe: the steps an uninstaller process takes around the removal
// itself, each timed in process with the product's own code, so that the
// whole-process figures of an uninstall can be split into what costs what.
//
//     uninstall_probe.exe FOLDER [ROUNDS]
//
// FOLDER is any existing folder (an installation or not: nothing in it is
// touched). Each step runs ROUNDS times (default 20); prints one line per step
// with the first run (what a process pays once, caches still empty), the
// median and the minimum in milliseconds:
//
//     step <name> first_ms=<ms> median_ms=<ms> min_ms=<ms>
//
// Steps: is_forbidden_dir (the guard over the known folders, run twice per
// process by the uninstaller and twice by its copy), same_or_inside,
// looks_installed, app_running (the process list), registered_install_dir,
// cleanup_stale_temp_copies, remove_shortcuts and remove_scheduled_tasks for
// a folder that has none (the shell and Task Scheduler walks), and the parts
// of a Wine process start: known_folder (one SHGetKnownFolderPath),
// computer_name (the three names the guard asks for), final_path (one open
// and GetFinalPathNameByHandleW).
#include <windows.h>

#include "bench/probe_clock_win.h"
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/core/validate.h"
#include "installer/program/handoff_win.h"
#include "installer/windows/app_running.h"
#include "installer/windows/registry.h"
#include "installer/windows/shortcuts.h"
#include "installer/windows/tasks.h"

namespace {

void step(const char* name, int rounds, const std::function<void()>& fn) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = now_s();
        fn();
        ms.push_back((now_s() - t0) * 1000.0);
    }
    const double first = ms.front();
    std::sort(ms.begin(), ms.end());
    std::printf("step %s first_ms=%.2f median_ms=%.2f min_ms=%.2f\n", name, first, ms[ms.size() / 2], ms.front());
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace kes;
    if (argc < 2) {
        std::fprintf(stderr, "usage: uninstall_probe.exe FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::string folder = win::absolute(narrow(argv[1]));
    const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 20;
    volatile bool sink = false;
    step("is_forbidden_dir", rounds, [&] { sink = is_forbidden_dir(folder); });
    step("same_or_inside", rounds, [&] { sink = same_or_inside(folder, folder); });
    step("looks_installed", rounds, [&] { sink = looks_installed(folder); });
    step("app_running", rounds, [&] { sink = app_running(folder); });
    step("registered_install_dir", rounds, [&] { sink = registered_install_dir().has_value(); });
    step("cleanup_stale_temp_copies", rounds, [&] { sink = cleanup_stale_temp_copies() > 0; });
    step("remove_shortcuts", rounds, [&] { sink = remove_shortcuts(folder).empty(); });
    step("remove_scheduled_tasks", rounds, [&] { sink = remove_scheduled_tasks(folder).empty(); });
    step("known_folder", rounds, [&] {
        PWSTR p = nullptr;
        sink = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DONT_VERIFY, nullptr, &p));
        CoTaskMemFree(p);
    });
    step("computer_name", rounds, [&] {
        for (COMPUTER_NAME_FORMAT f : {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified}) {
            wchar_t buf[256];
            DWORD n = 256;
            sink = GetComputerNameExW(f, buf, &n);
        }
    });
    step("final_path", rounds, [&] { sink = final_path_of(folder).has_value(); });
    return sink ? 0 : 0;
}
