// Where the data file that is not unpacked (ARCHIVE_KEPT_IN_PLACE) lies in
// the executable. The executable stays open for the life of the process,
// shared for reading and deleting but never for writing, so the bytes a
// reader finds there are those the program started with; readers read
// through that handle (or a duplicate), never by the file's path, which
// another program could point elsewhere in the meantime.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace kes {

struct FileInPlace {
    HANDLE executable;    // owned by the overlay module, open until the process ends
    std::uint64_t offset;  // of the file's first byte in the executable
    std::uint64_t size;
    bool compressed;       // COMPRESSED_ARCHIVE_KEPT_IN_PLACE rather than ARCHIVE_KEPT_IN_PLACE
};

// The package archive (plain or compressed) when this executable keeps it in place; nullopt when it
// carries none or no data at all. Unpacks the other data files on the first
// call, as packaged_resource_dir does, and throws when that fails.
std::optional<FileInPlace> archive_in_place();

}  // namespace kes
