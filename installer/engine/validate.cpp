// The portable half of folder validation.
#include <charconv>
#include <system_error>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/engine/validate.h"

namespace kes {

std::string human_size(std::int64_t size) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB"};
    double value = size < 0 ? 0.0 : static_cast<double>(size);
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // to_chars renders the exact binary value rounded to nearest, ties to
    // even, whatever the C runtime's printf would do.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, unit < 2 ? 0 : 1);
    std::string out = res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
    out += ' ';
    out += UNITS[unit];
    return out;
}

namespace {

// White space as a user may paste it: ASCII blanks and controls that count as
// space, and the Unicode space characters (no-break space, ideographic space, ...).
bool is_space(char32_t c) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
    switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::string clean_dir_text(std::string_view raw) {
    std::u32string s = to_utf32(raw);
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    while (b < e && s[b] == U'"') ++b;
    while (e > b && s[e - 1] == U'"') --e;
    return from_utf32(std::u32string_view(s).substr(b, e - b));
}

bool has_trimmed_component(std::string_view path) {
    std::string p(path);
    std::string parent = parent_path(p);
    while (!p.empty() && parent != p) {
        const std::string name = base_name(p);
        if (name != "." && name != ".." && !name.empty() && (name.back() == '.' || name.back() == ' '))
            return true;
        p = parent;
        parent = parent_path(p);
    }
    return false;
}

bool comparable_inside(std::string_view child, std::string_view parent) {
    if (child == parent) return true;
    std::size_t len = parent.size();
    while (len > 0 && (parent[len - 1] == '\\' || parent[len - 1] == '/')) --len;
    return child.size() > len && child.substr(0, len) == parent.substr(0, len) && child[len] == '\\';
}

}  // namespace kes
