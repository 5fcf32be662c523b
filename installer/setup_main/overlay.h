// The data files a packaged executable carries as an overlay appended to its
// image, unpacked at start into a private folder in the temporary folder and
// removed again when the process ends.
#pragma once

#include <optional>
#include <string>

namespace kes {

// The folder that holds this executable's data files when it carries any
// (unpacked on the first call, kept for the life of the process); nullopt when
// it carries none. Throws when the overlay is present but cannot be unpacked.
std::optional<std::string> packaged_resource_dir();

// Removes data folders left behind by runs that ended without cleaning up.
// Never fails.
void cleanup_stale_resource_dirs();

}  // namespace kes
