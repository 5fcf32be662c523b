/*
 * Implements the temporary folder with std::filesystem for builds where "/" separates folders.
 * Paths stay in the program's own form in root_ and in what the helpers return, and are converted
 * by native() just before they touch the disk.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "installer/base/path_text.h"
#include "installer/base/random_name.h"

namespace kes::testing {

namespace fs = std::filesystem;

namespace {

// On Linux a backslash is an ordinary name character: unconverted, "d\file.txt" would be one file
// and not a file in the folder d.
fs::path native(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text);
}

// Read-only folders keep their entries on Linux: open them up on the way down.
void open_up(const fs::path& dir) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a folder stops here and nothing behind
    // it gets its permissions changed.
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::directory_iterator(dir, ec)) open_up(e.path());
}

}  // namespace

bool remove_tree(const std::string& path) {
    const fs::path p = native(path);
    std::error_code ec;
    open_up(p);
    fs::remove_all(p, ec);
    // The answer comes from what is left on disk, not from remove_all's error; a dangling link
    // still counts as something left.
    return !fs::exists(fs::symlink_status(p, ec));
}

TempDir::TempDir(std::string_view prefix) {
    const fs::path base = fs::temp_directory_path();
    fs::create_directories(base);
    for (;;) {
        const fs::path p = base / (std::string(prefix) + "-" + random_name(10));
        // False means the name is taken, so another is drawn; other failures throw and end the
        // loop.
        if (fs::create_directory(p)) {
            root_ = p.string();
            break;
        }
    }
}

TempDir::~TempDir() { remove_tree(root_); }

std::string TempDir::path(std::string_view rel) const { return rel.empty() ? root_ : join_path(root_, rel); }

std::string TempDir::make_dir(std::string_view rel) const {
    const std::string p = path(rel);
    fs::create_directories(native(p));
    return p;
}

std::string TempDir::write(std::string_view rel, std::string_view bytes) const {
    const std::string p = path(rel);
    fs::create_directories(native(parent_path(p)));
    std::ofstream out(native(p), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

bool TempDir::exists(std::string_view rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(native(path(rel)), ec));
}

std::vector<std::string> TempDir::list(std::string_view rel) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec given, a folder that is missing or cannot be opened yields an empty list instead of
    // an exception.
    for (const auto& e : fs::directory_iterator(native(path(rel)), ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kes::testing
