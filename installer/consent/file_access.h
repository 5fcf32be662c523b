// The few file operations the legal documents and the consent file need,
// behind an interface so that the logic is tested without Windows and the
// failure paths can be driven by a test double. Paths are UTF-8 text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kes {

class FileAccess {
public:
    virtual ~FileAccess() = default;

    // A regular file is there (a folder or nothing gives false).
    virtual bool is_file(const std::string& path) const = 0;
    // The whole file, or nullopt when it cannot be read.
    virtual std::optional<std::string> read(const std::string& path) const = 0;

    // The following throw an exception whose what() is the system's error text.
    virtual void create_dirs(const std::string& dir) const = 0;  // with missing parents
    virtual void write(const std::string& path, std::string_view bytes) const = 0;  // replaces
    // Writes a new sibling of `path` named after `tmp` (the real file system
    // adds random characters and ".tmp", and never writes through an entry
    // that stands at the name), flushes it and renames it over `path` in one
    // step, so that readers see the old or the new file, never half of one.
    virtual void write_atomic(const std::string& path, std::string_view bytes, const std::string& tmp) const = 0;
    // Renames within a folder, replacing an existing target.
    virtual void rename_replace(const std::string& from, const std::string& to) const = 0;

    // Deletes a file; failures are ignored.
    virtual void remove(const std::string& path) const noexcept = 0;
};

// The real file system (Win32 in the Windows build, std::filesystem natively).
const FileAccess& system_files();

// Where a module logs its lines; the setup passes kes::log.
using Logger = std::function<void(std::string_view)>;

}  // namespace kes
