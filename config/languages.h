// The languages of the setup and of the legal documents: the one list that
// every other language list derives from (the wizard's language choice, the
// Windows user-interface mapping, the documents' languages, the --lang help).
// Shared with the installed application.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace languages {

struct Language {
    std::string_view code;          // ISO 639-1, the msgid column and the documents' file suffix
    std::string_view display_name;  // shown untranslated in the wizard's language list
    int windows_primary;            // primary language identifier of a Windows LANGID
    bool right_to_left;
};

// In the order of the wizard's language list. The first is the language of
// the msgids themselves.
inline constexpr std::array<Language, 6> LANGUAGES = {{
    {"tr", "Türkçe", 31, false},
    {"en", "English", 9, false},
    {"de", "Deutsch", 7, false},
    {"fr", "Français", 12, false},
    {"es", "Español", 10, false},
    {"ar", "العربية", 1, true},
}};

inline constexpr std::array<std::string_view, LANGUAGES.size()> CODES = [] {
    std::array<std::string_view, LANGUAGES.size()> out{};
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i) out[i] = LANGUAGES[i].code;
    return out;
}();

inline constexpr std::size_t RTL_COUNT = [] {
    std::size_t n = 0;
    for (const Language& l : LANGUAGES) n += l.right_to_left ? 1 : 0;
    return n;
}();

inline constexpr std::array<std::string_view, RTL_COUNT> RTL_CODES = [] {
    std::array<std::string_view, RTL_COUNT> out{};
    std::size_t n = 0;
    for (const Language& l : LANGUAGES)
        if (l.right_to_left) out[n++] = l.code;
    return out;
}();

}  // namespace languages
