// The install's steps bound to their work, all in one switch: the staging
// part here (repair and clear leftovers, make the tagged staging folder,
// unpack, check, write the marker, swap), the rest through the work the
// install procedure provides (ProcedureWork). The install procedure and the
// crash tests' helper (testing/mini_install_win.h) bind the same plan
// (install_plan.h).
//
// The switch has no default: a step added to InstallStep and left unbound
// does not compile (-Werror=switch), and a piece of the procedure's work that
// the procedure does not provide does not either (its function is pure).
//
// The declarations are portable; the functions exist in the Windows build.
#pragma once

#include <functional>
#include <string>

#include "installer/engine/core/delta.h"
#include "installer/engine/ops/install_plan.h"
#include "installer/engine/ops/siblings.h"
#include "installer/engine/ops/extract.h"
#include "installer/engine/ops/steps.h"
#include "installer/foundation/progress.h"

namespace kes {

// What the staging steps share. The steps keep references to it: it outlives
// the list.
struct StagingRun {
    SwapPlace place;
    PackageOpener open_package;  // a new reader of the package for each use
    std::string version;
    Progress progress;
    std::function<void()> extracted{};  // called when every member is unpacked (optional)
    // A delta setup: its description, and its patches, read when they are used.
    const DeltaManifest* delta = nullptr;
    std::function<std::string()> read_patches{};
    bool made_staging = false;  // the staging folder was made by this run
    int files = 0;              // file members unpacked
};

// The install's work outside the staging part, one function per step, which
// the install procedure does (installer/procedures/install_win.cpp). Whether
// a step is best-effort, and its log text, is the binder's.
class ProcedureWork {
public:
    virtual void copy_uninstaller() = 0;    // InstallStep::uninstaller, into the staging folder
    virtual void await_digest() = 0;        // throws the package check's failure
    virtual void create_shortcuts() = 0;    // from here on after the swap
    virtual void write_registration() = 0;
    virtual void remove_previous() = 0;     // only when this run wrote the registration
    virtual void preseed_language() = 0;
    virtual void write_consent() = 0;
    virtual void write_map_services() = 0;

protected:
    ~ProcedureWork() = default;
};

// `step` bound to its work. The steps keep `run` and `procedure`: both outlive
// the list. Without a procedure (the staging part alone, as the crash tests
// drive it) a step of the procedure is unbound: std::logic_error.
Step bind_install_step(InstallStep step, StagingRun& run, ProcedureWork* procedure);

}  // namespace kes
