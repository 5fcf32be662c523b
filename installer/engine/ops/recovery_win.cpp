#include "installer/engine/ops/swap.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "installer/base/fs_win.h"
#include "installer/base/path_text.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/core/validate.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/ops/siblings.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"

// Recovery from a swap cut short: what the next run finds and puts right.
namespace kes {

bool recover_staging(const std::string& install_dir, const std::string& staging, const std::string& backup) {
    try {
        // Only a swap cut short while moving entries in leaves both siblings.
        if (!is_own_sibling(staging) || !is_own_sibling(backup)) return false;
        const std::optional<nlohmann::json> marker = read_marker(staging);
        if (!marker) return false;
        const auto entries = marker->find("entries");
        if (entries == marker->end() || !entries->is_array()) return false;

        // Named by the staged marker, gone from the staging folder and present
        // in the installation folder: moved in by that swap. Last in, first back.
        std::vector<std::string> moved_in;
        for (const auto& e : *entries) {
            if (!e.is_string()) continue;
            const std::string& name = e.get_ref<const std::string&>();
            if (!acceptable_entry_name(name) || same_text_ci(name, MARKER_NAME) || same_text_ci(name, STAGING_TAG) ||
                contains_text_ci(moved_in, name))
                continue;
            if (!win::exists(join_path(staging, name)) && win::exists(join_path(install_dir, name))) moved_in.push_back(name);
        }
        if (moved_in.empty()) return false;
        std::sort(moved_in.begin(), moved_in.end());

        int returned = 0;
        try {
            for (auto it = moved_in.rbegin(); it != moved_in.rend(); ++it) {
                rename_once(join_path(install_dir, *it), join_path(staging, *it));
                ++returned;
                crash_point("recover.staged", returned);
            }
        } catch (const std::exception& e) {
            log("yeni öğe hazırlığa geri alınamadı (" + staging + "): " + e.what());
        }
        log("yarım kalmış kurulumun yeni öğeleri geri alındı: " + std::to_string(returned) + " öğe → " + staging);
        return returned > 0;
    } catch (const std::exception&) {
        return false;  // never fails the install
    }
}

bool recover_backup(const std::string& install_dir, const std::string& backup) {
    try {
        if (!is_own_sibling(backup)) return false;
        if (win::is_file(join_path(install_dir, EXE_NAME)) && win::is_dir(join_path(install_dir, INTERNAL_DIR))) return false;
        std::vector<std::string> names;
        try {
            names = win::list_dir(backup);
        } catch (const std::exception&) {
            return false;
        }
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) { return same_text_ci(n, STAGING_TAG); }),
                    names.end());
        if (!contains_text_ci(names, EXE_NAME) && !contains_text_ci(names, INTERNAL_DIR)) return false;

        int restored = 0;
        try {
            win::create_dirs(install_dir);
            for (const std::string& name : names) {
                if (win::exists(join_path(install_dir, name))) continue;  // taken: it stays in the backup
                rename_once(join_path(backup, name), join_path(install_dir, name));
                ++restored;
                crash_point("recover.moved", restored);
            }
        } catch (const std::exception& e) {
            log("yedek geri konamadı (" + backup + "): " + e.what());
        }
        log("yarım kalmış kurulumun yedeği geri kondu: " + std::to_string(restored) + " öğe ← " + backup);
        return restored > 0;
    } catch (const std::exception&) {
        return false;  // never fails the install: what could not be put back stays in the backup
    }
}

}  // namespace kes
