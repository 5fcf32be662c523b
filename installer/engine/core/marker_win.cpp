// The ownership rules on a real folder.
#include <windows.h>

#include "installer/base/path_text.h"
#include "installer/base/fs_win.h"
#include "installer/engine/core/marker.h"
#include "installer/foundation/identity.h"

namespace kes {

namespace {

// Lets the rules written for FolderView run on disk; each query goes to the file system anew, so
// answers can change between calls.
class RealFolder final : public FolderView {
public:
    explicit RealFolder(std::string_view dir) : dir_(dir) {}
    bool is_file(std::string_view name) const override { return win::is_file(join_path(dir_, name)); }
    bool is_dir(std::string_view name) const override { return win::is_dir(join_path(dir_, name)); }
    std::optional<std::string> read(std::string_view name) const override {
        // FolderView reports failure as nullopt, so an exception must not escape: read_marker
        // would stop instead of trying the next name. A file over the limit ends here as well.
        try {
            return win::read_file(join_path(dir_, name), win::OWN_FILE_LIMIT);
        } catch (const std::exception&) {
            return std::nullopt;  // missing, a folder, locked: not a marker under this name
        }
    }

private:
    std::string dir_;
};

}  // namespace

std::optional<nlohmann::json> read_marker(std::string_view folder) {
    // Picks the FolderView overload, so this does not call itself.
    return read_marker(RealFolder(folder));
}

bool looks_installed(std::string_view folder) { return looks_installed(RealFolder(folder)); }

std::vector<std::string> owned_entries(std::string_view folder) {
    return owned_entries(RealFolder(folder));
}

void write_marker(std::string_view folder, std::string_view version) {
    // Listing first means a failed listing leaves the existing marker untouched.
    std::string text = marker_text(win::list_dir(folder), version);
    win::write_file(join_path(folder, MARKER_NAME), text);
}

}  // namespace kes
