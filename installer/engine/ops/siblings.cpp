// The names of the setup's own folders beside an installation.
#include "installer/engine/ops/siblings.h"

#include "installer/base/path_text.h"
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

}  // namespace kes
