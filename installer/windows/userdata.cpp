#include "installer/windows/userdata.h"

#include "installer/setup_i18n/i18n.h"

namespace kes {

std::string json_file_text(const nlohmann::ordered_json& value) {
    // A stray byte that is no UTF-8 must not make the whole file unreadable.
    const std::string lf = value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(lf.size() + lf.size() / 8);
    for (char c : lf) {
        // The writer escapes line breaks inside strings: every raw LF ends a line.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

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
    return normalize(it->get_ref<const std::string&>());
}

}  // namespace kes
