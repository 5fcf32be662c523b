// The two JSON text forms shared with the installed application:
// files are indented by two blanks with CR LF line breaks and no final line
// break; registry values are one line with sorted keys, ", " and ": ".
// Both write non-ASCII characters as themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kes {

using ordered_json = nlohmann::ordered_json;

// The file form, members in their stored order.
std::string json_file_text(const ordered_json& value);
// The registry form, keys sorted by code point at every level.
std::string json_one_line_sorted(const ordered_json& value);

// Deepest nesting accepted when reading; deeper documents count as invalid
// (the writers are recursive).
inline constexpr int JSON_MAX_DEPTH = 512;

// Parses UTF-8 JSON text; nullopt for invalid UTF-8, invalid JSON or nesting
// deeper than JSON_MAX_DEPTH. Duplicate keys: the last value wins, in the
// first one's place.
std::optional<ordered_json> parse_json_text(std::string_view text);

}  // namespace kes
