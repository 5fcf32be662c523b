#include "installer/engine/ops/fileops.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/ops/fileops_core.h"

namespace kes {

namespace {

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

fileops::EntryKind kind_from_attributes(DWORD attrs) {
    using fileops::EntryKind;
    const bool dir = attrs & FILE_ATTRIBUTE_DIRECTORY;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return dir ? EntryKind::dir_link : EntryKind::file_link;
    return dir ? EntryKind::dir : EntryKind::file;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG FILE_OPEN_EXISTING = 0x00000001;  // FILE_OPEN of the native API

// The extended disposition (Windows 10 1607 and later), declared here since
// the headers offer it only to builds that require that version.
constexpr auto FILE_DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD DISPOSITION_DELETE = 0x1;
constexpr DWORD DISPOSITION_POSIX_SEMANTICS = 0x2;
struct DispositionEx {
    DWORD Flags;
};

HANDLE as_handle(fileops::FsPort::Handle h) { return reinterpret_cast<HANDLE>(h); }

// Set once the system has refused the extended disposition as an unknown
// class (Windows before 10 1607, Wine): deletion then has the classic
// semantics, the refused call is not made again, and a file can be deleted by
// opening it with delete-on-close, one call instead of three.
std::atomic<bool>& classic_deletion() {
    static std::atomic<bool> known{false};
    return known;
}

// A name relative to an opened folder, for the native calls.
struct RelativeName {
    std::wstring text;
    UNICODE_STRING name{};
    OBJECT_ATTRIBUTES attrs{};
    RelativeName(HANDLE dir, const std::string& utf8) : text(widen(utf8)) {
        name.Buffer = text.data();
        name.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
        name.MaximumLength = name.Length;
        InitializeObjectAttributes(&attrs, &name, OBJ_CASE_INSENSITIVE, dir, nullptr);
    }
    bool usable() const { return !text.empty() && text.size() * sizeof(wchar_t) <= 0xFFFE; }
};

DWORD access(bool to_list) {
    return DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (to_list ? FILE_LIST_DIRECTORY : 0);
}

class Win32Fs final : public fileops::FsPort {
public:
    Win32Fs() = default;
    // Notes in `why` the first failed system call of each pass (the call, the
    // path, the code), a pass's start clearing it: after the last pass it says
    // why the entry stayed. Such a port keeps the paths of its openings and
    // serves one thread.
    explicit Win32Fs(FailureContext* why) : why_(why) {}

    fileops::EntryKind kind(const std::string& path) override {
        DWORD a = GetFileAttributesW(win::long_path(path).c_str());
        if (a != INVALID_FILE_ATTRIBUTES) return kind_from_attributes(a);
        return means_absent(GetLastError()) ? fileops::EntryKind::none : fileops::EntryKind::file;
    }

    bool link_target_exists(const std::string& path) override {
        // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the link.
        win::unique_file h(CreateFileW(win::long_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (h) return true;
        DWORD e = GetLastError();
        return !(means_absent(e) || e == ERROR_CANT_RESOLVE_FILENAME);
    }

    // Openings never follow a final link, and ask for delete access (which
    // every deletion needs) plus the attribute rights of the read-only retry.
    Handle open(const std::string& path, bool to_list) override {
        HANDLE h = CreateFileW(win::long_path(path).c_str(), access(to_list), SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            note("CreateFileW", path, GetLastError());
            return 0;
        }
        return opened(reinterpret_cast<Handle>(h), path);
    }

    Handle open_in(Handle dir, const std::string& name, bool to_list) override {
        // Relative to the opened folder: whatever happens to the path above
        // it, the name is looked up in the folder that was opened.
        RelativeName rel(as_handle(dir), name);
        if (!rel.usable()) return 0;
        IO_STATUS_BLOCK io{};
        HANDLE h = nullptr;
        NTSTATUS st = NtCreateFile(&h, access(to_list) | SYNCHRONIZE, &rel.attrs, &io, nullptr, 0, SHARE_ALL,
                                   FILE_OPEN_EXISTING,
                                   FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
        if (st < 0 || !h) {
            if (why_) note("NtCreateFile", in(dir, name), RtlNtStatusToDosError(st));
            return 0;
        }
        return why_ ? opened(reinterpret_cast<Handle>(h), in(dir, name)) : reinterpret_cast<Handle>(h);
    }

    fileops::EntryKind kind_of(Handle h) override {
        FILE_ATTRIBUTE_TAG_INFO info{};
        if (!GetFileInformationByHandleEx(as_handle(h), FileAttributeTagInfo, &info, sizeof info))
            return fileops::EntryKind::file;  // cannot tell: never entered
        return kind_from_attributes(info.FileAttributes);
    }

    bool list(Handle dir, std::vector<fileops::DirEntry>& out) override {
        // Through the opening, from its start: FileIdBothDirectoryRestartInfo
        // once, then FileIdBothDirectoryInfo until there is no more.
        std::vector<std::uint64_t> buf(64 * 1024 / sizeof(std::uint64_t));
        FILE_INFO_BY_HANDLE_CLASS cls = FileIdBothDirectoryRestartInfo;
        for (;;) {
            if (!GetFileInformationByHandleEx(as_handle(dir), cls, buf.data(),
                                              static_cast<DWORD>(buf.size() * sizeof(std::uint64_t)))) {
                const DWORD e = GetLastError();
                if (e == ERROR_NO_MORE_FILES) return true;
                if (why_) note("GetFileInformationByHandleEx", path_of(dir), e);
                return false;
            }
            cls = FileIdBothDirectoryInfo;
            const auto* base = reinterpret_cast<const unsigned char*>(buf.data());
            for (std::size_t off = 0;;) {
                const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base + off);
                std::wstring_view n(e->FileName, e->FileNameLength / sizeof(wchar_t));
                if (n != L"." && n != L"..") out.push_back({narrow(n), kind_from_attributes(e->FileAttributes)});
                if (e->NextEntryOffset == 0) break;
                off += e->NextEntryOffset;
            }
        }
    }

    bool remove(Handle h) override {
        // Where the system has it, the name goes at once (POSIX semantics), so
        // the folder above can go even while someone still holds the file
        // open with delete sharing; elsewhere the classic delete on close.
        if (!classic_deletion().load(std::memory_order_relaxed)) {
            DispositionEx ex{DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS};
            if (SetFileInformationByHandle(as_handle(h), FILE_DISPOSITION_INFO_EX_CLASS, &ex, sizeof ex)) return true;
            if (GetLastError() == ERROR_INVALID_PARAMETER) classic_deletion().store(true);
        }
        FILE_DISPOSITION_INFO plain{};
        plain.DeleteFile = TRUE;
        if (SetFileInformationByHandle(as_handle(h), FileDispositionInfo, &plain, sizeof plain)) return true;
        if (why_) note("SetFileInformationByHandle", path_of(h), GetLastError());
        return false;
    }

    bool remove_file_in(Handle dir, const std::string& name) override {
        // Only where deletion is classic anyway: there, opening with
        // delete-on-close is the same deletion as opening, marking and
        // closing. The opening refuses a folder (a folder link included) and
        // never follows a link; a read-only or held file makes it fail, and
        // the usual way takes over.
        if (!classic_deletion().load(std::memory_order_relaxed)) return false;
        RelativeName rel(as_handle(dir), name);
        if (!rel.usable()) return false;
        IO_STATUS_BLOCK io{};
        HANDLE h = nullptr;
        NTSTATUS st = NtCreateFile(&h, DELETE | SYNCHRONIZE, &rel.attrs, &io, nullptr, 0, SHARE_ALL,
                                   FILE_OPEN_EXISTING,
                                   FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE | FILE_OPEN_REPARSE_POINT |
                                       FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                                   nullptr, 0);
        if (st < 0 || !h) return false;
        return CloseHandle(h) != 0;
    }

    void clear_readonly(Handle h) override {
        // On the opening: a link's own attribute is changed, never its target's.
        FILE_BASIC_INFO info{};
        if (!GetFileInformationByHandleEx(as_handle(h), FileBasicInfo, &info, sizeof info)) return;
        if (!(info.FileAttributes & FILE_ATTRIBUTE_READONLY)) return;
        info.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // 0 would mean "unchanged"
        SetFileInformationByHandle(as_handle(h), FileBasicInfo, &info, sizeof info);
    }

    void close(Handle h) override {
        if (why_) paths_.erase(h);
        CloseHandle(as_handle(h));
    }

    void rename(const std::string& src, const std::string& dst) override { rename_once(src, dst); }

    void pause(double seconds) override {
        if (why_) *why_ = {};  // the next pass tells its own story
        pause_between_tries(seconds);
    }

private:
    // The first failure of the pass; one that says nothing is there is none.
    void note(const char* call, const std::string& path, DWORD code) {
        if (!why_ || !why_->call.empty() || means_absent(code)) return;
        why_->call = call;
        why_->path = path;
        why_->code = code;
    }
    Handle opened(Handle h, const std::string& path) {
        if (why_) paths_[h] = path;
        return h;
    }
    std::string path_of(Handle h) const {
        const auto it = paths_.find(h);
        return it == paths_.end() ? std::string() : it->second;
    }
    std::string in(Handle dir, const std::string& name) const { return path_of(dir) + "\\" + name; }

    FailureContext* why_ = nullptr;
    std::unordered_map<Handle, std::string> paths_;
};

}  // namespace

bool remove_tree(const std::string& path, int attempts, double delay) {
    Win32Fs fs;
    try {
        return fileops::rmtree(fs, path, attempts, delay);
    } catch (...) {  // never throws: the outcome is what is left on disk
        return !fileops::exists_followed(fs, path);
    }
}

bool remove_tree_keep_last(const std::string& path, std::string_view keep_last, int attempts, double delay) {
    Win32Fs fs;
    try {
        return fileops::rmtree(fs, path, attempts, delay, keep_last);
    } catch (...) {
        return !fileops::exists_followed(fs, path);
    }
}

bool remove_tree_keep_last(const std::string& path, std::string_view keep_last, int attempts, double delay,
                           FailureContext& why) {
    why = {};
    Win32Fs fs(&why);
    bool gone = false;
    try {
        gone = fileops::rmtree(fs, path, attempts, delay, keep_last);
    } catch (...) {
        gone = !fileops::exists_followed(fs, path);
    }
    if (gone) why = {};
    return gone;
}

unsigned bulk_worker_threads() {
    constexpr unsigned MAX_WORKERS = 8;
    return std::clamp(std::thread::hardware_concurrency(), 2u, MAX_WORKERS);
}

void empty_tree_in_parallel(const std::string& dir, std::string_view keep) {
    Win32Fs fs;  // holds no state: one port serves every thread
    fileops::empty_tree(fs, dir, bulk_worker_threads(), keep);
}

void rename_entry(const std::string& src, const std::string& dst, int attempts, double delay) {
    Win32Fs fs;
    fileops::rename(fs, src, dst, attempts, delay);
}

bool remove_entry(const std::string& path, int attempts, double delay) {
    Win32Fs fs;
    try {
        return fileops::remove_entry(fs, path, attempts, delay);
    } catch (...) {
        return fs.kind(path) == fileops::EntryKind::none;
    }
}

bool remove_entry(const std::string& path, int attempts, double delay, FailureContext& why) {
    why = {};
    Win32Fs fs(&why);
    bool gone = false;
    try {
        gone = fileops::remove_entry(fs, path, attempts, delay);
    } catch (...) {
        gone = fs.kind(path) == fileops::EntryKind::none;
    }
    if (gone) why = {};
    return gone;
}

void rename_once(const std::string& src, const std::string& dst) {
    // No MOVEFILE_REPLACE_EXISTING: an existing destination is an error.
    // No MOVEFILE_COPY_ALLOWED: a rename, never a copy to another volume.
    if (!MoveFileExW(win::long_path(src).c_str(), win::long_path(dst).c_str(), 0))
        win::throw_last_error("MoveFileExW", src + " -> " + dst);
}

bool remove_empty_dir(const std::string& path) {
    Win32Fs fs;
    return fileops::remove_empty_dir(fs, path);
}

PauseFn set_pause_for_tests(PauseFn fn) { return std::exchange(pause_override(), std::move(fn)); }

void pause_between_tries(double seconds) {
    if (auto& fn = pause_override()) {
        fn(seconds);
        return;
    }
    if (seconds > 0) Sleep(static_cast<DWORD>(seconds * 1000.0 + 0.5));
}

}  // namespace kes
