// The staging part of the install procedure alone (repair, clear, stage,
// extract, check, marker, swap, discard on failure), from the procedure's own
// plan (install_plan.h) and steps (staging_steps.h), without the uninstaller
// copy, the package check and the steps after the swap. Test-only: the crash
// tests run it in a child process that is stopped half-way, then once more.
#pragma once

#include <string>

#include "installer/engine/ops/install_plan.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/ops/siblings.h"
#include "installer/engine/ops/staging_steps.h"
#include "installer/engine/ops/steps.h"
#include "installer/foundation/setup_error.h"

namespace kes::testing {

// `zip`: a ZIP archive, or one compressed as the setup carries it (a name
// ending in ".xz").
inline int mini_install(const std::string& zip, const std::string& target, const std::string& version) {
    const bool compressed = zip.size() > 3 && zip.compare(zip.size() - 3, 3, ".xz") == 0;
    StagingRun run{swap_place(target),
                   [&zip, compressed]() -> std::unique_ptr<PackageArchive> {
                       ArchiveOpener open = [&zip] { return open_archive_file(zip); };
                       if (compressed) return xz_package(std::move(open), UINT64_MAX, UINT64_MAX, nullptr);
                       return plain_package(std::move(open));
                   },
                   version, {}};
    StepList steps;
    // No procedure: a step of the procedure's work in this plan would fail to bind.
    for (InstallStep step : plan_install({})) steps.add(bind_install_step(step, run, nullptr));
    steps.run();
    return run.files;
}

}  // namespace kes::testing
