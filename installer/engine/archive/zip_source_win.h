// A ZIP reader's source over part of a file that is already open: the package
// archive where it lies in the setup executable.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "installer/engine/archive/zip_reader.h"

namespace kes {

// Reads the `size` bytes at `offset` of the file open as `file`, through a
// duplicate of that handle: the same file, not whatever its path names now.
// Each thread can have one. `what` names the file in errors. Throws
// kes::win::OsError when the handle cannot be duplicated, ZipError when the
// span does not lie within the file.
std::unique_ptr<ByteSource> open_archive_span(HANDLE file, std::uint64_t offset, std::uint64_t size,
                                              std::string_view what);

}  // namespace kes
