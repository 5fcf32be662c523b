/*
 * Answers as for an executable without an overlay: paths count as outside a data folder, bytes
 * pass unchecked, and removal does nothing.
 */
#include "installer/foundation/overlay.h"

namespace kes {
std::optional<std::string> packaged_resource_dir() { return std::nullopt; }
DataFolderEntry data_folder_entry(std::string_view) { return DataFolderEntry::outside; }
bool data_file_intact(std::string_view, std::string_view) { return true; }
void set_data_dir_remover(TreeRemover) {}
void remove_own_data_dir() {}
void cleanup_stale_resource_dirs() {}
}  // namespace kes
