// uninstall_crash_child INSTALL_DIR COPY_EXE
// Stands in for the quiet temporary copy and is stopped hard between the two
// stages: it runs the real uninstall of INSTALL_DIR (no shortcuts, tasks or
// registry), moves uninstall.exe aside into the folder of COPY_EXE as the copy
// does, and ends at once with 99, holding the folder's lock, before the final
// stage. Exit code 99 when stopped there; the uninstall's code otherwise
// (the SetupError's code, or 1).
#include <windows.h>

#include "installer/base/utf.h"
#include "installer/foundation/setup_error.h"
#include "installer/procedures/uninstall.h"
#include "installer/program/handoff_win.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 64;
    const std::string dir = kes::narrow(argv[1]);
    const std::string self = kes::narrow(argv[2]);
    kes::UninstallRequest req;
    req.quiet = req.from_temp = req.no_shortcuts = req.no_tasks = req.no_registry = true;
    try {
        const kes::UninstallResult r = kes::uninstall(req, dir, false, {}, [&](const kes::UninstallResult&) {
            if (kes::move_uninstaller_aside(dir, self).left) TerminateProcess(GetCurrentProcess(), 99);
            return true;
        });
        return r.exit_code();
    } catch (const kes::SetupError& e) {
        return e.code;
    } catch (...) {
        return 1;
    }
}
