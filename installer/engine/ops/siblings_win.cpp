#include "installer/engine/ops/siblings.h"

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/path_text.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/core/validate.h"
#include "installer/engine/ops/fileops.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"

namespace kes {

namespace {

// A complete installation of ours whose tag is gone: a valid marker and no
// entry that the marker does not claim. This is what an interrupted fresh
// swap leaves (the tag is deleted just before the one rename).
bool holds_only_owned_entries(const std::string& path, const std::vector<std::string>& names) {
    if (!read_marker(path)) return false;
    const std::vector<std::string> owned = owned_entries(path);
    return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
        return same_text_ci(n, STAGING_TAG) || contains_text_ci(owned, n);
    });
}

}  // namespace

void write_staging_tag(const std::string& folder, bool replace) {
    const std::string path = join_path(folder, STAGING_TAG);
    win::unique_file h(CreateFileW(win::long_path(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                   replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) win::throw_last_error("CreateFileW", path);
    win::write_all(h.get(), APP_ID, path);
}

SwapPlace swap_place(std::string_view install_dir) {
    std::optional<std::string> target;
    if (win::is_link(install_dir)) target = final_path_of(install_dir);
    return swap_place(install_dir, target);
}

bool is_own_sibling(const std::string& path) {
    if (is_tagged_sibling(path)) return true;
    if (!win::is_real_dir(path)) return false;
    std::vector<std::string> names;
    try {
        names = win::list_dir(path);
    } catch (const std::exception&) {
        return false;
    }
    if (names.empty()) return true;
    try {
        return holds_only_owned_entries(path, names);
    } catch (const std::exception&) {
        return false;
    }
}

bool remove_own_sibling(const std::string& path, int attempts, FailureContext& why) {
    // The marker goes first and the tag last: a leftover folder that still
    // holds its marker has lost entries only to a swap, never to a removal cut
    // short, which is what recover_staging relies on. A marker that cannot be
    // deleted keeps the whole folder.
    why = {};
    const std::string marker = join_path(path, MARKER_NAME);
    if (win::is_real_dir(path) && win::is_file(marker) && !remove_entry(marker, attempts, RETRY_DELAY, why))
        return false;
    empty_tree_in_parallel(path, STAGING_TAG);  // the bulk on several threads; the tag stays for the last pass
    return remove_tree_keep_last(path, STAGING_TAG, attempts, RETRY_DELAY, why);
}

bool remove_own_sibling(const std::string& path, int attempts) {
    FailureContext ignored;
    return remove_own_sibling(path, attempts, ignored);
}

void remove_own_siblings_beside(const std::string& install_dir) {
    const SwapPlace place = swap_place(install_dir);
    for (const std::string& side :
         {sibling(install_dir, STAGING_SUFFIX), sibling(install_dir, BACKUP_SUFFIX), sibling(install_dir, PARKED_SUFFIX),
          place.staging, place.backup, sibling(place.folder, PARKED_SUFFIX)}) {
        if (is_own_sibling(side)) remove_own_sibling(side, 1);
    }
}

std::string park_beside(const std::string& install_dir, const std::string& name) {
    const SwapPlace place = swap_place(install_dir);
    const std::string park = sibling(place.folder, PARKED_SUFFIX);
    if (is_own_sibling(park)) remove_own_sibling(park, 1);
    // A new folder, tagged before anything goes in, so that whatever an
    // interruption leaves there is recognised as the setup's own.
    if (!CreateDirectoryW(win::long_path(park).c_str(), nullptr)) win::throw_last_error("CreateDirectoryW", park);
    write_staging_tag(park, false);
    const std::string source = join_path(place.folder, name);
    const std::string target = join_path(park, name);
    if (!MoveFileExW(win::long_path(source).c_str(), win::long_path(target).c_str(), 0)) {
        const win::OsError failure(GetLastError(), "MoveFileExW", source + " -> " + target);
        remove_own_sibling(park, 1);
        throw failure;
    }
    return target;
}

void clear_sibling_for_use(const std::string& path) {
    if (!win::exists(path)) return;
    if (!is_own_sibling(path))
        throw SetupError(tr("Geçici kurulum klasörü bu kuruluma ait görünmüyor: {path}. Klasörü başka bir "
                            "yere taşıyın ya da silin, sonra yeniden deneyin.",
                            {{"path", path}}),
                         EXIT_BAD_ARGS);
    // Tag a folder that is ours without one before removing it, so that a
    // removal cut short still leaves a folder the next run recognises.
    if (!win::is_file(join_path(path, STAGING_TAG))) {
        try {
            write_staging_tag(path, true);
        } catch (const std::exception&) {
        }
    }
    if (!remove_own_sibling(path, 3))
        throw SetupError(tr("Kurulum klasörü hazırlanamadı: {detail}", {{"detail", path}}), EXIT_ERROR);
}

}  // namespace kes
