/*
 * Carries out deletions and renames on Windows. The functions that take an attempt count hand a
 * stateless Win32 port to the rules in fileops_core, which choose the order of steps, the passes
 * and the pauses; the port makes the system calls and reports what stands at a path. Deletions
 * answer with what is left on disk, while renames throw. The pause override is the one piece of
 * state the calls share.
 */
#include "installer/engine/fileops.h"

#include <windows.h>

#include <utility>

#include "installer/base/utf.h"
#include "installer/base/win/error.h"
#include "installer/base/win/fs.h"
#include "installer/base/win/handle.h"
#include "installer/engine/fileops_core.h"

namespace kes {

namespace {

// Returned by reference, so the setter and the port's pause work on the same object. It has no
// lock: swap it only while no other thread can be pausing.
PauseFn& pause_override() {
    static PauseFn fn;
    return fn;
}

// Errors that say there is nothing at the path. Any other failure to read a
// path's attributes (a sharing violation, a denied access, a drive or share
// that does not answer) means that something may be there which we cannot
// look at: it is not reported as gone.
bool means_absent(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
        return true;
    default:
        return false;
    }
}

// The reparse bit decides before the folder bit does. A junction with attributes 0x410 (reparse
// 0x400, directory 0x10) becomes dir_link, so a tree removal unlinks it instead of descending into
// its target.
fileops::EntryKind kind_of(DWORD attrs) {
    using fileops::EntryKind;
    const bool dir = attrs & FILE_ATTRIBUTE_DIRECTORY;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return dir ? EntryKind::dir_link : EntryKind::file_link;
    return dir ? EntryKind::dir : EntryKind::file;
}

class Win32Fs final : public fileops::FsPort {
public:
    fileops::EntryKind kind(const std::string& path) override {
        DWORD a = GetFileAttributesW(win::long_path(path).c_str());
        if (a != INVALID_FILE_ATTRIBUTES) return kind_of(a);
        // An unreadable path counts as a file, so deletion cannot report it gone and never walks
        // it as a tree.
        return means_absent(GetLastError()) ? fileops::EntryKind::none : fileops::EntryKind::file;
    }

    bool link_target_exists(const std::string& path) override {
        // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the link.
        win::unique_file h(CreateFileW(win::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (h) return true;
        DWORD e = GetLastError();
        // A link that cannot be resolved, such as one in a loop, has no target. Other failures,
        // such as denied access, count as an existing target.
        return !(means_absent(e) || e == ERROR_CANT_RESOLVE_FILENAME);
    }

    bool list(const std::string& dir, std::vector<fileops::DirEntry>& out) override {
        std::wstring pattern = win::long_path(dir);
        if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW fd;
        win::unique_find h(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                            nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!h) return GetLastError() == ERROR_FILE_NOT_FOUND;  // no entries at all
        do {
            std::wstring_view n(fd.cFileName);
            if (n == L"." || n == L"..") continue;
            out.push_back({narrow(n), kind_of(fd.dwFileAttributes)});
        } while (FindNextFileW(h.get(), &fd));
        // FindNextFileW also returns zero on a real error. Then `out` holds a partial list and the
        // result is false; the core clears it before its second try.
        return GetLastError() == ERROR_NO_MORE_FILES;
    }

    bool delete_file(const std::string& path) override {
        return DeleteFileW(win::long_path(path).c_str()) != 0;
    }

    bool remove_dir(const std::string& path) override {
        return RemoveDirectoryW(win::long_path(path).c_str()) != 0;
    }

    void clear_readonly(const std::string& path) override {
        // Through a handle on the entry itself: a link's own attribute is
        // changed, never its target's.
        win::unique_file h(CreateFileW(win::long_path(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
        // Failure stays silent here, because the caller repeats its step and judges by that
        // result.
        if (!h) return;
        FILE_BASIC_INFO info{};
        if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info)) return;
        if (!(info.FileAttributes & FILE_ATTRIBUTE_READONLY)) return;
        info.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
        // For example, 0x21 becomes 0x20, but a lone 0x1 becomes 0 and is written as 0x80.
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // 0 would mean "unchanged"
        SetFileInformationByHandle(h.get(), FileBasicInfo, &info, sizeof info);
    }

    void rename(const std::string& src, const std::string& dst) override { rename_once(src, dst); }

    void pause(double seconds) override {
        if (auto& fn = pause_override()) {
            fn(seconds);
            return;
        }
        // Adding 0.5 rounds to the nearest millisecond: 0.0015 s gives 2. The test keeps negative
        // values out of the unsigned conversion.
        if (seconds > 0) Sleep(static_cast<DWORD>(seconds * 1000.0 + 0.5));
    }
};

}  // namespace

bool _rmtree(const std::string& path, int attempts, double delay) {
    Win32Fs fs;
    try {
        return fileops::rmtree(fs, path, attempts, delay);
    } catch (...) {  // never throws: the outcome is what is left on disk
        return !fileops::exists_followed(fs, path);
    }
}

// `keep_last` is matched without regard to case, only directly under `path` and only against a
// real file.
bool _rmtree_keep_last(const std::string& path, std::string_view keep_last, int attempts, double delay) {
    Win32Fs fs;
    try {
        return fileops::rmtree(fs, path, attempts, delay, keep_last);
    } catch (...) {
        return !fileops::exists_followed(fs, path);
    }
}

// The core also pauses after the last failure: three tries with a delay of 0.5 wait 1.5 seconds
// before the error is thrown.
void _rename(const std::string& src, const std::string& dst, int attempts, double delay) {
    Win32Fs fs;
    fileops::rename(fs, src, dst, attempts, delay);
}

bool _remove_entry(const std::string& path, int attempts, double delay) {
    Win32Fs fs;
    try {
        return fileops::remove_entry(fs, path, attempts, delay);
    } catch (...) {
        // Links are not followed here, so a dangling link still counts as present, unlike in
        // _rmtree.
        return fs.kind(path) == fileops::EntryKind::none;
    }
}

void rename_once(const std::string& src, const std::string& dst) {
    // No MOVEFILE_REPLACE_EXISTING: an existing destination is an error.
    // No MOVEFILE_COPY_ALLOWED: a rename, never a copy to another volume.
    if (!MoveFileExW(win::long_path(src).c_str(), win::long_path(dst).c_str(), 0))
        win::throw_last_error("MoveFileExW", src + " -> " + dst);
}

// A single try that leaves the read-only attribute alone.
bool remove_empty_dir(const std::string& path) {
    Win32Fs fs;
    return fileops::remove_empty_dir(fs, path);
}

// Returns the previous override so that a test can restore it; an empty function brings back
// Sleep.
PauseFn set_pause_for_tests(PauseFn fn) { return std::exchange(pause_override(), std::move(fn)); }

}  // namespace kes
