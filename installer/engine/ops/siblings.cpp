// Where an install or update does its moves.
#include "installer/engine/ops/siblings.h"

#include "installer/foundation/identity.h"

namespace kes {

SwapPlace swap_place(std::string_view install_dir, const std::optional<std::string>& link_target) {
    std::string folder = link_target && !link_target->empty() ? *link_target : std::string(install_dir);
    std::string staging = sibling(folder, STAGING_SUFFIX);
    std::string backup = sibling(folder, BACKUP_SUFFIX);
    return SwapPlace{std::move(folder), std::move(staging), std::move(backup)};
}

}  // namespace kes
