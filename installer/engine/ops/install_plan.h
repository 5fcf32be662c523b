// Which steps an installation or update takes, in order, from what it was
// asked and what it found. Pure, so the choice is tested natively; the
// procedure binds each step to its work (staging_steps.h for the staging
// part, the install procedure for the rest) and runs them as one StepList.
//
// The order is what keeps the installed version safe: leftovers of an
// interrupted run are repaired and cleared first; the new version is unpacked
// beside the target and swapped in only when it is complete and the package
// proved sound; everything after the swap is best-effort, so nothing after it
// takes the new version back.
#pragma once

#include <string_view>
#include <vector>

namespace kes {

enum class InstallStep {
    check_base,       // a delta setup: the installed version is its base
    repair,           // take back and put back what an interrupted swap left
    clear_leftovers,  // remove the leftover staging and backup folders
    staging_folder,   // the tagged staging folder beside the target
    extract,          // the package unpacked into it
    assemble,         // a delta setup: the rest made from the installed files
    check_contents,   // the program and its folder are there
    uninstaller,      // uninstall.exe copied in
    marker,           // the ownership marker written
    await_digest,     // the package hashed meanwhile proved sound
    swap,             // the staged version moved into place
    shortcuts,
    registration,     // the uninstall entry
    remove_previous,  // a previous installation elsewhere
    language,         // the program's language preset
    consent,          // the consent record (or the note that there is none)
    map_services,     // the map-services record
};

std::string_view step_name(InstallStep step);

struct InstallSituation {
    // Nothing left beside the target by an earlier run: the package is hashed
    // while it is unpacked, and the swap waits for the digest.
    bool overlapped = false;
    // A delta setup: the installed version is checked first, and the files
    // the package does not carry are made from it once it is unpacked.
    bool delta = false;
    // The whole procedure: the uninstaller and the steps after the swap.
    // Without it, only the staging part (what the crash tests drive).
    bool with_steps_after_swap = false;
    bool shortcuts = false;
    bool registry = false;
    bool previous = false;  // a previous installation in another folder
    bool map_services = false;
};

std::vector<InstallStep> plan_install(const InstallSituation& situation);

}  // namespace kes
