/*
 * Expands environment references in one pass from left to right, and escapes a text so that this
 * pass gives it back. expand_env_refs looks at the character at i, copies or replaces the piece
 * that starts there and moves i behind it, so inserted values are not scanned again.
 * escape_env_refs follows the same quoting rule; a change to quoting or doubling in one needs the
 * same change in the other.
 */
#include "installer/engine/core/envexpand.h"

namespace kes {

namespace {

// Bytes above ASCII end a name, so "$ÜN" has an empty name and stays as written.
bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Appends the variable's value, or `as_written` when it is not set. The empty
// name is never a variable.
void substitute(std::string& out, std::string_view name, std::string_view as_written,
                const EnvLookup& lookup) {
    std::optional<std::string> value;
    // Calling an empty std::function would throw, so without a lookup references stay as written.
    if (!name.empty() && lookup) value = lookup(name);
    // Tests for a value, not for text: a variable set to "" removes its reference.
    if (value)
        out += *value;
    else
        out += as_written;
}

}  // namespace

std::string expand_env_refs(std::string_view text, const EnvLookup& lookup) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '\'') {
            // Quoted text is copied through its closing quote, or to the end.
            std::size_t close = text.find('\'', i + 1);
            std::size_t end = close == std::string_view::npos ? n : close + 1;
            out += text.substr(i, end - i);
            i = end;
        } else if (c == '%') {
            // Must come before the search for a closing sign, which would take "%%" for a
            // reference with an empty name.
            if (i + 1 < n && text[i + 1] == '%') {
                out += '%';
                i += 2;
                continue;
            }
            std::size_t close = text.find('%', i + 1);
            if (close == std::string_view::npos) {
                out += text.substr(i);
                break;
            }
            substitute(out, text.substr(i + 1, close - i - 1), text.substr(i, close + 1 - i), lookup);
            i = close + 1;
        } else if (c == '$') {
            if (i + 1 < n && text[i + 1] == '$') {
                out += '$';
                i += 2;
            } else if (i + 1 < n && text[i + 1] == '{') {
                std::size_t close = text.find('}', i + 2);
                if (close == std::string_view::npos) {
                    out += text.substr(i);
                    break;
                }
                substitute(out, text.substr(i + 2, close - i - 2), text.substr(i, close + 1 - i), lookup);
                i = close + 1;
            } else {
                // With no name character after the sign, end is i + 1: the lone "$" is copied and
                // the loop still advances.
                std::size_t end = i + 1;
                while (end < n && is_name_char(text[end])) ++end;
                substitute(out, text.substr(i + 1, end - i - 1), text.substr(i, end - i), lookup);
                i = end;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string escape_env_refs(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    bool quoted = false;  // quoted text is copied as it is, so it is left as it is
    for (char c : literal) {
        // An unclosed quote keeps the rest undoubled, just as expansion copies it: "it's $OS"
        // stays, "100%" becomes "100%%".
        if (c == '\'') quoted = !quoted;
        if (!quoted && (c == '%' || c == '$')) out += c;
        out += c;
    }
    return out;
}

}  // namespace kes
