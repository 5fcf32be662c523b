// The member-name policy: which names a package may hold, and the Windows
// path each one is extracted to. See zip_names.h for the rules.
#include "installer/engine/archive/zip_names.h"

#include <algorithm>

#include "installer/base/path_text.h"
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
        if (const char* why = windows_name_problem(comp)) return why;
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
