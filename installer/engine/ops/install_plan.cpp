/*
 * Turns the flags of an installation's situation into an ordered list of steps, and gives each
 * step a printable name. The plan is built front to back, so the order of the insertions is the
 * order of the work: a flag adds or leaves out a step but never moves one. No state is kept
 * between calls.
 */
#include "installer/engine/ops/install_plan.h"

namespace kes {

std::string_view step_name(InstallStep step) {
    // No default case, so a compiler that checks switches over enums can report a step without a
    // name.
    switch (step) {
    case InstallStep::check_base: return "check base";
    case InstallStep::repair: return "repair";
    case InstallStep::clear_leftovers: return "clear leftovers";
    case InstallStep::staging_folder: return "staging folder";
    case InstallStep::extract: return "extract";
    case InstallStep::assemble: return "assemble";
    case InstallStep::check_contents: return "check contents";
    case InstallStep::uninstaller: return "uninstaller";
    case InstallStep::marker: return "marker";
    case InstallStep::await_digest: return "await digest";
    case InstallStep::swap: return "swap";
    case InstallStep::shortcuts: return "shortcuts";
    case InstallStep::registration: return "registration";
    case InstallStep::remove_previous: return "remove previous";
    case InstallStep::language: return "language";
    case InstallStep::consent: return "consent";
    case InstallStep::map_services: return "map services";
    }
    return "?";
}

std::vector<InstallStep> plan_install(const InstallSituation& s) {
    using enum InstallStep;
    std::vector<InstallStep> plan;
    // Before anything else: a delta for another installation changes nothing.
    if (s.delta) plan.push_back(check_base);
    plan.insert(plan.end(), {repair, clear_leftovers, staging_folder, extract});
    if (s.delta) plan.push_back(assemble);
    plan.push_back(check_contents);
    if (s.with_steps_after_swap) plan.push_back(uninstaller);
    plan.push_back(marker);
    // Placed right before the swap, so hashing may run on through the staging steps.
    if (s.overlapped) plan.push_back(await_digest);
    plan.push_back(swap);
    // From here on the flags shortcuts, registry, previous and map_services count; in a
    // staging-only plan they have no effect.
    if (!s.with_steps_after_swap) return plan;

    if (s.shortcuts) plan.push_back(shortcuts);
    if (s.registry) plan.push_back(registration);
    // Only once the registration points to the new folder (and only when it
    // was written: the step itself checks that).
    if (s.registry && s.previous) plan.push_back(remove_previous);
    plan.push_back(language);
    plan.push_back(consent);
    if (s.map_services) plan.push_back(map_services);
    return plan;
}

}  // namespace kes
