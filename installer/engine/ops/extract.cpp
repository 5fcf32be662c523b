// Where package members land: the portable half of the extraction.
#include "installer/engine/ops/extract.h"

#include "installer/base/path_text.h"
#include "installer/engine/archive/zip_names.h"

namespace kes {

std::optional<std::string> member_destination(std::string_view target_abs, std::string_view member_name) {
    // The name must be one Windows stores as written (no drive, stream,
    // device, "..", trailing dot or blank) ...
    auto rel = safe_member_path(member_name);
    if (!rel) return std::nullopt;
    // ... and, whatever that rule lets through, the result must stay below
    // the folder: compared in the case-folded absolute form.
    std::string root = absolute_form(target_abs, target_abs);
    std::string dest = absolute_form(join_path(root, *rel), root);
    std::string folded_root = fold_case(root);
    std::string folded_dest = fold_case(dest);
    if (!folded_root.empty() && folded_root.back() != '\\') folded_root += '\\';
    if (folded_dest.size() <= folded_root.size() || folded_dest.compare(0, folded_root.size(), folded_root) != 0)
        return std::nullopt;
    return dest;
}

}  // namespace kes
