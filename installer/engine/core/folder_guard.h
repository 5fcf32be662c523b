// The forbidden-folder guard over every spelling of a path.
//
// One folder can be written many ways: "\\?\C:\Users\me\Documents",
// "\\?\UNC\localhost\C$\Users\me\Documents", "\\127.0.0.1\c$\users\me\documents\.",
// a short name, a junction or a substituted drive. The guard never compares
// the text as given: it compares comparable forms, in which the extended-length
// prefixes are gone, the administrative shares of this machine are written as
// their drive, links and short names are resolved as far as the path exists,
// and letter case is folded.
//
// The comparison is pure; what it needs from the system (the final path of an
// existing entry, the known folders, the names of this machine) comes through
// PathFacts, so that a test double can stand in for the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class PathFacts {
public:
    virtual ~PathFacts() = default;
    // The absolute form of `path` (made absolute against the current folder,
    // . and .. resolved), by text rules only.
    virtual std::string absolute(std::string_view path) = 0;
    // The final path of an existing file or folder (links followed, long
    // names), in any spelling; nullopt when nothing can be opened there.
    virtual std::optional<std::string> final_path(const std::string& path) = 0;
    // The folders that may be neither written nor emptied: the known folders
    // of the system and the user, and those the environment names.
    virtual std::vector<std::string> protected_folders() = 0;
    // The Windows folder as the environment and as the system name it: each
    // of them and everything below them is forbidden.
    virtual std::vector<std::string> windows_dirs() = 0;
    // Server names that mean this machine ("localhost", "127.0.0.1", its name).
    virtual std::vector<std::string> local_names() = 0;
};

// The spelling rules alone: extended-length and device prefixes stripped,
// "\\<this machine>\<letter>$\..." written as "<letter>:\...", components
// that Windows would trim (trailing dots and blanks) trimmed, . and .. resolved,
// letter case folded. `path` must be absolute.
std::string normal_spelling(std::string_view path, const std::vector<std::string>& local_names);

// The comparable form: the longest existing prefix replaced by its final path,
// the missing tail appended unchanged, then normal_spelling. nullopt for an
// empty text or one that holds a NUL.
std::optional<std::string> comparable_form(PathFacts& facts, std::string_view path);

// True for a drive root or share root in comparable form ("c:\", "\\server\share").
bool is_root_form(std::string_view comparable);

// True when `path` may be neither an installation target nor an uninstall
// target: a drive root in any spelling, one of the protected folders, or the
// Windows folder and anything below it.
bool is_forbidden_dir(PathFacts& facts, std::string_view path);

}  // namespace kes
