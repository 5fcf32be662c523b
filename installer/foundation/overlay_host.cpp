#include "installer/foundation/overlay.h"

namespace kes {
std::optional<std::string> packaged_resource_dir() { return std::nullopt; }
void set_data_dir_remover(TreeRemover) {}
void cleanup_stale_resource_dirs() {}
}  // namespace kes
