// Applying a delta setup (installer/engine/core/delta.h): does the installed
// version fit it, and the new version built in the staging folder from the
// installed files and the patches.
//
// Nothing here writes outside the staging folder: the installed version stays
// as it is until the swap, exactly as with a full setup.
//
// Windows build only (the declarations are portable).
#pragma once

#include <string>
#include <string_view>

#include "installer/engine/core/delta.h"
#include "installer/engine/ops/siblings.h"
#include "installer/foundation/progress.h"

namespace kes {

// Throws delta_base_refused (EXIT_DELTA_BASE) unless the installation in
// `place.folder` is the manifest's base version, as its setup left it as far
// as names and sizes show (every base file a regular file of its size, no
// link), with no backup folder beside it (a swap or its rollback cut short;
// the full setup puts that right). A staging folder alone (a run stopped
// before its swap) is no reason: the install clears it. The digests are
// checked where the files are read (assemble_delta). Changes nothing.
void check_delta_base(const DeltaManifest& manifest, const SwapPlace& place);

// Builds in `place.staging` (where the files that travel whole are unpacked
// already) the files that come from the installation: the same ones as hard
// links to the installed files where the volume allows (a copy elsewhere),
// the patched ones decoded against them. Every installed file is checked
// against its digest before it is used, every patched file after it is
// decoded. Reports progress from `lo` (as it begins) to `hi`, with its own
// status text; returns the number of files made.
//   - an installed file with another digest: delta_base_refused;
//   - a patch that does not decode to the file described, a file that
//     travels whole missing from the package: the package failure (EXIT_PAYLOAD);
//   - other read and write failures pass on (win::OsError).
int assemble_delta(const DeltaManifest& manifest, std::string_view patches, const SwapPlace& place,
                   const Progress& progress, double lo, double hi);

}  // namespace kes
