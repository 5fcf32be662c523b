// Native (non-Windows) file access for development runs and host tests.
// Backslashes in the setup's Windows-style paths become slashes.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "installer/consent/file_access.h"

namespace kes {

namespace {

namespace fs = std::filesystem;

// Each path that HostFiles touches passes through here, so "a\b" means b inside a. A file with a
// backslash in its own name cannot be reached.
fs::path native(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return fs::path(p);
}

[[noreturn]] void fail(const std::error_code& ec) { throw std::system_error(ec); }

void write_bytes(const fs::path& p, std::string_view bytes, bool flush) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    // The stream classes need not set errno, so EIO stands in when it is 0; an error_code of 0
    // would mean success.
    if (!out) fail(std::error_code(errno ? errno : EIO, std::generic_category()));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes the stream's buffer out now, so that an error in doing so is seen by the check below.
    if (flush) out.flush();
    if (!out) fail(std::error_code(EIO, std::generic_category()));
}

class HostFiles final : public FileAccess {
public:
    bool is_file(const std::string& path) const override {
        std::error_code ec;
        // symlink_status does not follow links, so a link to a regular file gives false. An error
        // also gives false, since the status is then not that of a regular file.
        return fs::is_regular_file(fs::symlink_status(native(path), ec));
    }
    std::optional<std::string> read(const std::string& path) const override {
        // Refuses folders and links before opening. An empty file passes and gives an empty
        // string, which differs from nullopt.
        if (!is_file(path)) return std::nullopt;
        std::ifstream in(native(path), std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return bytes;
    }
    void create_dirs(const std::string& dir) const override {
        std::error_code ec;
        fs::create_directories(native(dir), ec);
        if (ec) fail(ec);
    }
    void write(const std::string& path, std::string_view bytes) const override {
        write_bytes(native(path), bytes, false);
    }
    void write_atomic(const std::string& path, std::string_view bytes, const std::string& tmp) const override {
        // A failed write throws before the rename, so the file at path keeps its old content. tmp
        // is used exactly as given and must be on the same file system as path, or the rename
        // fails.
        write_bytes(native(tmp), bytes, true);
        rename_replace(tmp, path);
    }
    void rename_replace(const std::string& from, const std::string& to) const override {
        std::error_code ec;
        fs::rename(native(from), native(to), ec);
        if (ec) fail(ec);
    }
    void remove(const std::string& path) const noexcept override {
        std::error_code ec;
        fs::remove(native(path), ec);
    }
};

}  // namespace

const FileAccess& system_files() {
    // Built on the first call, with thread-safe initialisation, and kept until the program ends,
    // so callers may hold the reference.
    static const HostFiles files;
    return files;
}

}  // namespace kes
