// The data files a packaged executable carries as an overlay appended to its
// image, unpacked at start into a private folder in the temporary folder and
// removed again when the process ends. The package archive is the exception:
// it is read where it lies in the executable (overlay_win.h), so that an
// install does not first copy hundreds of megabytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kes {

// The data file that stays in the executable instead of being unpacked: it
// is absent from the data folder.
inline constexpr std::string_view ARCHIVE_KEPT_IN_PLACE = "payload.zip";
// The same archive compressed as a whole (an .xz file), which a setup carries
// instead; it too stays in place.
inline constexpr std::string_view COMPRESSED_ARCHIVE_KEPT_IN_PLACE = "payload.zip.xz";

// Every data file is checked against the SHA-256 that the overlay's index
// (itself covered by a digest in the trailer) gives for it before it is used;
// a mismatch refuses the whole overlay. The package archive, in any form its
// data file takes ("payload.zip", or a compressed "payload.zip.xz"), is the
// exception: the install checks it against the digest in payload.json, which
// is itself checked here, while it extracts it, so it is never read twice.
bool checked_by_the_package(std::string_view name);

// The folder that holds this executable's data files when it carries any
// (unpacked on the first call, kept for the life of the process); nullopt when
// it carries none. Throws when the overlay is present but cannot be unpacked.
std::optional<std::string> packaged_resource_dir();

// How a data folder is removed: a tree walk that never follows a link. The
// program entry hands in the engine's removal before anything is unpacked;
// until one is set, data folders are left where they are. The function is
// called from an exit handler too, so it must stay valid to the end.
using TreeRemover = bool (*)(const std::string& path);
void set_data_dir_remover(TreeRemover remove);

// Removes data folders left behind by runs that ended without cleaning up.
// Never fails.
void cleanup_stale_resource_dirs();

}  // namespace kes
