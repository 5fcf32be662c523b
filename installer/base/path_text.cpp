/*
 * Treats Windows paths as plain text and reaches no file system. The functions that split, join or
 * resolve paths work around root_length, which expects unified separators and tells whether a path
 * is absolute and how far trimming may cut. Comparison goes another way: fold_case decodes to code
 * points, lowers each through the table and encodes again, and same_text_ci and contains_text_ci
 * compare those results byte by byte. windows_name_problem stands apart and judges a single
 * component. No state is kept between calls.
 */
#include "installer/base/path_text.h"

#include <vector>

#include "installer/base/case_table.h"
#include "installer/base/utf.h"

namespace kes {

namespace {

// ASCII is answered without the table. A code point outside the runs, or above U+FFFF, comes back
// unchanged.
char32_t lower_cp(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp > 0xFFFF) return cp;
    // Binary search over the runs (sorted by first code point).
    std::size_t lo = 0, hi = std::size(detail::LOWER_RUNS);
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        const auto& r = detail::LOWER_RUNS[mid];
        if (cp < r.first) hi = mid;
        else if (cp > r.last) lo = mid + 1;
        else {
            // A stride of 0 shifts the whole run and is tested first, because the modulo would
            // divide by zero. Otherwise only every stride-th code point shifts: with first 0x100
            // and stride 2, 0x102 moves by delta and 0x101 stays.
            if (r.stride == 0 || (cp - r.first) % r.stride == 0) return cp + r.delta;
            return cp;
        }
    }
    return cp;
}

