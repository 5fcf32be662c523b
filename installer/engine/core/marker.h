// The ownership marker of an installation folder, and which top-level entries
// of a folder belong to the installation.
//
// The rules work on a FolderView, so they build and are tested (and fuzzed)
// natively; the functions taking a folder path read the real folder through
// Win32 and exist only in the Windows build.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// What the ownership rules need to know about the top level of one folder.
// Names are single entry names, never paths.
class FolderView {
public:
    virtual ~FolderView() = default;
    virtual bool is_file(std::string_view name) const = 0;  // a regular file
    virtual bool is_dir(std::string_view name) const = 0;   // a directory
    // The file's bytes, or nullopt when it is missing or cannot be read.
    virtual std::optional<std::string> read(std::string_view name) const = 0;
};

// The marker object in `bytes` when they are UTF-8 without a byte-order mark,
// hold one JSON object and its "app_id" is the product's identifier or one of
// its legacy identifiers (exact letter case); otherwise nullopt.
std::optional<nlohmann::json> parse_marker(std::string_view bytes);

// True for a name that may be taken from a marker's "entries": something is
// left after stripping dots and blanks from both ends, and it holds none of
// \ / : * ? " < > | nor a control character.
bool acceptable_entry_name(std::string_view name);

// The marker file's exact bytes for a folder whose top-level entries are
// `names` (the staging tag is left out, the marker's own name added, names
// sorted by code point without duplicates).
std::string marker_text(std::vector<std::string> names, std::string_view version);

// At most this many names are taken from a marker's "entries".
inline constexpr std::size_t MAX_MARKER_ENTRIES = 4096;

std::optional<nlohmann::json> read_marker(const FolderView& folder);
bool looks_installed(const FolderView& folder);
std::vector<std::string> owned_entries(const FolderView& folder);

// The same on a real folder (Windows build).
std::optional<nlohmann::json> read_marker(std::string_view folder);
bool looks_installed(std::string_view folder);
std::vector<std::string> owned_entries(std::string_view folder);
// Lists `folder` and writes the marker into it, replacing an existing one.
// Listing and writing errors (win::OsError) go to the caller.
void write_marker(std::string_view folder, std::string_view version);

}  // namespace kes
