/*
 * Decodes UTF-8 one character at a time and builds trimming, splitting and counting on that.
 * Forward scans advance by the length decode_at returns, which is at least 1 even for an invalid
 * byte, so they end on any input; rtrim steps back with decode_before, which confirms its guess
 * through decode_at. Trimmed texts, lines and words are views into the caller's text and stay
 * valid only as long as it does.
 */
#include "installer/consent/text_scan.h"

#include <algorithm>
#include <iterator>

namespace kes::text {

namespace {

constexpr Char INVALID_CHAR{0xFFFD, 1};

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// First and last code point of every run of decimal digits (Unicode 14).
struct Range {
    char32_t first, last;
};
// Must stay sorted and free of overlaps, since is_digit does a binary search on it. A row may join
// several sets of ten: 0x1D7CE to 0x1D7FF holds five.
constexpr Range DIGITS[] = {
    {0x30, 0x39},       {0x660, 0x669},     {0x6F0, 0x6F9},     {0x7C0, 0x7C9},     {0x966, 0x96F},
    {0x9E6, 0x9EF},     {0xA66, 0xA6F},     {0xAE6, 0xAEF},     {0xB66, 0xB6F},     {0xBE6, 0xBEF},
    {0xC66, 0xC6F},     {0xCE6, 0xCEF},     {0xD66, 0xD6F},     {0xDE6, 0xDEF},     {0xE50, 0xE59},
    {0xED0, 0xED9},     {0xF20, 0xF29},     {0x1040, 0x1049},   {0x1090, 0x1099},   {0x17E0, 0x17E9},
    {0x1810, 0x1819},   {0x1946, 0x194F},   {0x19D0, 0x19D9},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},
    {0x1B50, 0x1B59},   {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},   {0xA620, 0xA629},
    {0xA8D0, 0xA8D9},   {0xA900, 0xA909},   {0xA9D0, 0xA9D9},   {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},
    {0xABF0, 0xABF9},   {0xFF10, 0xFF19},   {0x104A0, 0x104A9}, {0x10D30, 0x10D39}, {0x11066, 0x1106F},
    {0x110F0, 0x110F9}, {0x11136, 0x1113F}, {0x111D0, 0x111D9}, {0x112F0, 0x112F9}, {0x11450, 0x11459},
    {0x114D0, 0x114D9}, {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x11739}, {0x118E0, 0x118E9},
    {0x11950, 0x11959}, {0x11C50, 0x11C59}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9}, {0x16A60, 0x16A69},
    {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59}, {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149}, {0x1E2F0, 0x1E2F9},
    {0x1E950, 0x1E959}, {0x1FBF0, 0x1FBF9},
};

}  // namespace

// Reads the character starting at byte i, which must be below s.size(). The lead byte gives the
// length and the top bits, and each continuation byte adds six more: C3 A7 starts with 3, then (3
// << 6) | 0x27 is 0xE7.
Char decode_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len;
    char32_t cp, min;
    // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return INVALID_CHAR;
    }
    // A sequence cut off by the end counts byte by byte, beginning with its lead byte.
    if (i + len > s.size()) return INVALID_CHAR;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (!is_cont(b)) return INVALID_CHAR;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. E0 80 A0 would
    // otherwise decode to 0x20 and be trimmed as a blank.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return INVALID_CHAR;
    return {cp, len};
}

Char decode_before(std::string_view s, std::size_t i) {
    // Walk back over at most three continuation bytes to a lead byte whose
    // sequence ends exactly at i; otherwise the last byte stands alone.
    for (std::size_t back = 2; back <= 4 && back <= i; ++back) {
        if (!is_cont(static_cast<unsigned char>(s[i - back + 1]))) break;
        const std::size_t start = i - back;
        if (is_cont(static_cast<unsigned char>(s[start]))) continue;
        const Char c = decode_at(s, start);
        // The lead byte has to reach exactly to i. For C3 A7 A7 read from the end, C3 is found
        // three bytes back but its sequence is two long, so the last A7 is taken alone.
        if (c.len == back) return c;
        break;
    }
    // The one-byte view keeps a lead byte from taking in bytes at or after i.
    return i > 0 ? decode_at(s.substr(i - 1, 1), 0) : INVALID_CHAR;
}

bool is_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    // Finds the first range starting after c; only the one before it can hold c. U+0665 lands on
    // the range at 0x6F0 and steps back to 0x660 to 0x669.
    auto it = std::upper_bound(std::begin(DIGITS), std::end(DIGITS), c,
                               [](char32_t v, const Range& r) { return v < r.first; });
    if (it == std::begin(DIGITS)) return false;
    --it;
    return c <= it->last;
}

bool is_line_break(char32_t c) {
    return c == 0x0A || c == 0x0D || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

std::string_view ltrim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const Char c = decode_at(s, i);
        if (!is_space(c.cp)) break;
        i += c.len;
    }
    return s.substr(i);
}

std::string_view rtrim(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        const Char c = decode_before(s, end);
        if (!is_space(c.cp)) break;
        end -= c.len;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return rtrim(ltrim(s)); }

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        const Char c = decode_at(s, i);
        if (!is_line_break(c.cp)) {
            i += c.len;
            continue;
        }
        lines.push_back(s.substr(start, i - start));
        i += c.len;
        // Passes over the LF of a CR LF pair, which would otherwise yield an extra empty line.
        if (c.cp == '\r' && i < s.size() && s[i] == '\n') ++i;
        start = i;
    }
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        const Char c = decode_at(s, i);
        if (is_space(c.cp)) {
            if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += c.len;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += decode_at(s, i).len) ++n;
    return n;
}

std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Working on bytes is enough, as CR and LF do not occur inside a multi-byte sequence; the
    // other line breaks known to split_lines stay.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace kes::text