// Length of the root at the start of an already backslash-unified path:
// "C:\" (3), "\\server\share\" (up to and including the share's separator),
// "\\?\C:\" and "\\?\UNC\server\share\". 0 when the path has no full root.
std::size_t root_length(std::string_view p) {
    // The result is an index into p, so it includes the prefix before start. For \\srv\share\x
    // with start 2, s1 is 5, the share starts at 6, s2 is 11 and the result is 12.
    auto unc_root = [&](std::size_t start) -> std::size_t {
        // start points at "server\share..."
        std::size_t s1 = p.find('\\', start);
        if (s1 == std::string_view::npos || s1 == start) return 0;
        std::size_t share_start = s1 + 1;
        if (share_start >= p.size() || p[share_start] == '\\') return 0;
        std::size_t s2 = p.find('\\', share_start);
        return s2 == std::string_view::npos ? p.size() : s2 + 1;
    };
    // This form must be tested before the plain UNC one, which also starts with two backslashes
    // and would take the question mark for a server name.
    if (p.size() >= 4 && p.substr(0, 4) == "\\\\?\\") {
        std::string_view rest = p.substr(4);
        if (rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\" || rest.substr(0, 4) == "unc\\")) {
            std::size_t n = unc_root(8);
            return n;
        }
        if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') return 7;
        return 0;
    }
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') return unc_root(2);
    if (p.size() >= 3 && p[1] == ':' && p[2] == '\\' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        return 3;
    return 0;
}

// Replaces byte for byte, so an index found in the result also holds in the original text.
std::string unify(std::string_view p) {
    std::string s(p);
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

}  // namespace

// Works on code points because a lower-case form can take fewer bytes, as İ (two) and i (one) do.
// Indices into the result therefore need not fit the input.
std::string fold_case(std::string_view path) {
    std::u32string cps = to_utf32(path);
    for (char32_t& c : cps) {
        if (c == U'/') c = U'\\';
        else c = lower_cp(c);
    }
    return from_utf32(cps);
}

bool same_text_ci(std::string_view a, std::string_view b) { return fold_case(a) == fold_case(b); }

bool contains_text_ci(const std::vector<std::string>& list, std::string_view text) {
    const std::string folded = fold_case(text);
    for (const std::string& item : list)
        if (fold_case(item) == folded) return true;
    return false;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_absolute(std::string_view path) { return root_length(unify(path)) > 0; }

std::string plain_form(std::string_view path) {
    std::string p = unify(path);
    for (std::string_view prefix : {std::string_view("\\\\?\\"), std::string_view("\\??\\")}) {
        if (p.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = p.substr(prefix.size());
        // The UNC marker stands where the two leading backslashes were, so they are put back:
        // \\?\UNC\srv\s becomes \\srv\s.
        if (rest.size() >= 4 && same_text_ci(rest.substr(0, 4), "UNC\\")) return "\\\\" + rest.substr(4);
        if (rest.size() >= 2 && rest[1] == ':') return rest;
    }
    return p;
}

std::string drive_of(std::string_view path) {
    std::string p = unify(path);
    // Also answers for a drive-relative path such as C:x, for which root_length gives 0.
    if (p.size() >= 2 && p[1] == ':' && !(p[0] == '\\')) return p.substr(0, 2);
    std::size_t n = root_length(p);
    if (n == 0) return {};
    std::string root = p.substr(0, n);
    if (!root.empty() && root.back() == '\\') root.pop_back();
    return root;
}

// Builds one full text first, then splits it behind the root, so that each .. can drop the
// component before it. With cwd D:\w\sub, ..\K becomes D:\w\sub\..\K; the parts grow to w, sub,
// shrink to w, and end as w, K.
std::string absolute_form(std::string_view path, std::string_view cwd) {
    std::string p = unify(path);
    std::string base = unify(cwd);
    std::string full;
    if (root_length(p) > 0) {
        full = p;
    } else if (p.size() >= 2 && p[1] == ':') {
        // Drive-relative ("C:x"): against cwd when it is on that drive, else the drive's root.
        std::string drive = p.substr(0, 2);
        // With cwd D:\w, D:K becomes D:\w\K but C:K becomes C:\K, since the only current folder
        // known here is cwd.
        if (same_text_ci(drive_of(base), drive)) full = base + "\\" + p.substr(2);
        else full = drive + "\\" + p.substr(2);
    } else if (!p.empty() && p[0] == '\\') {
        // Rooted without a drive: the current drive's root.
        full = drive_of(base) + p;
    } else {
        // When cwd is a root this doubles the separator; the split below drops the empty
        // component.
        full = base + "\\" + p;
    }
    std::size_t rl = root_length(full);
    if (rl == 0) return full;  // cwd itself was not absolute; leave as is
    std::string root = full.substr(0, rl);
    // A bare \\server\share has no closing separator; adding it gives the same result as for
    // \\server\share\.
    if (root.back() != '\\') root += '\\';
    std::vector<std::string> parts;
    std::size_t i = rl;
    while (i <= full.size()) {
        std::size_t j = full.find('\\', i);
        if (j == std::string::npos) j = full.size();
        std::string comp = full.substr(i, j - i);
        if (comp.empty() || comp == ".") {
        } else if (comp == "..") {
            // At the root there is nothing left to drop, so C:\..\.. ends as C:\.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(comp);
        }
        i = j + 1;
    }
    std::string out = root;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '\\';
        out += parts[k];
    }
    return out;
}

std::string join_path(std::string_view head, std::string_view tail) {
    // Only a tail with a full root replaces head. A tail such as \x loses its leading separator
    // below and lands under head.
    if (is_absolute(tail) || head.empty()) return std::string(tail);
    std::string out(head);
    while (!tail.empty() && is_sep(tail.front())) tail.remove_prefix(1);
    if (!out.empty() && !is_sep(out.back())) out += '\\';
    out += tail;
    return out;
}

std::string strip_trailing_seps(std::string_view path) {
    std::string p(path);
    // The root is measured on the unified text and applied to p, which keeps its own slashes; both
    // have the same length.
    std::size_t rl = root_length(unify(p));
    while (p.size() > rl && p.size() > 1 && is_sep(p.back())) p.pop_back();
    return p;
}

std::string parent_path(std::string_view path) {
    std::string p = strip_trailing_seps(path);
    std::size_t rl = root_length(unify(p));
    // A root is its own parent, so a loop that climbs must stop once the result no longer changes.
    if (rl > 0 && p.size() <= rl) return p;
    std::size_t pos = p.find_last_of("\\/");
    if (pos == std::string::npos) return {};
    // In C:\a the last separator, at index 2, belongs to the root of length 3. Cutting at it would
    // leave C:, which is drive-relative.
    if (pos < rl) return p.substr(0, rl);
    return p.substr(0, pos);
}

std::string base_name(std::string_view path) {
    std::string p = strip_trailing_seps(path);
    std::size_t rl = root_length(unify(p));
    if (rl > 0 && p.size() <= rl) return {};
    std::size_t pos = p.find_last_of("\\/");
    return pos == std::string::npos ? p : p.substr(pos + 1);
}

namespace {

// Folds only A-Z and compares other bytes exactly, which is enough for device names in ASCII.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Windows' reserved device names, matched on the part before the first dot
// with trailing blanks dropped ("nul .txt" opens NUL too).
bool is_device_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ascii_ci(stem, d)) return true;
    for (std::string_view d : {"COM", "LPT"}) {
        // Exactly one digit must follow: COM1 matches, while COM alone and COM10 do not.
        if (stem.size() < 4 || !equals_ascii_ci(stem.substr(0, 3), d)) continue;
        std::string_view rest = stem.substr(3);
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
        if (rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3") return true;  // ¹ ² ³
    }
    return false;
}

}  // namespace

// The first test that hits gives the reason, so "nul." is reported for its final dot and not as a
// device. The returned texts are literals that the caller must not free.
const char* windows_name_problem(std::string_view name) {
    if (name.empty()) return "empty name";
    if (name == "." || name == "..") return "'.' or '..' component";
    if (name.back() == '.' || name.back() == ' ') return "component ends in a dot or a blank";
    std::size_t units = 0;
    for (char32_t cp : to_utf32(name)) {
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return "control character";
        switch (cp) {
            case '<': case '>': case ':': case '"': case '|': case '?': case '*':
                return "character not allowed in Windows names";
            default: break;
        }
        // The limit counts UTF-16 units, so a name of 128 emoji beyond the basic plane makes 256
        // and is refused.
        units += cp >= 0x10000 ? 2 : 1;
    }
    if (units > 255) return "component longer than 255 characters";
    if (is_device_name(name)) return "Windows device name";
    return nullptr;
}

}  // namespace kes
