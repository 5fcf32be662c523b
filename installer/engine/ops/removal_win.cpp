#include "installer/engine/ops/removal.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "installer/base/path_text.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/core/marker.h"
#include "installer/foundation/identity.h"

namespace kes {

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_text_ci(n, name); });
}

}  // namespace

std::vector<std::string> remove_program_files(const std::string& install_dir, const RemoveOptions& options,
                                              FailureContext* why) {
    std::vector<std::string> failures;
    if (why) *why = {};
    std::vector<std::string> owned;
    try {
        owned = owned_entries(install_dir);
    } catch (const std::exception&) {
        // Nothing can be shown to be ours: nothing is touched.
        return failures;
    }
    for (const std::string& name : owned) {
        if (listed(options.skip, name)) continue;
        if (!options.only.empty() && !listed(options.only, name)) continue;
        // The marker goes last and only when everything else went, so that an
        // interrupted or partial removal can be run again.
        if (same_text_ci(name, MARKER_NAME) && !failures.empty()) continue;
        const bool long_wait = options.long_wait && same_text_ci(name, UNINSTALL_EXE);
        const std::string path = join_path(install_dir, name);
        empty_tree_in_parallel(path);  // a large folder's content on several threads first
        FailureContext stayed;
        const bool gone = long_wait ? remove_entry(path, REMOVE_TRIES_LONG_WAIT, REMOVE_LONG_WAIT_STEP, stayed)
                                    : remove_entry(path, REMOVE_TRIES, RETRY_DELAY, stayed);
        if (gone) continue;
        if (why && failures.empty()) *why = std::move(stayed);
        failures.push_back(name);
    }
    return failures;
}

bool remove_dir_if_empty(const std::string& folder) { return remove_empty_dir(folder); }

}  // namespace kes
