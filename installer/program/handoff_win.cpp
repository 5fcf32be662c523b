#include "installer/program/handoff_win.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <exception>
#include <mutex>
#include <set>

#include "installer/base/path_text.h"
#include "installer/base/random_name.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/ops/removal.h"
#include "installer/engine/ops/siblings.h"
#include "installer/engine/core/validate.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"
#include "installer/program/handoff_text.h"
#include "installer/windows/launch.h"
#include "installer/windows/registry.h"

namespace kes {

// ---- names and the result file

namespace {

// The result files this process has written, as their command-line text.
std::mutex results_mutex;
std::set<std::string> results_written;

// The failure being handled, for a line that notes it.
std::string describe_current() { return describe_failure(std::current_exception()).detail; }

std::uint64_t filetime_ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// A folder of a temporary copy (TEMP_COPY_PREFIX<pid>-<random>) holds the copy
// Kestrune-uninstall-<pid>.exe, its result and write files and the
// uninstall.exe a quiet copy moved out of the installation, and nothing else
// of ours. Each goes when it is old enough and not running (a running
// program's file cannot be deleted), then the folder when it is empty;
// anything else in it stays. True when the folder is gone.
bool remove_stale_copy_folder(const std::string& folder, std::uint64_t now, double max_ticks,
                              const std::optional<std::string>& own) {
    const std::string name = base_name(folder);
    const std::string pid = name.substr(TEMP_COPY_PREFIX.size(), name.rfind('-') - TEMP_COPY_PREFIX.size());
    const std::string base = TEMP_COPY_PREFIX + pid;
    WIN32_FILE_ATTRIBUTE_DATA d;
    // A folder that is itself young may have just been made by a hand-off.
    if (!GetFileAttributesExW(win::long_path(folder).c_str(), GetFileExInfoStandard, &d)) return false;
    bool young = false;
    auto too_young = [&](const FILETIME& t) {
        const std::uint64_t modified = filetime_ticks(t);
        return modified > now || static_cast<double>(now - modified) < max_ticks;
    };
    if (too_young(d.ftLastWriteTime) && too_young(d.ftCreationTime)) young = true;
    for (const std::string& file : {base + ".exe", base + ".result", base + ".result.tmp", UNINSTALL_EXE}) {
        const std::string path = join_path(folder, file);
        if (!GetFileAttributesExW(win::long_path(path).c_str(), GetFileExInfoStandard, &d)) continue;
        if (d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        if (own && real_path(path) == *own) return false;
        if (too_young(d.ftLastWriteTime) && too_young(d.ftCreationTime)) return false;
        if (!DeleteFileW(win::long_path(path).c_str())) return false;
        young = false;  // its files were old: the folder is too
    }
    return !young && RemoveDirectoryW(win::long_path(folder).c_str()) != 0;
}

}  // namespace

// ---- the temporary copy

namespace {

std::uint64_t file_id(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return 0;
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
           (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 40);
}

}  // namespace

TempCopy::~TempCopy() { discard(); }

void TempCopy::discard() {
    if (dir.empty()) return;
    held.reset();
    DeleteFileW(win::long_path(exe).c_str());
    RemoveDirectoryW(win::long_path(dir).c_str());
    dir.clear();
}

void TempCopy::keep() {
    held.reset();
    dir.clear();
}

std::unique_ptr<TempCopy> make_temp_copy(std::string_view bytes, unsigned long pid) {
    if (pid == 0) pid = GetCurrentProcessId();
    const std::string name = base_name(temp_copy_paths(pid).first);
    auto copy = std::make_unique<TempCopy>();
    // A new folder of our own: CreateDirectoryW fails on anything already
    // standing at the name (a planted folder or link), and another name is tried.
    for (int attempt = 0; attempt < 8 && copy->dir.empty(); ++attempt) {
        const std::string dir = join_path(temp_dir(), TEMP_COPY_PREFIX + std::to_string(pid) + "-" + random_name());
        if (CreateDirectoryW(win::long_path(dir).c_str(), nullptr)) {
            copy->dir = dir;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            win::throw_last_error("CreateDirectoryW", dir);
        }
    }
    if (copy->dir.empty()) throw win::OsError(ERROR_ALREADY_EXISTS, "CreateDirectoryW", temp_dir());
    copy->exe = join_path(copy->dir, name);
    const std::wstring exe = win::long_path(copy->exe);
    std::uint64_t written_id = 0;
    {
        win::unique_file out(CreateFileW(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                         nullptr));
        if (!out) win::throw_last_error("CreateFileW", copy->exe);
        win::write_all(out.get(), bytes, copy->exe);
        written_id = file_id(out.get());
    }
    // Held from here until the copy has started: readable (and so startable)
    // by anyone, writable or deletable by no one. It must be the very file
    // just written, with the bytes just written.
    copy->held.reset(CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!copy->held) win::throw_last_error("CreateFileW", copy->exe);
    if (written_id == 0 || file_id(copy->held.get()) != written_id)
        throw win::OsError(ERROR_FILE_INVALID, "CreateFileW", copy->exe);
    std::string check(bytes.size(), '\0');
    win::read_exactly(copy->held.get(), check.data(), check.size(), copy->exe);
    if (check != bytes) throw win::OsError(ERROR_FILE_INVALID, "ReadFile", copy->exe);
    return copy;
}

std::pair<std::string, std::string> temp_copy_paths(unsigned long pid) {
    if (pid == 0) pid = GetCurrentProcessId();
    const std::string base = join_path(temp_dir(), TEMP_COPY_PREFIX + std::to_string(pid));
    return {base + ".exe", base + ".result"};
}

std::string result_file_in(const std::string& copy_dir, unsigned long pid) {
    return join_path(copy_dir, base_name(temp_copy_paths(pid).second));
}

bool is_result_file(const std::string& path) {
    if (path.empty()) return false;
    try {
        const std::string abs = win::absolute(path);
        if (!is_result_file_name(base_name(abs))) return false;
        const std::string folder = parent_path(abs);
        if (!is_temp_copy_folder_name(base_name(folder)) || !win::is_real_dir(folder)) return false;
        return real_path(parent_path(folder)) == real_path(temp_dir());
    } catch (const std::exception&) {
        return false;
    }
}

bool write_result(const std::string& raw, int code) {
    std::lock_guard<std::mutex> lock(results_mutex);
    if (raw.empty() || results_written.count(raw) || !is_result_file(raw)) return false;
    try {
        const std::string path = win::absolute(raw);
        // Written once, by the copy; a file that is there already came from
        // someone else and is left alone.
        if (win::exists(path)) return false;
        // The write file is moved over the result file in one step, so the
        // waiting uninstaller sees either no file or the whole code.
        win::write_file_atomic(path, result_text(code));
    } catch (const std::exception&) {
        log("sonuç dosyası yazılamadı: " + describe_current());
        return false;
    }
    results_written.insert(raw);
    return true;
}

std::optional<int> read_result(const std::string& path) {
    try {
        if (!win::is_file(path)) return std::nullopt;
        return parse_result_text(win::read_file(path, win::OWN_FILE_LIMIT));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- cleanup

int cleanup_stale_temp_copies(double max_age) {
    std::optional<std::string> self;
    try {
        self = self_exe();
    } catch (const std::exception&) {
    }
    return cleanup_stale_temp_copies(max_age, self);
}

int cleanup_stale_temp_copies(double max_age, const std::optional<std::string>& self) {
    int count = 0;
    try {
        const std::optional<std::string> own = self ? std::optional<std::string>(real_path(*self)) : std::nullopt;
        const std::string dir = temp_dir();
        WIN32_FIND_DATAW fd;
        win::unique_find find(FindFirstFileExW(win::long_path(join_path(dir, TEMP_COPY_PREFIX + "*")).c_str(),
                                               FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0));
        if (!find) return 0;
        FILETIME now_ft;
        GetSystemTimeAsFileTime(&now_ft);
        const std::uint64_t now = filetime_ticks(now_ft);
        const double max_ticks = max_age * 1e7;
        do {
            try {
                const std::string name = narrow(fd.cFileName);
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_temp_copy_folder_name(name) &&
                        remove_stale_copy_folder(join_path(dir, name), now, max_ticks, own)) {
                        remove_run_once(name);  // the logon has nothing left to do for it
                        ++count;
                    }
                    continue;
                }
                if (!is_temp_copy_name(name)) continue;
                const std::string path = join_path(dir, name);
                if (own && real_path(path) == *own) continue;  // the running program itself
                const std::uint64_t modified = filetime_ticks(fd.ftLastWriteTime);
                if (modified > now || static_cast<double>(now - modified) < max_ticks) continue;
                // A copy that still runs cannot be deleted; it goes with a later run.
                if (DeleteFileW(win::long_path(path).c_str())) ++count;
            } catch (const std::exception&) {
            }
        } while (FindNextFileW(find.get(), &fd));
    } catch (const std::exception&) {
    }
    return count;
}

// ---- the hand-off

std::optional<HandOff> relaunch_from_temp(const Options& opts, const std::string& install_dir) {
    return relaunch_from_temp(opts, install_dir, self_exe());
}

namespace {

// Not handing over would leave an uninstall in place that cannot delete its
// own file: the run stops here, before anything has changed.
[[noreturn]] void no_copy(const std::string& line) {
    log(line);
    throw SetupError(_("Kaldırıcı geçici klasöre kopyalanıp başlatılamadı; hiçbir şey değiştirilmedi."), EXIT_ERROR);
}

}  // namespace

std::optional<HandOff> relaunch_from_temp(const Options& opts, const std::string& install_dir,
                                          const std::optional<std::string>& self) {
    if (!self || opts.from_temp || !same_or_inside(*self, install_dir)) return std::nullopt;
    std::unique_ptr<TempCopy> temp;
    try {
        // Written as a new file (not copied with the original's time stamps),
        // so that its age for the cleanup counts from now.
        temp = make_temp_copy(win::read_file(*self));
    } catch (const std::exception&) {
        no_copy("%TEMP% kopyası alınamadı: " + describe_current());
    }
    const std::string copy = temp->exe;
    // The result comes back inside the copy's new folder, which nothing
    // planted in the temporary folder can stand in for.
    const std::string result_file = result_file_in(temp->dir);

    const std::vector<std::string> argv =
        handoff_command(opts, copy, install_dir, GetCurrentProcessId(), get_language(), result_file);
    std::wstring cmd = widen(join_command_line(argv));
    std::wstring env = environment_block(clean_child_env());
    // The temporary folder as working folder, so that no process of the
    // uninstall keeps the installation folder as its current folder.
    const std::wstring cwd = widen(temp_dir());
    const std::wstring app = widen(copy);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Out of the caller's job when the job allows it, so that a deployment
    // agent closing its job does not end the copy; inside it otherwise, which
    // is safe too, as the quiet copy reports only when its work is done.
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    BOOL started = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags | CREATE_BREAKAWAY_FROM_JOB,
                                  env.data(), cwd.c_str(), &si, &pi);
    if (!started && GetLastError() == ERROR_ACCESS_DENIED)
        started = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, env.data(), cwd.c_str(),
                                 &si, &pi);
    if (!started) no_copy("%TEMP% kopyası başlatılamadı: " + win::error_text(GetLastError()));
    temp->keep();  // the running copy holds its own file; a later cleanup removes it
    win::unique_handle thread(pi.hThread);
    HandOff handoff{ChildProcess(pi.hProcess, pi.dwProcessId), result_file};
    log("kaldırma %TEMP% kopyasına devredildi: " + copy + " (pid " + std::to_string(pi.dwProcessId) + ")");
    return handoff;
}

