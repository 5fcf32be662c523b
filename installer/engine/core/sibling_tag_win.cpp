/*
 * Recognises the setup's own folders on disk by their tag file.
 */
#include "installer/engine/core/sibling_tag.h"

#include "installer/base/fs_win.h"
#include "installer/base/path_text.h"
#include "installer/foundation/identity.h"

namespace kes {

bool is_tagged_sibling(const std::string& path) {
    // A link fails the first test, so its target is not searched.
    return win::is_real_dir(path) && win::is_file(join_path(path, STAGING_TAG));
}

}  // namespace kes
