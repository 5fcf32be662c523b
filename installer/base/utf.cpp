/*
 * Converts text between UTF-8, UTF-16 and code points. Decoding of UTF-8 goes through decode_one
 * and encoding through append_utf8, so both directions share one set of rules for malformed input:
 * it is replaced by U+FFFD and never stops a conversion. The public functions are thin loops or
 * choices over these helpers. widen and narrow pick their form at compile time by the size of
 * wchar_t.
 */
#include "installer/base/utf.h"

namespace kes {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at s[i], advancing i; invalid input gives U+FFFD and
// consumes one byte.
char32_t decode_one(std::string_view s, std::size_t& i, bool* ok = nullptr) {
    // Advancing by a single byte lets decoding resume at the next one, so a truncated E2 82 gives
    // two replacements. ok is written only on failure; the caller sets it to true beforehand.
    auto bad = [&]() {
        ++i;
        if (ok) *ok = false;
        return REPLACEMENT;
    };
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len;
    char32_t cp;
    // C0 and C1 could only start overlong forms, and bytes from F5 up lie beyond U+10FFFF, so
    // neither is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return bad();
    if (i + len > s.size()) return bad();
    for (int k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return bad();
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The lead byte alone does not exclude these: E0 80 80 is an overlong zero, and ED A0 80
    // decodes to the surrogate D800.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return bad();
    i += len;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = REPLACEMENT;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Recurses just once, since U+FFFD takes the three-byte branch.
        append_utf8(out, REPLACEMENT);
    }
}

template <typename Char>
std::basic_string<Char> utf8_to_16(std::string_view s) {
    std::basic_string<Char> out;
    // Enough for the whole result: no sequence gives more units than it has bytes.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = decode_one(s, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits
            // 0x200 give DE00.
            cp -= 0x10000;
            out += static_cast<Char>(0xD800 + (cp >> 10));
            out += static_cast<Char>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<Char>(cp);
        }
    }
    return out;
}

template <typename Char>
std::string utf16_to_8(std::basic_string_view<Char> s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Going through char16_t first keeps the unit's 16-bit value even if Char is signed.
        char32_t u = static_cast<char16_t>(s[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
            char32_t lo = static_cast<char16_t>(s[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Reverses the split: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
                // U+1F600. The extra step of i skips the low half.
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, u);  // lone surrogates become U+FFFD
    }
    return out;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
    static_assert(sizeof(wchar_t) == 2 || sizeof(wchar_t) == 4);
    if constexpr (sizeof(wchar_t) == 2) {
        return utf8_to_16<wchar_t>(utf8);
    } else {
        // A four-byte wchar_t holds a whole code point, so no surrogate pairs are made.
        std::wstring out;
        for (char32_t cp : to_utf32(utf8)) out += static_cast<wchar_t>(cp);
        return out;
    }
}

std::string narrow(std::wstring_view utf16) {
    if constexpr (sizeof(wchar_t) == 2) {
        return utf16_to_8<wchar_t>(utf16);
    } else {
        std::u32string cps;
        for (wchar_t c : utf16) cps += static_cast<char32_t>(c);
        return from_utf32(cps);
    }
}

std::u16string to_utf16(std::string_view utf8) { return utf8_to_16<char16_t>(utf8); }
std::string from_utf16(std::u16string_view utf16) { return utf16_to_8<char16_t>(utf16); }

bool is_valid_utf8(std::string_view bytes) {
    bool ok = true;
    // Stops at the first bad sequence; empty input counts as valid.
    for (std::size_t i = 0; i < bytes.size() && ok;) decode_one(bytes, i, &ok);
    return ok;
}

std::u32string to_utf32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) out += decode_one(utf8, i);
    return out;
}

std::string from_utf32(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) append_utf8(out, cp);
    return out;
}

}  // namespace kes
