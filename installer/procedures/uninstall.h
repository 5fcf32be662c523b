// The two-stage uninstall. The first stage removes the shortcuts, the
// scheduled tasks, every owned entry except uninstall.exe and the marker, and
// the setup's sibling folders. The final stage, only when nothing stayed,
// removes uninstall.exe and the marker, then (when both went) the
// registration and, on request, the user data and the consent key, then the
// folder when it is empty: the installation stays registered while any of its
// files is left. Between the two, `before_final` lets the quiet hand-off move
// uninstall.exe, which the uninstaller that started it still runs from, out of
// the folder.
// Each stage is a list of named steps (engine/ops/steps.h), so a failure's log
// line names its step. The whole run holds the folder's lock (folder_lock.h).
//
// Windows build only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/foundation/progress.h"

namespace kes {

// What the uninstall is asked to do: the choices of the command line (or of
// the wizard) it acts on. Built from Options by uninstall_request()
// (command_line/requests.h).
struct UninstallRequest {
    std::string dir;            // the folder named on the command line, as given; empty: look for one
    bool from_temp = false;     // this run is the temporary copy of the hand-off
    bool quiet = false;         // written to the log only
    bool no_shortcuts = false;
    bool no_tasks = false;
    bool no_registry = false;
};

struct UninstallResult {
    std::string install_dir;              // the folder that was uninstalled
    bool removed_dir = false;             // the folder no longer exists at the end
    bool program_removed = false;         // every owned entry is gone (no stage had a failure)
    bool kept_user_files = false;         // all owned entries gone, the folder stays for the user's files
    std::vector<std::string> shortcuts;   // shortcut files removed
    std::vector<std::string> tasks;       // names of the scheduled tasks removed
    bool registry = false;                // the uninstall registration was removed
    bool user_data_deleted = false;       // the user data folder was deleted completely
    bool consent_removed = false;         // the consent registry key was removed
    std::string leftovers;                // the folder's path when owned entries stayed, else empty

    int exit_code() const;                // EXIT_OK when the program files were removed, else EXIT_ERROR
};

// Called between the stages with the first stage's result; answers whether the
// final stage may run now. False: uninstall.exe cannot leave the folder while
// the process that holds it runs, and this run cannot outlive that process, so
// the final stage is left for a later run (the result reports the folder as
// left over, exit code 1).
using BeforeFinal = std::function<bool(const UninstallResult&)>;

// The system steps of the uninstall that live outside the file system of the
// folder. The real one calls the Windows integration; tests replace single
// steps (shortcuts and tasks, which reach the real profile's shell folders
// and the Task Scheduler) by deriving from it.
class UninstallSystem {
public:
    virtual ~UninstallSystem() = default;
    virtual bool app_running(const std::string& install_dir);
    virtual std::vector<std::string> remove_shortcuts(const std::string& install_dir);  // may throw
    virtual std::vector<std::string> remove_scheduled_tasks(const std::string& install_dir);
    virtual std::optional<std::string> registered_install_dir();
    virtual bool remove_registry();
    virtual bool remove_consent_registry();
};

UninstallSystem& real_uninstall_system();

// The folder to uninstall: --dir (environment references expanded, made
// absolute); else the running executable's own folder when that is an
// installation (never for the temporary copy, never a forbidden folder);
// else the registered installation folder; else nothing.
std::optional<std::string> resolve_uninstall_dir(const UninstallRequest& request);
// The same with the running executable given (nothing: not packaged).
std::optional<std::string> resolve_uninstall_dir(const UninstallRequest& request, const std::optional<std::string>& self,
                                                  UninstallSystem& sys);

// Raises SetupError with EXIT_BAD_ARGS for a drive root or system folder, and
// with EXIT_NOT_INSTALLED unless the folder is a directory that holds an
// installation and not the user data folder.
void check_uninstall_target(const std::string& install_dir);

// Uninstalls `install_dir`. Raises SetupError (EXIT_BAD_ARGS,
// EXIT_NOT_INSTALLED, EXIT_RUNNING) before anything is removed; everything
// after that reports through the result. `before_final` is called once,
// between the stages, with the first stage's result.
UninstallResult uninstall(const UninstallRequest& request, const std::string& install_dir, bool delete_user_data = false,
                          const Progress& progress = {}, const BeforeFinal& before_final = {});
UninstallResult uninstall(const UninstallRequest& request, const std::string& install_dir, bool delete_user_data,
                          const Progress& progress, const BeforeFinal& before_final, UninstallSystem& sys);

}  // namespace kes
