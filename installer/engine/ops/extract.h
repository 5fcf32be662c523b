// Unpacking the package into the staging folder: every member's name judged
// and every folder made before any file is written, the files written by a
// pool of threads.
//
// member_destination is portable; the rest is the Windows build.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "installer/engine/archive/package_archive.h"
#include "installer/engine/archive/zip_reader.h"
#include "installer/foundation/progress.h"

namespace kes {

// Where a package member lands: the absolute path below the extraction folder
// `target_abs` (absolute form), or nullopt when the name is refused (it
// would leave the folder, or is a name Windows would not store as written).
std::optional<std::string> member_destination(std::string_view target_abs, std::string_view member_name);

// Unpacks the archive into the existing folder `target`, reporting progress
// from `lo` to `hi` after every 25th member and after the last. Returns the
// number of file members. A damaged archive or a member name that would leave
// `target` raises SetupError with the package message and EXIT_PAYLOAD;
// nothing is ever written outside `target`. Other read and write failures
// pass on unchanged (kes::win::OsError).
// Every member name is judged, and every folder made, before any file is
// written; the files are written by a pool of threads, each taking a piece of
// the archive (package_archive.h) at a time. Members that together hold more
// than the archive's unpacked_limit are a damaged package.
using PackageOpener = std::function<std::unique_ptr<PackageArchive>()>;
int extract_package(const PackageOpener& open_package, const std::string& target, const Progress& progress,
                    double lo = 0.1, double hi = 0.85);
// The same for a ZIP archive; `open_archive` gives a new reader of it each
// time it is called: one for the list of members and one for each thread.
int extract_package(const ArchiveOpener& open_archive, const std::string& target, const Progress& progress,
                    double lo = 0.1, double hi = 0.85);
// The same for the archive file at `zip_path`.
int extract_package(const std::string& zip_path, const std::string& target, const Progress& progress,
                    double lo = 0.1, double hi = 0.85);

}  // namespace kes
