/*
 * Runs the folder swap on the real disk. swap_into_place creates an adapter without state and
 * hands it to run_swap with the three paths; the order of the steps is not decided here. The
 * adapter's methods forward to shared helpers or make one Win32 call each, and those direct calls
 * report failure as an exception that names the call and the path.
 */
#include "installer/engine/ops/swap.h"

#include <windows.h>

#include <string>
#include <vector>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/ops/siblings.h"
#include "installer/engine/ops/swap_plan.h"

// The swap's port: the steps of swap_plan.h on the real folders.
namespace kes {

namespace {

class Win32SwapFs final : public SwapFs {
public:
    bool exists(const std::string& path) override { return win::exists(path); }
    bool is_real_dir(const std::string& path) override { return win::is_real_dir(path); }
    std::vector<std::string> list(const std::string& folder) override { return win::list_dir(folder); }
    // The kes:: prefix is needed: inside the class the bare name finds this method first, which
    // would then call itself.
    std::vector<std::string> owned_entries(const std::string& folder) override { return kes::owned_entries(folder); }
    void make_dir(const std::string& path) override {
        if (!CreateDirectoryW(win::long_path(path).c_str(), nullptr)) win::throw_last_error("CreateDirectoryW", path);
    }
    void remove_dir(const std::string& path) override {
        // RemoveDirectoryW refuses a folder that still has entries, so leftover content makes this
        // throw and is never deleted along with the folder.
        if (!RemoveDirectoryW(win::long_path(path).c_str())) win::throw_last_error("RemoveDirectoryW", path);
    }
    void delete_file(const std::string& path) override {
        if (!DeleteFileW(win::long_path(path).c_str())) {
            // A file that is already missing counts as deleted, so the step can be repeated; a
            // missing parent folder is a different error code and still throws.
            DWORD e = GetLastError();
            if (e != ERROR_FILE_NOT_FOUND) throw win::OsError(e, "DeleteFileW", path);
        }
    }
    void write_tag(const std::string& folder, bool replace) override { write_staging_tag(folder, replace); }
    void move(const std::string& src, const std::string& dst, int attempts) override { rename_entry(src, dst, attempts); }
    void move_once(const std::string& src, const std::string& dst) override { rename_once(src, dst); }
    bool remove_own_sibling(const std::string& path, int attempts, FailureContext& why) override {
        return kes::remove_own_sibling(path, attempts, why);
    }
};

}  // namespace

void swap_into_place(const std::string& staging, const std::string& target, const std::string& backup) {
    Win32SwapFs fs;
    run_swap(fs, staging, target, backup);
}

}  // namespace kes
