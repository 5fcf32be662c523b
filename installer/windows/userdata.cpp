/*
 * Writes and reads the one settings member that the setup shares with the application. Both
 * functions work on text alone, and unusable input gives an empty string instead of a parse
 * exception.
 */
#include "installer/windows/userdata.h"

#include "installer/consent/json_text.h"
#include "installer/i18n/i18n.h"

namespace kes {

std::string settings_seed_text(std::string_view lang) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["ui_language"] = std::string(lang);
    return json_file_text(doc);
}

std::string ui_language_of(std::string_view settings_bytes) {
    const auto doc = nlohmann::json::parse(settings_bytes, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return {};  // also a discarded (invalid) document
    const auto it = doc.find("ui_language");
    if (it == doc.end() || !it->is_string()) return {};
    // "DE-de" gives "de", and the unsupported "pt" gives "".
    return normalize(it->get_ref<const std::string&>());
}

}  // namespace kes
