/*
 * Writes JSON values in two fixed layouts and reads JSON text back after checking it. Both writers
 * walk objects and arrays recursively and leave scalars, keys and escaping to nlohmann's dump, so
 * they differ in line breaks, spacing and key order alone. parse_json_text bounds the nesting
 * before a value is built, which also bounds the writers' recursion for parsed values; a value put
 * together in code does not pass that check.
 */
#include "installer/consent/json_text.h"

#include <algorithm>
#include <vector>

#include "installer/base/utf.h"

namespace kes {

namespace {

using nlohmann::detail::error_handler_t;

// Scalars and keys exactly as nlohmann writes them without ASCII escaping:
// control characters, quote and backslash escaped, everything else as is.
std::string scalar(const ordered_json& v) { return v.dump(-1, ' ', false, error_handler_t::replace); }
// Wrapping the key as a JSON string gives it the same quoting and escaping as a value. Invalid
// UTF-8 is replaced by U+FFFD, where dump's default would throw.
std::string key_text(const std::string& key) { return scalar(ordered_json(key)); }

// depth is the level of the line that holds the opening bracket: members go one level deeper and
// the closing bracket returns to it. In {"a": [1]} the 1 is indented by 4 blanks, the square
// bracket closes at 2 and the brace at 0.
void pretty(std::string& out, const ordered_json& v, int depth) {
    const auto indent = [&out](int level) {
        out += "\r\n";
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    // Empty containers are left to the last branch, so that no line break comes between their
    // brackets.
    if (v.is_object() && !v.empty()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            indent(depth + 1);
            out += key_text(it.key());
            out += ": ";
            pretty(out, it.value(), depth + 1);
        }
        indent(depth);
        out += '}';
    } else if (v.is_array() && !v.empty()) {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            indent(depth + 1);
            pretty(out, e, depth + 1);
        }
        indent(depth);
        out += ']';
    } else {
        out += scalar(v);  // also "{}" and "[]"
    }
}

void one_line(std::string& out, const ordered_json& v) {
    if (v.is_object()) {
        // Pointers into v save copying the keys and leave its stored order alone. They hold
        // because v is not changed during the call.
        std::vector<const std::string*> keys;
        for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(&it.key());
        // Byte order of UTF-8 is code point order.
        std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });
        out += '{';
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i) out += ", ";
            out += key_text(*keys[i]);
            out += ": ";
            one_line(out, v.at(*keys[i]));
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ", ";
            first = false;
            one_line(out, e);
        }
        out += ']';
    } else {
        out += scalar(v);
    }
}

// Nesting depth of the brackets outside strings.
bool depth_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // A backslash covers just the next character: an escaped quote does not end the
            // string, but a quote after two backslashes does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 1, "[[1]]" fails at its second bracket.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            // A stray closing bracket can take the count below zero. That is left to the parser,
            // which rejects such text.
            --depth;
        }
    }
    return true;
}

}  // namespace

std::string json_file_text(const ordered_json& value) {
    std::string out;
    pretty(out, value, 0);
    return out;
}

std::string json_one_line_sorted(const ordered_json& value) {
    std::string out;
    one_line(out, value);
    return out;
}

std::optional<ordered_json> parse_json_text(std::string_view text) {
    // The depth is checked on the raw text, before any nested value is built.
    if (!is_valid_utf8(text) || !depth_within(text, JSON_MAX_DEPTH)) return std::nullopt;
    // With exceptions off, a syntax error comes back as a discarded value. The text "null" is
    // valid and gives a null value, not nullopt.
    ordered_json v = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

}  // namespace kes
