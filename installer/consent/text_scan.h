// Unicode-aware scanning of UTF-8 text for the legal documents and the
// right-to-left layout: white space and decimal digits as Unicode defines
// them, line splitting at every line break a document may contain, trimming.
// Invalid bytes are never rejected here: each one counts as a single
// character that is neither white space nor a digit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kes::text {

// One decoded character: its code point (U+FFFD for an invalid byte) and its
// length in bytes (at least 1).
struct Char {
    char32_t cp;
    std::size_t len;
};

Char decode_at(std::string_view s, std::size_t i);
// The character that ends just before byte i (i > 0).
Char decode_before(std::string_view s, std::size_t i);

// White space: tab, LF, VT, FF, CR, U+001C..U+001F, blank, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t cp);
// Any Unicode decimal digit (general category Nd), so Arabic-Indic digits count.
bool is_digit(char32_t cp);
// Line breaks: LF, CR (CR LF is one break), VT, FF, U+001C..U+001E, U+0085,
// U+2028, U+2029.
bool is_line_break(char32_t cp);

std::string_view trim(std::string_view s);
std::string_view ltrim(std::string_view s);
std::string_view rtrim(std::string_view s);

// Lines without their breaks. A break at the very end adds no empty line, and
// an empty text has no lines at all.
std::vector<std::string_view> split_lines(std::string_view s);
// Words separated by runs of white space; no empty words.
std::vector<std::string_view> split_words(std::string_view s);

// Number of characters (code points; an invalid byte counts as one).
std::size_t length(std::string_view s);
// CR LF and lone CR become LF.
std::string normalize_newlines(std::string_view s);
// Letters A-Z lowered; everything else unchanged.
std::string ascii_lower(std::string_view s);

}  // namespace kes::text
