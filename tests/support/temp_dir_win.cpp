/*
 * Implements the temporary folder with the Win32 file calls. The constructor claims a new random
 * name under the system's temporary folder, and the destructor hands it to remove_tree, which
 * works from the entries inside outwards.
 */
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <algorithm>

#include "installer/base/path_text.h"
#include "installer/base/random_name.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"

namespace kes::testing {

namespace {

// Calls itself for the entries of a folder before removing the folder, because RemoveDirectoryW
// takes only an empty one. Failures are not reported here; remove_tree checks what is left.
void remove_entry(const std::string& path) {
    const std::wstring p = win::long_path(path);
    const DWORD a = GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    // DeleteFileW refuses a file that is still marked read-only.
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(p.c_str());
        return;
    }
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {  // a junction or folder link goes as a link
        std::vector<std::string> names;
        try {
            // A folder that cannot be listed is still tried below; if it holds anything it stays,
            // and remove_tree returns false after its second pass.
            names = win::list_dir(path);
        } catch (const std::exception&) {
        }
        for (const std::string& name : names) remove_entry(join_path(path, name));
    }
    RemoveDirectoryW(p.c_str());
}

}  // namespace

bool remove_tree(const std::string& path) {
    // A second pass for what a handle closing just now still held.
    for (int pass = 0; pass < 2 && win::exists(path); ++pass) remove_entry(path);
    return !win::exists(path);
}

TempDir::TempDir(std::string_view prefix) {
    wchar_t tmp[MAX_PATH + 1];
    // On success n leaves out the terminating null, so exactly the path's characters are copied
    // from tmp.
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    const std::string base = strip_trailing_seps(narrow(std::wstring(tmp, n)));
    win::create_dirs(base);
    for (;;) {
        root_ = join_path(base, std::string(prefix) + "-" + random_name(10));
        if (CreateDirectoryW(win::long_path(root_).c_str(), nullptr)) break;
        // A taken name leads to another draw; reusing that folder would mix in another run's files
        // and later delete them.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            win::create_dirs(root_);  // throws with the system's reason
            break;
        }
    }
}

TempDir::~TempDir() { remove_tree(root_); }

std::string TempDir::path(std::string_view rel) const { return rel.empty() ? root_ : join_path(root_, rel); }

std::string TempDir::make_dir(std::string_view rel) const {
    const std::string p = path(rel);
    win::create_dirs(p);
    return p;
}

std::string TempDir::write(std::string_view rel, std::string_view bytes) const {
    const std::string p = path(rel);
    win::create_dirs(parent_path(p));
    win::write_file(p, bytes);
    return p;
}

bool TempDir::exists(std::string_view rel) const { return win::exists(path(rel)); }

// A folder that cannot be listed gives an empty list, so a test cannot tell it from an empty
// folder.
std::vector<std::string> TempDir::list(std::string_view rel) const {
    std::vector<std::string> names;
    try {
        names = win::list_dir(path(rel));
    } catch (const std::exception&) {
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kes::testing
