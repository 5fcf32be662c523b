// File access on Windows: every path goes through long_path(), so documents
// and the consent file work beyond 260 characters.
#include <windows.h>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/consent/file_access.h"
#include "installer/foundation/overlay.h"

namespace kes {

namespace {

class WinFiles final : public FileAccess {
public:
    // The legal documents are data files: whether one is there is what the
    // executable carries, and its bytes are used only as checked (a changed
    // one reads as unreadable, and is logged).
    bool is_file(const std::string& path) const override { return data_file_exists(path); }

    std::optional<std::string> read(const std::string& path) const override {
        try {
            return read_data_file(path, win::OWN_FILE_LIMIT);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    void create_dirs(const std::string& dir) const override { win::create_dirs(dir); }

    void write(const std::string& path, std::string_view bytes) const override { win::write_file(path, bytes); }

    void write_atomic(const std::string& path, std::string_view bytes, const std::string& tmp) const override {
        win::write_file_atomic(path, bytes, tmp);
    }

    void rename_replace(const std::string& from, const std::string& to) const override {
        if (!::MoveFileExW(win::long_path(from).c_str(), win::long_path(to).c_str(), MOVEFILE_REPLACE_EXISTING))
            win::throw_last_error("MoveFileExW", from);
    }

    void remove(const std::string& path) const noexcept override {
        try {
            ::DeleteFileW(win::long_path(path).c_str());
        } catch (...) {
        }
    }
};

}  // namespace

const FileAccess& system_files() {
    static const WinFiles files;
    return files;
}

}  // namespace kes
