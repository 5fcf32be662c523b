// Small file helpers of the Windows tests: files written with their folders,
// a file held open as a running program or a virus scanner holds it, the
// read-only attribute, sorted folder listings.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"

namespace kes::testing {

inline void write_text(const std::string& path, std::string_view bytes) {
    win::create_dirs(win::absolute(path.substr(0, path.find_last_of('\\'))));
    win::write_file(path, bytes);
}

inline std::string read_text(const std::string& path) { return win::read_file(path); }

// Holds a file open without delete sharing: deleting or renaming the file
// fails while it is held. (Under Wine this holds within one process as on
// Windows.)
inline win::unique_file hold_file(const std::string& path) {
    win::unique_file h(CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(static_cast<bool>(h)) << "cannot hold " << path;
    return h;
}

inline void set_readonly(const std::string& path) {
    DWORD a = GetFileAttributesW(win::long_path(path).c_str());
    SetFileAttributesW(win::long_path(path).c_str(), a | FILE_ATTRIBUTE_READONLY);
}

// Sorted names of a folder's entries.
inline std::vector<std::string> names_in(const std::string& dir) {
    auto names = win::list_dir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kes::testing
