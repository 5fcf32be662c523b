#include "installer/engine/core/marker.h"

#include <algorithm>
#include <set>

#include "config/brand.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/foundation/identity.h"

namespace kes {

namespace {

bool accepted_app_id(std::string_view id) {
    if (id == brand::APP_ID) return true;
    for (auto legacy : brand::LEGACY_APP_IDS)
        if (id == legacy) return true;
    return false;
}

void remove_ci(std::vector<std::string>& list, std::string_view name) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& s) { return same_text_ci(s, name); }),
               list.end());
}

}  // namespace

std::optional<nlohmann::json> parse_marker(std::string_view bytes) {
    // The JSON parser would skip a byte-order mark on its own; the marker is
    // written without one, and a file that starts with one is not ours.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    if (!is_valid_utf8(bytes)) return std::nullopt;
    nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return std::nullopt;  // also the parser's "discarded" value
    auto id = doc.find("app_id");
    if (id == doc.end() || !id->is_string()) return std::nullopt;
    if (!accepted_app_id(id->get_ref<const std::string&>())) return std::nullopt;
    return doc;
}

bool acceptable_entry_name(std::string_view name) {
    std::size_t first = name.find_first_not_of(". ");
    if (first == std::string_view::npos) return false;  // "", ".", "..", " . "
    for (unsigned char c : name) {
        // Control characters cannot be part of a Windows file name; a NUL in
        // particular would cut the path short at the Win32 boundary and name
        // the installation folder itself.
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

std::string marker_text(std::vector<std::string> names, std::string_view version) {
    names.erase(std::remove(names.begin(), names.end(), STAGING_TAG), names.end());
    names.push_back(MARKER_NAME);
    // Byte order of UTF-8 is code-point order; char_traits<char> compares bytes unsigned.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    nlohmann::ordered_json doc;
    doc["app_id"] = APP_ID;
    doc["name"] = APP_NAME;
    doc["version"] = std::string(version);
    doc["entries"] = names;
    // A marker the installed folder cannot read back would orphan the
    // installation, so never let a stray byte make the text invalid UTF-8.
    std::string lf = doc.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(lf.size() + lf.size() / 8);
    for (char c : lf) {
        // Line breaks inside strings are escaped by the writer; every raw LF separates lines.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::optional<nlohmann::json> read_marker(const FolderView& folder) {
    std::vector<std::string> names{MARKER_NAME};
    names.insert(names.end(), LEGACY_MARKER_NAMES.begin(), LEGACY_MARKER_NAMES.end());
    for (const auto& name : names) {
        auto bytes = folder.read(name);
        if (!bytes) continue;
        if (auto marker = parse_marker(*bytes)) return marker;
    }
    return std::nullopt;
}

bool looks_installed(const FolderView& folder) {
    if (read_marker(folder)) return true;
    // uninstall.exe alone proves nothing: a copy of it can sit in any folder.
    if (!folder.is_dir(INTERNAL_DIR)) return false;
    if (folder.is_file(EXE_NAME)) return true;
    return std::any_of(LEGACY_EXE_NAMES.begin(), LEGACY_EXE_NAMES.end(),
                       [&](const std::string& exe) { return folder.is_file(exe); });
}

std::vector<std::string> owned_entries(const FolderView& folder) {
    std::vector<std::string> out{EXE_NAME, INTERNAL_DIR};
    for (const auto& exe : LEGACY_EXE_NAMES)
        if (folder.is_file(exe) && !contains_text_ci(out, exe)) out.push_back(exe);

    if (auto marker = read_marker(folder)) {
        auto entries = marker->find("entries");
        // A marker is always written with a list; anything else names nothing.
        if (entries != marker->end() && entries->is_array()) {
            // Duplicates are found through a sorted set of the case-folded
            // names, so a long list costs n log n, never n squared; names past
            // the cap are not taken (no package has that many top-level entries).
            std::set<std::string> seen;
            for (const auto& name : out) seen.insert(fold_case(name));
            std::size_t taken = 0;
            for (const auto& e : *entries) {
                if (taken == MAX_MARKER_ENTRIES) break;
                if (!e.is_string()) continue;
                const auto& name = e.get_ref<const std::string&>();
                if (!acceptable_entry_name(name) || !seen.insert(fold_case(name)).second) continue;
                out.push_back(name);
                ++taken;
            }
        }
    }

    // The uninstaller and the marker files go last, the current marker very
    // last: removal in this order leaves a half-removed folder recognisable,
    // so an interrupted uninstall can be run again.
    std::vector<std::string> closing{UNINSTALL_EXE};
    for (const auto& legacy : LEGACY_MARKER_NAMES)
        if (folder.is_file(legacy)) closing.push_back(legacy);
    closing.push_back(MARKER_NAME);
    for (const auto& name : closing) remove_ci(out, name);
    out.insert(out.end(), closing.begin(), closing.end());
    return out;
}

}  // namespace kes
