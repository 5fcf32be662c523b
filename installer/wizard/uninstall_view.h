// What the finish page shows of an uninstall result. The result's fields
// that name what stayed behind are read through these accessors, so the page
// keeps building whichever of them the uninstall result carries.
#pragma once

#include <string>

#include "installer/uninstall/uninstall.h"

namespace kes {

// The folder that still holds program files, or "".
template <typename R = UninstallResult>
std::string uninstall_leftovers(const R& r) {
    if constexpr (requires { r.leftovers; }) {
        return r.leftovers;
    } else {
        return r.remaining.empty() ? std::string() : r.install_dir;
    }
}

// True when the folder stays because it holds entries of the user's own.
template <typename R = UninstallResult>
bool uninstall_kept_user_files(const R& r) {
    if constexpr (requires { r.kept_user_files; }) {
        return r.kept_user_files;
    } else {
        return false;
    }
}

}  // namespace kes
