// The staging pieces strung together in the install procedure's order (repair,
// clear, stage, extract, check, marker, swap, discard on failure), without
// the uninstaller copy and the steps after the swap. Test-only: the crash
// tests run it in a child process that is stopped half-way, then once more.
#pragma once

#include <windows.h>

#include <string>

#include "installer/base/path_text.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/engine/fileops.h"
#include "installer/engine/marker.h"
#include "installer/engine/staging.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"

namespace kes::testing {

inline int mini_install(const std::string& zip, const std::string& target, const std::string& version) {
    const std::string staging = sibling(target, STAGING_SUFFIX);
    const std::string backup = sibling(target, BACKUP_SUFFIX);
    recover_staging(target, staging, backup);
    recover_backup(target, backup);
    clear_setup_temp(staging);
    clear_setup_temp(backup);
    win::create_dirs(parent_path(target));
    if (!CreateDirectoryW(win::long_path(staging).c_str(), nullptr))
        win::throw_last_error("CreateDirectoryW", staging);
    win::write_file(join_path(staging, STAGING_TAG), APP_ID);
    try {
        int files = extract_payload(zip, staging, {});
        if (!win::is_file(join_path(staging, EXE_NAME)) || !win::is_dir(join_path(staging, INTERNAL_DIR)))
            throw SetupError("package", EXIT_PAYLOAD);
        write_marker(staging, version);
        swap_into_place(staging, target, backup);
        return files;
    } catch (...) {
        _rmtree(staging, 2);
        throw;
    }
}

}  // namespace kes::testing
