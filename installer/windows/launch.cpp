/*
 * Converts between a raw environment block and a sorted map, and turns a program path into a
 * command line, using text operations alone. Both directions depend on EnvNameLess: parsing fills
 * a map ordered by it, so writing gets the required sort order just by iterating.
 */
#include "installer/windows/launch.h"

#include <algorithm>

#include "installer/base/utf.h"

namespace kes {

namespace {
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// Compared as unsigned bytes, so the UTF-8 bytes from 0x80 up sort after ASCII even where char is
// signed.
bool EnvNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(upper(x)) < static_cast<unsigned char>(upper(y));
    });
}

ChildEnv parse_environment_block(std::wstring_view block) {
    ChildEnv env;
    while (!block.empty() && block.front() != L'\0') {
        const auto end = block.find(L'\0');
        const std::wstring_view entry = block.substr(0, end);
        // The first "=" after the first character ends the name, so that the
        // hidden per-drive entries ("=C:=C:\x") keep their names.
        const auto eq = entry.find(L'=', 1);
        // An entry without such a "=" is dropped. Of names that differ only in letter case the
        // first one stays, because emplace does not overwrite.
        if (eq != std::wstring_view::npos) env.emplace(narrow(entry.substr(0, eq)), narrow(entry.substr(eq + 1)));
        if (end == std::wstring_view::npos) break;
        block.remove_prefix(end + 1);
    }
    return env;
}

std::wstring environment_block(const ChildEnv& env) {
    std::wstring out;
    for (const auto& [name, value] : env) {
        out += widen(name);
        out += L'=';
        out += widen(value);
        out += L'\0';
    }
    if (env.empty()) out += L'\0';  // an empty block still needs its two NULs
    out += L'\0';
    return out;
}

std::string command_line_for(std::string_view program) {
    if (program.find_first_of(" \t") == std::string_view::npos) return std::string(program);
    return "\"" + std::string(program) + "\"";
}

}  // namespace kes
