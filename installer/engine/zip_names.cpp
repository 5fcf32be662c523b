// The member-name policy: which names a package may hold, and the Windows
// path each one is extracted to. See zip_names.h for the rules.
#include "installer/engine/zip_names.h"

#include <algorithm>

#include "installer/base/utf.h"

namespace kes {

std::string quoted_member_name(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            out += static_cast<char>(c);  // UTF-8 bytes stay readable in the UTF-8 log
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
    return out;
}

namespace {

// Decodes one code point at s[i]; returns false for an ill-formed sequence
// (overlong, surrogate, beyond U+10FFFF, truncated).
bool next_cp(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        i += 1;
        return true;
    }
    std::size_t len;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2; cp = c & 0x1F; min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3; cp = c & 0x0F; min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4; cp = c & 0x07; min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char t = b(i + k);
        if ((t & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Windows' reserved device names, matched on the part before the first dot
// with trailing blanks dropped ("nul .txt" opens NUL too).
bool is_device_name(std::string_view comp) {
    std::string_view stem = comp.substr(0, comp.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ci(stem, d)) return true;
    for (std::string_view d : {"COM", "LPT"}) {
        if (stem.size() < 4 || !equals_ci(stem.substr(0, 3), d)) continue;
        std::string_view rest = stem.substr(3);
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
        if (rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3") return true;  // ¹ ² ³
    }
    return false;
}

// Why a single path component is refused, or nullptr.
const char* component_problem(std::string_view c) {
    if (c == "." || c == "..") return "'.' or '..' component";
    if (c.back() == '.' || c.back() == ' ') return "component ends in a dot or a blank";
    std::size_t units = 0;
    for (std::size_t i = 0; i < c.size();) {
        char32_t cp;
        next_cp(c, i, cp);  // the whole name is valid UTF-8
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return "control character";
        switch (cp) {
            case '<': case '>': case '"': case '|': case '?': case '*':
                return "character not allowed in Windows names";
            default: break;
        }
        units += cp >= 0x10000 ? 2 : 1;
    }
    if (units > 255) return "component longer than 255 characters";
    if (is_device_name(c)) return "Windows device name";
    return nullptr;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string member_path_problem(std::string_view name) {
    if (name.empty()) return "empty name";
    if (!is_valid_utf8(name)) return "name is not valid UTF-8";
    if (is_separator(name[0])) return "absolute name";
    if (name.find(':') != std::string_view::npos) return "colon (drive or alternate data stream)";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view comp = name.substr(start, end - start);
        if (comp.empty()) {
            // Only the trailing separator of a directory member may leave an
            // empty last component; start > 0 here as the name is not absolute.
            if (end == name.size()) break;
            return "empty component";
        }
        if (const char* why = component_problem(comp)) return why;
        if (end == name.size()) break;
        start = end + 1;
    }
    return {};
}

namespace {

// An accepted name as a Windows relative path.
std::string windows_path(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    if (out.back() == '\\') out.pop_back();  // a directory member's trailing separator
    return out;
}

}  // namespace

std::optional<std::string> safe_member_path(std::string_view name) {
    if (!member_path_problem(name).empty()) return std::nullopt;
    return windows_path(name);
}

std::string checked_member_path(std::string_view name) {
    std::string why = member_path_problem(name);
    if (!why.empty()) throw ZipError("unsafe member name (" + why + "): " + quoted_member_name(name));
    return windows_path(name);
}

}  // namespace kes