UninstallerAside move_uninstaller_aside(const std::string& install_dir, const std::optional<std::string>& self) {
    const std::string source = join_path(install_dir, UNINSTALL_EXE);
    if (!self || !is_temp_copy_folder_name(base_name(parent_path(*self)))) return {};
    const std::string target = join_path(parent_path(*self), UNINSTALL_EXE);
    DWORD error = ERROR_SUCCESS;
    std::string why;
    bool beside = false;  // the temporary folder is on another volume
    for (int attempt = 0; attempt < REMOVE_TRIES_LONG_WAIT; ++attempt) {
        if (attempt) Sleep(static_cast<DWORD>(REMOVE_LONG_WAIT_STEP * 1000));
        // Never replacing, never copying: a running program's file can only
        // be renamed, and only on its own volume.
        if (!beside) {
            if (MoveFileExW(win::long_path(source).c_str(), win::long_path(target).c_str(), 0)) return {true, target};
            error = GetLastError();
            why = win::error_text(error);
            beside = error == ERROR_NOT_SAME_DEVICE;
        }
        if (beside) {
            try {
                const std::string parked = park_beside(install_dir, UNINSTALL_EXE);
                log("uninstall.exe kurulumla aynı birimde bekletiliyor: " + parked);
                return {true, parked};
            } catch (const win::OsError& e) {
                error = e.code();
                why = describe_current();
            }
        }
        if (error == ERROR_FILE_NOT_FOUND) return {true, {}};
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) break;
    }
    log("uninstall.exe kurulum klasöründen çıkarılamadı: " + why);
    return {};
}

