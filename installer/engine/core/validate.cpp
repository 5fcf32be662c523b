// The portable half of folder validation.
#include <algorithm>
#include <charconv>
#include <system_error>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/engine/core/validate.h"
#include "installer/i18n/i18n.h"

namespace kes {

namespace {

// The number of a size in its unit, rendered with 0 or 1 decimals and a dot.
struct SizeParts {
    std::string number;
    int unit = 0;  // 0 B, 1 KB, 2 MB, 3 GB
};

SizeParts size_parts(std::int64_t size) {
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
    return SizeParts{res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?"), unit};
}

}  // namespace

std::string human_size(std::int64_t size) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB"};
    SizeParts p = size_parts(size);
    return p.number + ' ' + UNITS[p.unit];
}

std::string display_size(std::int64_t size) {
    const SizeWords& words = size_words();
    SizeParts p = size_parts(size);
    std::string number = p.number;
    if (std::size_t dot = number.find('.'); dot != std::string::npos)
        number.replace(dot, 1, words.decimal);
    return number + std::string(words.units[static_cast<std::size_t>(p.unit)]);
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

bool has_unusable_name(std::string_view path) {
    std::string_view rest = path;
    bool unc = false;
    if (rest.size() >= 4 && is_sep(rest[0]) && is_sep(rest[1]) && rest[2] == '?' && is_sep(rest[3])) {
        rest.remove_prefix(4);  // \\?\C:\... and \\?\UNC\server\share\...
        if (rest.size() >= 4 && same_text_ci(rest.substr(0, 3), "UNC") && is_sep(rest[3])) {
            rest.remove_prefix(4);
            unc = true;
        }
    } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
        rest.remove_prefix(2);
        unc = true;
    }
    if (!unc && rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);  // the drive letter's colon
    std::size_t index = 0;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_sep(rest[end])) ++end;
        std::string_view name = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // The server and share of a network path are names too, though no device's.
        const bool share_root = unc && index++ < 2;
        if (name.empty() || (!share_root && (name == "." || name == ".."))) continue;
        if (windows_name_problem(name)) return true;
    }
    return false;
}

std::string folder_length_problem(std::string_view folder, std::size_t longest_inside) {
    if (longest_inside == 0) return {};
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.remove_suffix(1);  // C:\Apps\ and C:\Apps hold the same paths
    const std::size_t folder_units = to_utf16(folder).size();
    if (folder_units + 1 + longest_inside <= SHELL_PATH_LIMIT) return {};
    const std::size_t room = SHELL_PATH_LIMIT > longest_inside + 1 ? SHELL_PATH_LIMIT - longest_inside - 1 : 0;
    return tr("Bu klasörün yolu çok uzun ({length} karakter). Programın dosyaları içinde {limit} karakteri aşan "
              "yollara düşer ve Windows programları bunları açamaz. En çok {room} karakterlik bir klasör seçin.",
              {{"length", std::to_string(folder_units)},
               {"limit", std::to_string(SHELL_PATH_LIMIT)},
               {"room", std::to_string(room)}});
}

bool comparable_inside(std::string_view child, std::string_view parent) {
    if (child == parent) return true;
    std::size_t len = parent.size();
    while (len > 0 && (parent[len - 1] == '\\' || parent[len - 1] == '/')) --len;
    return child.size() > len && child.substr(0, len) == parent.substr(0, len) && child[len] == '\\';
}

}  // namespace kes
