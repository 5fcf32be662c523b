// Which steps the install procedure takes in which situation.
#include "installer/engine/ops/install_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kes {
namespace {

// Plans are compared by their names, so a mismatch prints readable words and step_name is tested
// along with the order. Changing a name there means changing it in the table below.
std::vector<std::string> names(const std::vector<InstallStep>& plan) {
    std::vector<std::string> out;
    for (InstallStep s : plan) out.emplace_back(step_name(s));
    return out;
}

using Names = std::vector<std::string>;

// The run shared by the plans without a delta. It ends before the marker because the uninstaller
// may come between the two. The delta rows spell out their lists, since "assemble" falls inside
// this run.
const Names STAGE{"repair", "clear leftovers", "staging folder", "extract", "check contents"};

// The first list is taken by value: each row extends its own copy and STAGE stays as it is.
Names concat(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PlanInstall, StepsInEachSituation) {
    struct Case {
        const char* title;
        InstallSituation situation;
        Names steps;
    };
    // Flags that a row does not name keep their false default, so {} gives the shortest plan: the
    // five names of STAGE, then marker and swap. The first install has 5 + 8 = 13 steps; the
    // update below it differs only in overlapped and so loses only "await digest".
    const Case cases[] = {
        {"the staging part alone, as the crash tests drive it", {}, concat(STAGE, {"marker", "swap"})},
        {"a first install with everything: the digest awaited before the swap",
         {.overlapped = true, .with_steps_after_swap = true, .shortcuts = true, .registry = true},
         concat(STAGE, {"uninstaller", "marker", "await digest", "swap", "shortcuts", "registration", "language",
                        "consent"})},
        {"an update over leftovers: the package was checked before anything was touched",
         {.overlapped = false, .with_steps_after_swap = true, .shortcuts = true, .registry = true},
         concat(STAGE, {"uninstaller", "marker", "swap", "shortcuts", "registration", "language", "consent"})},
        {"without shortcuts",
         {.overlapped = true, .with_steps_after_swap = true, .registry = true},
         concat(STAGE, {"uninstaller", "marker", "await digest", "swap", "registration", "language", "consent"})},
        {"a previous installation elsewhere goes after the registration",
         {.overlapped = true, .with_steps_after_swap = true, .shortcuts = true, .registry = true, .previous = true},
         concat(STAGE, {"uninstaller", "marker", "await digest", "swap", "shortcuts", "registration",
                        "remove previous", "language", "consent"})},
        {"without registration nothing points to the new folder: the previous installation stays",
         {.overlapped = true, .with_steps_after_swap = true, .shortcuts = true, .previous = true},
         concat(STAGE, {"uninstaller", "marker", "await digest", "swap", "shortcuts", "language", "consent"})},
        {"with a map-services choice",
         {.overlapped = true, .with_steps_after_swap = true, .registry = true, .map_services = true},
         concat(STAGE, {"uninstaller", "marker", "await digest", "swap", "registration", "language", "consent",
                        "map services"})},
        {"a delta: its base checked before the leftovers are touched, its files made once the package is unpacked",
         {.overlapped = true, .delta = true, .with_steps_after_swap = true, .registry = true},
         {"check base", "repair", "clear leftovers", "staging folder", "extract", "assemble", "check contents",
          "uninstaller", "marker", "await digest", "swap", "registration", "language", "consent"}},
        {"a delta's staging part alone",
         {.delta = true},
         {"check base", "repair", "clear leftovers", "staging folder", "extract", "assemble", "check contents",
          "marker", "swap"}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as all rows share the one check below.
        SCOPED_TRACE(c.title);
        // Whole lists are compared, so an extra, missing or misplaced step fails the row.
        EXPECT_EQ(names(plan_install(c.situation)), c.steps);
    }
}

}  // namespace
}  // namespace kes
