// The data files a packaged executable carries as an overlay appended to its
// image, unpacked at start into a private folder in the temporary folder and
// removed again when the process ends. The package archive is the exception:
// it is read where it lies in the executable (overlay_win.h), so that an
// install does not first copy hundreds of megabytes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kes {

// The data file that stays in the executable instead of being unpacked: it
// is absent from the data folder.
inline constexpr std::string_view ARCHIVE_KEPT_IN_PLACE = "payload.zip";
// The same archive compressed as a whole (an .xz file), which a setup carries
// instead; it too stays in place.
inline constexpr std::string_view COMPRESSED_ARCHIVE_KEPT_IN_PLACE = "payload.zip.xz";

// The uninstaller carried as a patch against this program's own image
// (installer/engine/archive/lzma_patch.h): an executable that carries it
// keeps itself open, as for the archive, so that program_image reads the
// bytes it started with.
inline constexpr std::string_view UNINSTALLER_PATCH = "uninstall.exe.patch";

// Every data file is checked against the SHA-256 that the overlay's index
// (itself covered by a digest in the trailer) gives for it before it is used;
// a mismatch refuses the whole overlay. The package archive, in any form its
// data file takes ("payload.zip", or a compressed "payload.zip.xz"), is the
// exception: the install checks it against the digest in payload.json, which
// is itself checked here, while it extracts it, so it is never read twice.
bool checked_by_the_package(std::string_view name);

// The data folder could not be made in the temporary folder `folder` (missing,
// not a folder, not writable): the run cannot go on, but the package is fine.
class TempFolderError : public std::runtime_error {
public:
    TempFolderError(std::string folder, const std::string& what)
        : std::runtime_error(what), folder(std::move(folder)) {}
    std::string folder;
};

// The folder that holds this executable's data files when it carries any
// (unpacked on the first call, kept for the life of the process); nullopt when
// it carries none. Throws when the overlay is present but cannot be unpacked:
// TempFolderError when the temporary folder is at fault.
std::optional<std::string> packaged_resource_dir();

// The data files are read by the programs (and by other programs of the user)
// through the data folder, where anyone who can write to the temporary
// folder can change or replace them once they are unpacked. So a data file is
// never trusted for having been checked once: each use reads its bytes into
// memory and checks those against the digest the executable carries, and only
// those bytes are used. Whether such a file exists is what the index says.
//
// What a path means in this run's data folder: outside it (a development
// folder, a package folder given by name: the file system alone decides), a
// file the executable carries, or a name it does not carry (whatever the
// folder holds there now).
enum class DataFolderEntry { outside, carried, not_carried };
DataFolderEntry data_folder_entry(std::string_view path);

// True when `bytes`, just read from `path`, may be used: the path lies outside
// the data folder, or names a file the executable carries and the bytes are
// exactly that file's (its digest in the index).
bool data_file_intact(std::string_view path, std::string_view bytes);

// Windows build only. Whether a file is there to read: for a path in the data
// folder, whether the executable carries it; elsewhere, a regular file.
bool data_file_exists(std::string_view path);
// Windows build only. The bytes of the file at `path` (at most `limit`), read
// once into memory and, for a path in the data folder, checked against the
// executable's digest: a changed, replaced, missing or planted data file
// throws the package failure (SetupError, EXIT_PAYLOAD) and is logged.
// Elsewhere a file that cannot be read throws win::OsError.
std::string read_data_file(std::string_view path, std::uint64_t limit);

// Windows build only. This executable's program image, the bytes before its
// data files, read through the handle the program keeps open (never by its
// path), with the fields that signing rewrites cleared
// (overlay::clear_signing_fields): the base of UNINSTALLER_PATCH. nullopt when
// the executable carries no such patch, or an image larger than `limit`.
// Throws when it cannot be read or is no PE image.
std::optional<std::string> program_image(std::uint64_t limit);

// How a data folder is removed: a tree walk that never follows a link. The
// program entry hands in the engine's removal before anything is unpacked;
// until one is set, data folders are left where they are. The function is
// called from an exit handler too, so it must stay valid to the end.
using TreeRemover = bool (*)(const std::string& path);
void set_data_dir_remover(TreeRemover remove);

// Removes this run's data folder now rather than at exit, for a run whose
// caller may end it as soon as it has reported; no data file can be read
// afterwards. Never fails.
void remove_own_data_dir();

// Removes data folders left behind by runs that ended without cleaning up.
// Never fails.
void cleanup_stale_resource_dirs();

}  // namespace kes
