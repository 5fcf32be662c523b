// The hand-off of an uninstall to a temporary copy of the uninstaller, so that
// the installation folder, uninstall.exe included, can be emptied.
//
// The uninstaller that runs from inside the folder it uninstalls copies itself
// into a new folder of its own in the temporary folder and starts the copy; in
// quiet mode it waits for the copy's result file, which only the copy's folder
// can hold, and ends with the code the copy reports. The quiet copy moves the
// running uninstall.exe out of the installation folder into its own folder (a
// running program's file may be renamed on its volume), runs the final stage
// and only then reports, so the code covers the whole job and nothing is left
// to do once the uninstaller that handed over has ended. Later runs delete old
// copies, result files and moved uninstallers.
//
// Windows build only; the text rules are in handoff_text.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/base/handle_win.h"
#include "installer/command_line/options.h"

namespace kes {

// The started copy. Owns the process handle (closed on destruction).
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(HANDLE handle, unsigned long pid) : handle_(handle), pid_(pid) {}
    HANDLE handle() const { return handle_.get(); }
    unsigned long pid() const { return pid_; }

private:
    win::unique_handle handle_;
    unsigned long pid_ = 0;
};

// (copy path, result file path) in the temporary folder, named after `pid`
// (0: this process): Kestrune-uninstall-<pid>.exe and .result. The copy and
// its result file are made under these file names, but in the copy's folder
// (make_temp_copy, result_file_in).
std::pair<std::string, std::string> temp_copy_paths(unsigned long pid = 0);

// The result file of a hand-off whose copy lives in `copy_dir`.
std::string result_file_in(const std::string& copy_dir, unsigned long pid = 0);

// A temporary copy of the uninstaller: the file `exe` in the new folder `dir`
// (TEMP_COPY_PREFIX + pid + "-" + random characters, in the temporary folder),
// held open by `held` so that nobody can change or delete it. Dropped without
// keep(), the file and the folder are deleted.
struct TempCopy {
    std::string dir;
    std::string exe;
    win::unique_file held;
    TempCopy() = default;
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy();
    void discard();
    void keep();  // lets go of the file and leaves it for the stale-copy cleanup
};

// Makes the folder with CreateDirectoryW (another random name when something
// stands at one), writes `bytes` with CREATE_NEW and reopens the file for
// reading only, sharing only reading, checking that it is the same file with
// the same bytes. Throws OsError.
std::unique_ptr<TempCopy> make_temp_copy(std::string_view bytes, unsigned long pid = 0);

// True when a result may be written at `path`: a result file's name, in a
// temporary copy's folder directly inside the temporary folder (compared in
// the resolved, case-folded form). Such a folder is made new, under a random
// name, by the uninstaller that hands over, so nothing planted in the
// temporary folder can stand at a result file's place.
bool is_result_file(const std::string& path);

// Writes `code` into the result file `raw` through its write file (raw +
// ".tmp") and an atomic replace. Nothing is written, and the answer is false,
// when `raw` is empty, is not a result file's path, already holds a file, or
// was written by this process before. A system error is logged and answered
// false, and a later call may try again.
bool write_result(const std::string& raw, int code);

// The code in a result file, or nothing (missing, unreadable, not a code).
std::optional<int> read_result(const std::string& path);

// Deletes the hand-off's files (copies, result files, write files, moved
// uninstallers) in the temporary folder that were last modified at least
// `max_age` seconds ago, except the running program's own file; a copy's
// folder goes with its files when nothing else is in it. Answers how many were deleted; never
// fails (a file in use is passed over).
int cleanup_stale_temp_copies(double max_age = 600.0);
// The same, with the running program's path given (nothing: not packaged).
int cleanup_stale_temp_copies(double max_age, const std::optional<std::string>& self);

// A started copy and the result file it answers in (quiet mode).
struct HandOff {
    ChildProcess process;
    std::string result_file;
};

// Hands the uninstall of `install_dir` to a copy of the running executable in
// the temporary folder, when the executable lies inside `install_dir` and this
// is not the copy already. Nothing when no hand-off is needed. A copy that
// cannot be made or started is logged and raised as SetupError (EXIT_ERROR)
// before anything has changed: an uninstall in place could not delete its
// own file. The copy leaves the job of the caller when the job allows it.
std::optional<HandOff> relaunch_from_temp(const Options& opts, const std::string& install_dir);
// The same, with the running program's path given (nothing: not packaged).
std::optional<HandOff> relaunch_from_temp(const Options& opts, const std::string& install_dir,
                                          const std::optional<std::string>& self);

// Where uninstall.exe went: `left` when it is no longer in the installation
// folder, `parked` its new path when this run moved it (empty when it was
// gone already).
struct UninstallerAside {
    bool left = false;
    std::string parked;
};

// In the quiet copy, before the final stage: moves `install_dir`\uninstall.exe,
// which the uninstaller that handed over still runs from, out of the folder:
// into the copy's own folder (the folder of `self`, when that is a temporary
// copy's folder) when the temporary folder is on the installation's volume,
// else into a parking folder beside the installation (park_beside). Tries
// again for up to the long wait of a removal while something holds it. A
// failure is logged.
UninstallerAside move_uninstaller_aside(const std::string& install_dir, const std::optional<std::string>& self);

// True when this process belongs to a job (or that cannot be told): it may
// then end together with the uninstaller that handed over.
bool runs_in_a_job();

// Asks the user's next logon to empty and remove `folder`, a folder of the
// hand-off's own (the copy's folder, or a parking folder), which this process
// cannot remove itself; the value is `name`, else the folder's name. Logged
// when it cannot be asked.
void schedule_logon_cleanup(const std::string& folder, const std::string& name = {});
// The name of the logon cleanup of the parking folder that this copy fills.
std::string parking_cleanup_name();

// After the quiet copy has reported: waits for the uninstaller that handed
// over (`wait_pids`) to end, then deletes the uninstall.exe it ran from at
// `parked` (with its parking folder, whose logon cleanup is then called off).
// Nothing for an empty `parked`, nor in a job (which may end this process
// half-way): the logon cleanup takes it all then.
void discard_parked_uninstaller(const std::string& parked, const std::vector<unsigned long>& wait_pids);

// When the final stage did not finish, the installation stays registered:
// the uninstall.exe parked at `parked` goes back into `install_dir`, so that
// the registered uninstall command can finish the job (the parking folder
// goes, with its logon cleanup). True when it went back.
bool return_parked_uninstaller(const std::string& parked, const std::string& install_dir);

// Polls the result file every 0.2 s for up to `timeout` seconds. The code the
// copy reports there; when the copy ends without reporting, its own exit
// code; after the time-out, EXIT_ERROR (logged). The result file is deleted
// in every case.
int wait_for_result(const ChildProcess& proc, const std::string& result_file, double timeout = 900.0);

// Waits up to `timeout` seconds for the process to end. Returns at once for 0,
// for this process's own id, and for a process that cannot be opened (ended).
void wait_for_pid(unsigned long pid, double timeout = 20.0);
// wait_for_pid for each distinct id in the order of its first appearance,
// each with the full `timeout`.
void wait_for_pids(const std::vector<unsigned long>& pids, double timeout = 20.0);

}  // namespace kes
