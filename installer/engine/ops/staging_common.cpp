// The portable part of staging: sibling names and where package members land.
#include "installer/base/path_text.h"
#include "installer/engine/ops/staging.h"
#include "installer/engine/archive/zip_names.h"
#include "installer/foundation/identity.h"

namespace kes {

std::string sibling(std::string_view install_dir, std::string_view suffix) {
    std::string dir = strip_trailing_seps(install_dir);
    return join_path(parent_path(dir), base_name(dir) + std::string(suffix));
}

SwapPlace swap_place(std::string_view install_dir, const std::optional<std::string>& link_target) {
    std::string folder = link_target && !link_target->empty() ? *link_target : std::string(install_dir);
    std::string staging = sibling(folder, STAGING_SUFFIX);
    std::string backup = sibling(folder, BACKUP_SUFFIX);
    return SwapPlace{std::move(folder), std::move(staging), std::move(backup)};
}

std::optional<std::string> member_destination(std::string_view target_abs, std::string_view member_name) {
    // The name must be one Windows stores as written (no drive, stream,
    // device, "..", trailing dot or blank) ...
    auto rel = safe_member_path(member_name);
    if (!rel) return std::nullopt;
    // ... and, whatever that rule lets through, the result must stay below
    // the folder: compared in the case-folded absolute form.
    std::string root = absolute_form(target_abs, target_abs);
    std::string dest = absolute_form(join_path(root, *rel), root);
    std::string folded_root = fold_case(root);
    std::string folded_dest = fold_case(dest);
    if (!folded_root.empty() && folded_root.back() != '\\') folded_root += '\\';
    if (folded_dest.size() <= folded_root.size() || folded_dest.compare(0, folded_root.size(), folded_root) != 0)
        return std::nullopt;
    return dest;
}

}  // namespace kes
