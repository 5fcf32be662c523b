// The setup's own translation table. Every user-visible text is written as its
// Turkish source text and looked up with _() when it is shown.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "config/languages.h"

namespace kes {

// The supported languages (config/languages.h): code, display name, Windows
// primary language identifier, direction. LANGUAGE_CODES and RTL_LANGS derive from it.
using Language = languages::Language;
inline constexpr const auto& LANGUAGES = languages::LANGUAGES;
inline constexpr const auto& LANGUAGE_CODES = languages::CODES;
inline constexpr std::string_view DEFAULT_LANG = "en";
inline constexpr const auto& RTL_LANGS = languages::RTL_CODES;  // right-to-left codes

// msgid (Turkish) -> language code (every language but the first, "tr") -> text.
using TranslationTable = std::map<std::string, std::map<std::string, std::string>, std::less<>>;
const TranslationTable& translation_table();

std::string normalize(std::string_view code);  // "de-DE" -> "de"; unsupported -> ""
std::string windows_language();                // from GetUserDefaultUILanguage, or ""
std::string set_language(std::string_view code);
std::string get_language();
bool is_rtl(std::string_view code = {});
// How a language writes a size: its decimal separator, and its units B, KB,
// MB and GB, each with the (no-break) space that goes before it.
struct SizeWords {
    std::string_view decimal;
    std::array<std::string_view, 4> units;
};
// Of the current language.
const SizeWords& size_words();
// Of a language code; nullptr for a language without them.
const SizeWords* size_words_of(std::string_view lang);

// Looks msgid up in the current language; unknown texts come back unchanged.
std::string _(std::string_view msgid);

// Fills {placeholders} of an already translated text. {name} is always APP_NAME.
// Unknown placeholders stay as written.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string>> values = {});

// _() then fill(): tr("Program klasörü: {path}", {{"path", p}}).
inline std::string tr(std::string_view msgid,
                      std::initializer_list<std::pair<std::string_view, std::string>> values = {}) {
    return fill(_(msgid), values);
}

}  // namespace kes
