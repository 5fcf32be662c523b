/*
 * Wraps the Win32 file calls behind UTF-8 paths. A path goes through long_path just before it
 * reaches a system call, which makes it absolute and adds the extended-length prefix. The yes/no
 * checks build on attributes, which sees a link itself and not its target, and they answer false
 * when the lookup fails; the functions that list, create, read or write throw OsError instead.
 * File contents move in bounded pieces, in loops that accept short transfers.
 */
#include "installer/base/fs_win.h"

#include "installer/base/random_name.h"

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/handle_win.h"

namespace kes::win {

std::string current_dir() {
    // The first call returns the size with the terminator, the second the length without it: for
    // C:\a that is 5, then 4, so the resize drops the terminator.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring buf(n, L'\0');
    n = GetCurrentDirectoryW(n, buf.data());
    buf.resize(n);
    std::string s = narrow(buf);
    if (s.rfind("\\\\?\\", 0) == 0) s = s.substr(4);
    return s;
}

std::string absolute(std::string_view path) { return absolute_form(path, current_dir()); }

std::wstring long_path(std::string_view path) {
    std::string p(path);
    // Windows does not convert forward slashes in a path that has the extended-length prefix, so
    // it is done here, before the prefix test.
    for (char& c : p)
        if (c == '/') c = '\\';
    if (p.rfind("\\\\?\\", 0) == 0) return widen(p);
    std::string abs = absolute_form(p, current_dir());
    // A network path loses its two leading backslashes because "UNC\" takes their place:
    // \\server\share becomes \\?\UNC\server\share.
    if (abs.size() >= 2 && abs[0] == '\\' && abs[1] == '\\') return widen("\\\\?\\UNC\\" + abs.substr(2));
    return widen("\\\\?\\" + abs);
}

std::optional<DWORD> attributes(std::string_view path) {
    DWORD a = GetFileAttributesW(long_path(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return a;
}

bool exists(std::string_view path) { return attributes(path).has_value(); }

bool is_link(std::string_view path) {
    auto a = attributes(path);
    return a && (*a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_dir(std::string_view path) {
    auto a = attributes(path);
    if (!a || !(*a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(*a & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    // A link: does its target exist as a directory?
    unique_file h(CreateFileW(long_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // The open follows the link, so one whose target is gone fails here and does not count as a
    // directory. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened, and access 0
    // is enough to query its attributes.
    if (!h) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_real_dir(std::string_view path) {
    auto a = attributes(path);
    return a && (*a & FILE_ATTRIBUTE_DIRECTORY) && !(*a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_file(std::string_view path) {
    auto a = attributes(path);
    return a && !(*a & FILE_ATTRIBUTE_DIRECTORY) && !(*a & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::vector<std::string> list_dir(std::string_view dir) {
    std::wstring pattern = long_path(dir);
    // A drive root already ends in a backslash, and with the extended-length prefix a doubled one
    // would not be collapsed.
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW fd;
    unique_find h(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH));
    std::vector<std::string> out;
    if (!h) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND) return out;  // an empty folder with no "." entries
        throw OsError(e, "FindFirstFileExW", dir);
    }
    do {
        std::wstring_view n(fd.cFileName);
        // In a do-while loop, continue still evaluates the condition, so skipping an entry moves
        // on to the next one.
        if (n == L"." || n == L"..") continue;
        out.push_back(narrow(n));
    } while (FindNextFileW(h.get(), &fd));
    // FindNextFileW returns false both at the end and on failure; only the error code tells a
    // complete list from one cut short.
    DWORD e = GetLastError();
    if (e != ERROR_NO_MORE_FILES) throw OsError(e, "FindNextFileW", dir);
    return out;
}

void create_dirs(std::string_view dir) {
    // Up to the deepest folder that exists, then down again creating each
    // missing one: a loop, so no path can exhaust the stack.
    std::vector<std::string> missing;
    // With only C:\a present, C:\a\b\c collects c, then b, and stops at a; the reverse walk
    // creates b before c. If no ancestor exists, the topmost one is collected too, and creating it
    // reports the error.
    for (std::string at = absolute(dir); !is_dir(at);) {
        missing.push_back(at);
        std::string parent = parent_path(at);
        if (parent.empty() || parent == at) break;
        at = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!CreateDirectoryW(long_path(*it).c_str(), nullptr)) {
            DWORD e = GetLastError();
            // Another process may have created the folder since the walk up, which is fine. A file
            // standing at that name still fails.
            if (e == ERROR_ALREADY_EXISTS && is_dir(*it)) continue;
            throw OsError(e, "CreateDirectoryW", *it);
        }
    }
}

namespace {
// The most one ReadFile or WriteFile is given.
constexpr std::size_t IO_PIECE = 1u << 24;
}  // namespace

std::string read_file(std::string_view path) { return read_file(path, UINT64_MAX); }

std::string read_file(std::string_view path, std::uint64_t limit) {
    unique_file h(CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) throw_last_error("CreateFileW", path);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) throw_last_error("GetFileSizeEx", path);
    // Refuses an oversized file before any memory is reserved for it.
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) throw OsError(ERROR_FILE_TOO_LARGE, "ReadFile", path);
    std::string out;
    out.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    for (;;) {
        if (done == out.size()) {
            // The file may have grown since its size was read: look for more,
            // but never past the limit.
            if (done >= limit) {
                // With the limit reached, one byte is probed outside the result: getting it proves
                // that the file is longer than allowed.
                char probe = 0;
                DWORD got = 0;
                if (ReadFile(h.get(), &probe, 1, &got, nullptr) && got > 0)
                    throw OsError(ERROR_FILE_TOO_LARGE, "ReadFile", path);
                break;
            }
            // A 10-byte file with limit 100 is read whole, then the buffer grows by 90; the next
            // read returns 0 and the final resize goes back to 10. An empty file starts here
            // directly.
            out.resize(done + static_cast<std::size_t>(std::min<std::uint64_t>(limit - done, 1u << 16)));
        }
        DWORD chunk = static_cast<DWORD>(std::min(out.size() - done, IO_PIECE));
        DWORD got = 0;
        if (!ReadFile(h.get(), out.data() + done, chunk, &got, nullptr)) throw_last_error("ReadFile", path);
        if (got == 0) break;
        done += got;
    }
    out.resize(done);
    return out;
}

void write_all(HANDLE file, std::string_view bytes, std::string_view path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The cap also keeps the count within a DWORD. If each call takes all it is given, 17 MiB
        // + 5 bytes go out as 16 MiB, then 1 MiB + 5.
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, IO_PIECE));
        DWORD put = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &put, nullptr)) throw_last_error("WriteFile", path);
        // A write that takes nothing would take nothing again.
        if (put == 0) throw OsError(ERROR_WRITE_FAULT, "WriteFile", path);
        done += put;
    }
}

void read_exactly(HANDLE file, void* buffer, std::size_t size, std::string_view path) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min(size - done, IO_PIECE));
        DWORD got = 0;
        if (!ReadFile(file, out + done, chunk, &got, nullptr)) throw_last_error("ReadFile", path);
        if (got == 0) throw OsError(ERROR_HANDLE_EOF, "ReadFile", path);
        done += got;
    }
}

void write_file(std::string_view path, std::string_view bytes) {
    // CREATE_ALWAYS empties an existing file before anything is written, so a failure midway loses
    // the old content. write_file_atomic keeps it until the rename.
    unique_file h(CreateFileW(long_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) throw_last_error("CreateFileW", path);
    write_all(h.get(), bytes, path);
}

void write_file_atomic(std::string_view path, std::string_view bytes, std::string_view tmp_stem) {
    // The stem must be on the same volume as the path, because the final move is not allowed to
    // fall back to copying.
    const std::string stem = tmp_stem.empty() ? std::string(path) : std::string(tmp_stem);
    std::string tmp;
    unique_file h;
    for (int attempt = 0; attempt < 5 && !h; ++attempt) {
        tmp = stem + "." + random_name() + ".tmp";
        h.reset(CreateFileW(long_path(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
        // Only a name collision is worth another random name; any other error would come back and
        // is thrown at once.
        if (!h && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            throw_last_error("CreateFileW", tmp);
    }
    if (!h) throw_last_error("CreateFileW", tmp);
    try {
        write_all(h.get(), bytes, tmp);
        // Flushed before the rename, so that the final name does not come to stand for data that
        // has not reached the disk.
        if (!FlushFileBuffers(h.get())) throw_last_error("FlushFileBuffers", tmp);
        // The handle was opened without sharing, so it must be closed before the file can be
        // renamed, or deleted in the handler below.
        h.reset();
    } catch (...) {
        h.reset();
        DeleteFileW(long_path(tmp).c_str());
        throw;
    }
    if (!MoveFileExW(long_path(tmp).c_str(), long_path(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved first, because DeleteFileW may overwrite the last error.
        DWORD e = GetLastError();
        DeleteFileW(long_path(tmp).c_str());
        throw OsError(e, "MoveFileExW", path);
    }
}

std::optional<std::uint64_t> file_size(std::string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &d)) return std::nullopt;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. Widening before the
    // shift keeps the high half.
    return (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

std::string module_path() {
    std::wstring buf(512, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and the buffer size returned, so n equal to the size
        // means try again with double the room, 512 and then 1024.
        if (n < buf.size()) {
            buf.resize(n);
            std::string s = narrow(buf);
            if (s.rfind("\\\\?\\", 0) == 0) s = s.substr(4);
            return s;
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace kes::win
