#include "installer/engine/core/folder_guard.h"

#include <algorithm>

#include "installer/base/path_text.h"
#include "installer/engine/core/validate.h"

namespace kes {

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_text_ci(text.substr(0, prefix.size()), prefix);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The device spellings written plainly: "\\?\", "\\.\" and "\??\" prefixes,
// administrative shares of this machine, and a bare drive after a prefix.
std::string device_spelling(std::string_view path, const std::vector<std::string>& local_names) {
    std::string p(path);
    for (char& c : p)
        if (c == '/') c = '\\';
    // "\\?\", "\\.\" and "\??\" lead to the same names as the plain spelling.
    for (std::string_view prefix : {"\\\\?\\", "\\\\.\\", "\\??\\"}) {
        if (p.rfind(prefix, 0) == 0) {
            p.erase(0, prefix.size());
            if (starts_with_ci(p, "UNC\\")) p = "\\\\" + p.substr(4);
            else if (p.size() == 2 && is_letter(p[0]) && p[1] == ':') p += '\\';  // the volume itself
            break;
        }
    }
    // "\\localhost\C$\x" is "C:\x" on this machine.
    if (p.size() > 2 && p[0] == '\\' && p[1] == '\\') {
        std::size_t s1 = p.find('\\', 2);
        if (s1 != std::string::npos) {
            std::string_view server = std::string_view(p).substr(2, s1 - 2);
            std::size_t s2 = p.find('\\', s1 + 1);
            std::string_view share = std::string_view(p).substr(s1 + 1, (s2 == std::string::npos ? p.size() : s2) - s1 - 1);
            const bool local = std::any_of(local_names.begin(), local_names.end(),
                                           [&](const std::string& n) { return !n.empty() && same_text_ci(n, server); });
            if (local && share.size() == 2 && is_letter(share[0]) && share[1] == '$') {
                std::string rest = s2 == std::string::npos ? std::string() : p.substr(s2 + 1);
                p = std::string(1, share[0]) + ":\\" + rest;
            }
        }
    }
    return p;
}

// The spelling rules without case folding, so that the result can still be
// handed to the file system.
std::string plain_spelling(std::string_view path, const std::vector<std::string>& local_names) {
    std::string p = device_spelling(path, local_names);
    if (!is_absolute(p)) return p;
    // . and .. resolved, separators unified; then the trailing dots and blanks
    // that Windows trims from a component, and components that are nothing else.
    std::string abs = absolute_form(p, "C:\\");
    std::string root = abs;
    std::vector<std::string> parts;
    while (true) {
        std::string parent = parent_path(root);
        if (parent == root) break;
        parts.push_back(base_name(root));
        root = std::move(parent);
    }
    std::string out = root;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        std::string comp = *it;
        while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
        if (comp.empty()) continue;
        out = join_path(out, comp);
    }
    return out;
}

}  // namespace

std::string normal_spelling(std::string_view path, const std::vector<std::string>& local_names) {
    return fold_case(plain_spelling(path, local_names));
}

std::optional<std::string> comparable_form(PathFacts& facts, std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    const std::vector<std::string> names = facts.local_names();
    std::string prefix = plain_spelling(facts.absolute(device_spelling(path, names)), names);
    std::vector<std::string> tail;  // missing components, innermost first
    std::string resolved;
    for (;;) {
        if (auto r = facts.final_path(prefix)) {
            resolved = plain_spelling(*r, names);
            break;
        }
        std::string parent = parent_path(prefix);
        if (parent == prefix || parent.empty()) {  // not even the root can be opened
            resolved = prefix;
            break;
        }
        tail.push_back(base_name(prefix));
        prefix = std::move(parent);
    }
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) resolved = join_path(resolved, *it);
    return normal_spelling(resolved, names);
}

bool is_root_form(std::string_view comparable) {
    if (comparable.size() <= 3 && comparable.size() >= 2 && comparable[1] == ':') return true;
    if (comparable.size() > 2 && comparable[0] == '\\' && comparable[1] == '\\') {
        // "\\server" or "\\server\share", with nothing below the share.
        std::size_t s1 = comparable.find('\\', 2);
        if (s1 == std::string_view::npos) return true;
        std::size_t s2 = comparable.find('\\', s1 + 1);
        return s2 == std::string_view::npos || s2 + 1 == comparable.size();
    }
    return false;
}

bool is_forbidden_dir(PathFacts& facts, std::string_view path) {
    const std::optional<std::string> c = comparable_form(facts, path);
    if (!c) return true;  // a text no folder can have is never a target
    if (is_root_form(*c)) return true;
    for (const std::string& folder : facts.protected_folders()) {
        if (folder.empty()) continue;
        if (auto f = comparable_form(facts, folder); f && *f == *c) return true;
    }
    for (const std::string& windows : facts.windows_dirs()) {
        if (windows.empty()) continue;
        if (auto w = comparable_form(facts, windows); w && comparable_inside(*c, *w)) return true;
    }
    return false;
}

}  // namespace kes
