// Language selection, lookup and placeholder filling. Portable: no <windows.h>.
#include "installer/i18n/i18n.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "config/brand.h"

namespace kes {

namespace {

// The current language, kept as an index into LANGUAGE_CODES so that reading it from the worker
// thread while the window thread sets it is well defined. Index 0 is "tr": until the
// first set_language, _() returns the Turkish source text.
std::atomic<std::size_t> g_current{0};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::size_t index_of(std::string_view code) {
    for (std::size_t i = 0; i < LANGUAGE_CODES.size(); ++i)
        if (LANGUAGE_CODES[i] == code) return i;
    return LANGUAGE_CODES.size();
}

std::string_view current_code() {
    return LANGUAGE_CODES[g_current.load(std::memory_order_relaxed)];
}

}  // namespace

std::string normalize(std::string_view code) {
    std::size_t b = 0, e = code.size();
    while (b < e && is_space(code[b])) ++b;
    while (e > b && is_space(code[e - 1])) --e;
    std::string base;
    for (char c : code.substr(b, e - b)) {
        if (c == '_' || c == '-') break;  // "_" counts as "-"; keep the part before the first
        base += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return index_of(base) < LANGUAGE_CODES.size() ? base : std::string();
}

std::string set_language(std::string_view code) {
    std::string norm = normalize(code);
    if (norm.empty()) norm = std::string(DEFAULT_LANG);
    g_current.store(index_of(norm), std::memory_order_relaxed);
    return norm;
}

std::string get_language() { return std::string(current_code()); }

bool is_rtl(std::string_view code) {
    std::string norm = normalize(code);
    std::string_view lang = norm.empty() ? current_code() : std::string_view(norm);
    return std::find(RTL_LANGS.begin(), RTL_LANGS.end(), lang) != RTL_LANGS.end();
}

std::string _(std::string_view msgid) {
    const std::string_view lang = current_code();
    if (lang == "tr") return std::string(msgid);
    const TranslationTable& table = translation_table();
    auto entry = table.find(msgid);
    if (entry == table.end()) return std::string(msgid);
    auto text = entry->second.find(std::string(lang));
    if (text == entry->second.end() || text->second.empty()) return std::string(msgid);
    return text->second;
}

std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
    // One pass over the text: a filled-in value is copied as it is and never scanned
    // again, so braces inside a value (a path, an error text) stay untouched.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const std::size_t close = text.find_first_of("{}", open + 1);
        if (close == std::string_view::npos || text[close] == '{') {
            // No placeholder starts here ("{" alone, or "{{x}"): keep the brace.
            out += '{';
            i = open + 1;
            continue;
        }
        const std::string_view key = text.substr(open + 1, close - open - 1);
        const std::string* value = nullptr;
        if (key == "name") {
            static const std::string app_name(brand::APP_NAME);
            value = &app_name;
        } else {
            for (const auto& [k, v] : values)
                if (k == key) {
                    value = &v;
                    break;
                }
        }
        if (value)
            out += *value;
        else
            out.append(text.substr(open, close - open + 1));  // unknown: stays as written
        i = close + 1;
    }
    return out;
}

}  // namespace kes
