// The staging part of the install procedure as steps on the real folders:
// repair and clear leftovers, make the tagged staging folder, unpack, check,
// write the marker, swap. The install procedure and the crash tests' helper
// (testing/mini_install_win.h) add them from the same plan (install_plan.h).
//
// The declarations are portable; the functions exist in the Windows build.
#pragma once

#include <functional>
#include <string>

#include "installer/engine/ops/install_plan.h"
#include "installer/engine/ops/staging.h"
#include "installer/engine/ops/steps.h"
#include "installer/foundation/progress.h"

namespace kes {

// What the staging steps share. The steps keep references to it: it outlives
// the list.
struct StagingRun {
    SwapPlace place;
    PackageOpener archive;
    std::string version;
    Progress progress;
    std::function<void()> extracted{};  // called when every member is unpacked (optional)
    bool made_staging = false;  // the staging folder was made by this run
    int files = 0;              // file members unpacked
};

// Adds the step to `list` when it is one of the staging part; false otherwise.
bool add_staging_step(StepList& list, InstallStep step, StagingRun& run);

}  // namespace kes