bool runs_in_a_job() {
    BOOL in_job = FALSE;
    // When the answer cannot be had, the process is taken to be in one: the
    // caller's end may then end it too.
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job)) return true;
    return in_job != FALSE;
}

std::string parking_cleanup_name() {
    // The copy's folder has a name of its own (process id and random
    // characters); a parking folder's name is the same for every uninstall of
    // one installation, so its value is named after the copy.
    const std::optional<std::string> self = self_exe();
    return (self ? base_name(parent_path(*self)) : std::string(TEMP_COPY_PREFIX)) + "-parked";
}

void schedule_logon_cleanup(const std::string& folder, const std::string& name) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const std::optional<std::string> command =
        logon_cleanup_command(join_path(narrow(std::wstring(system, n)), "cmd.exe"), folder);
    if (!command) {
        log("oturum açılışında temizlik kaydedilemedi (yol uygun değil): " + folder);
        return;
    }
    try {
        set_run_once(name.empty() ? base_name(folder) : name, *command);
    } catch (const std::exception&) {
        log("oturum açılışında temizlik kaydedilemedi: " + describe_current());
    }
}

namespace {

// The parking folder beside an installation goes with its logon cleanup
// called off first, so that no cleanup is ever left for a folder of that
// name that someone makes later; one name at a time, never a whole tree.
void remove_parking_folder(const std::string& folder) {
    if (is_temp_copy_folder_name(base_name(folder))) return;  // the copy's own folder goes at the next logon
    remove_run_once(parking_cleanup_name());
    DeleteFileW(win::long_path(join_path(folder, STAGING_TAG)).c_str());
    RemoveDirectoryW(win::long_path(folder).c_str());
}

}  // namespace

