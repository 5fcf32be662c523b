// The names of the setup's own folders beside an installation.
#include "installer/engine/core/sibling_tag.h"

#include "installer/base/path_text.h"

namespace kes {

std::string sibling(std::string_view install_dir, std::string_view suffix) {
    std::string dir = strip_trailing_seps(install_dir);
    return join_path(parent_path(dir), base_name(dir) + std::string(suffix));
}

}  // namespace kes