void discard_parked_uninstaller(const std::string& parked, const std::vector<unsigned long>& wait_pids) {
    // A copy inside the caller's job ends with the caller, perhaps half-way
    // through: it leaves everything to the logon cleanup, which is whole.
    if (parked.empty() || runs_in_a_job()) return;
    // It is the image of the uninstaller that handed over until that ends.
    wait_for_pids(wait_pids);
    // Only what this run put there: by now anyone may have put something else
    // at the folder's name.
    DeleteFileW(win::long_path(parked).c_str());
    remove_parking_folder(parent_path(parked));
}

bool return_parked_uninstaller(const std::string& parked, const std::string& install_dir) {
    if (parked.empty()) return false;
    const std::string home = join_path(install_dir, UNINSTALL_EXE);
    // A rename on the installation's volume, as the move out was; never over
    // a file that stands there again.
    if (!MoveFileExW(win::long_path(parked).c_str(), win::long_path(home).c_str(), 0)) {
        log("uninstall.exe kurulum klasörüne geri konamadı: " + win::error_text(GetLastError()));
        return false;
    }
    log("uninstall.exe kurulum klasörüne geri kondu: " + home);
    remove_parking_folder(parent_path(parked));
    return true;
}

int wait_for_result(const ChildProcess& proc, const std::string& result_file, double timeout) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout));
    std::optional<int> value;
    // The result file arrives by a rename in its folder: a change notification
    // on that folder wakes the wait at once instead of at the next poll. The
    // poll stays, for a folder whose changes cannot be watched.
    const std::string folder = parent_path(win::absolute(result_file));
    win::unique_change_notification change(
        FindFirstChangeNotificationW(win::long_path(folder).c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME));
    while (clock::now() < deadline) {
        if ((value = read_result(result_file))) break;
        // Waiting on the copy for the poll interval also wakes as soon as it
        // ends, or as soon as a name changes in the result file's folder.
        DWORD woke = WAIT_TIMEOUT;
        if (proc.handle() && change) {
            const HANDLE both[2] = {proc.handle(), change.get()};
            woke = WaitForMultipleObjects(2, both, FALSE, 200);
            if (woke == WAIT_OBJECT_0 + 1 && !FindNextChangeNotification(change.get())) change.reset();
        } else if (proc.handle()) {
            woke = WaitForSingleObject(proc.handle(), 200);
        }
        if (proc.handle() && woke == WAIT_OBJECT_0) {
            value = read_result(result_file);
            if (!value) {
                DWORD code = EXIT_ERROR;
                value = GetExitCodeProcess(proc.handle(), &code) ? static_cast<int>(code) : EXIT_ERROR;
                // Success comes only through the result file, written once the
                // work is done: a copy that ended without one was stopped
                // (a process ended from outside may carry any code, 0 too).
                if (*value == EXIT_OK) {
                    log("kaldırma kopyası sonuç bildirmeden bitti (çıkış kodu 0)");
                    value = EXIT_ERROR;
                }
            }
            break;
        }
        if (!proc.handle()) Sleep(200);
    }
    DeleteFileW(win::long_path(result_file).c_str());
    if (!value) {
        log("kaldırma kopyası zaman aşımına uğradı");
        return EXIT_ERROR;
    }
    return *value;
}

void wait_for_pid(unsigned long pid, double timeout) {
    if (pid == 0 || pid == GetCurrentProcessId()) return;
    win::unique_handle h(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!h) return;  // ended already, or not ours to open
    const double ms = timeout * 1000.0;
    const DWORD wait = ms <= 0 ? 0 : ms >= 4294967294.0 ? INFINITE - 1 : static_cast<DWORD>(ms);
    if (WaitForSingleObject(h.get(), wait) == WAIT_FAILED) Sleep(1000);
}

void wait_for_pids(const std::vector<unsigned long>& pids, double timeout) {
    for (unsigned long pid : distinct_pids(pids)) wait_for_pid(pid, timeout);
}

}  // namespace kes
