// The retry rules of deletion and renaming, written against a small file-system
// port so that they build natively and can be driven by a test double (links
// and junctions, which Wine cannot create, included). The Windows port and the
// public _rmtree/_rename/_remove_entry live in fileops.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kes::fileops {

// What stands at a path, links not followed. Every reparse point counts as a
// link: it is deleted as a link and never entered.
enum class EntryKind { none, file, dir, file_link, dir_link };

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::none;
};

// The few file-system steps the rules need. Paths are UTF-8, backslashes.
class FsPort {
public:
    virtual ~FsPort() = default;
    // Links not followed. Anything that cannot be shown to be absent is
    // reported as present (a port says file when it cannot tell).
    virtual EntryKind kind(const std::string& path) = 0;
    // For a link: whether what it points to exists.
    virtual bool link_target_exists(const std::string& path) = 0;
    // Entries of a folder without "." and ".."; false when it cannot be listed.
    virtual bool list(const std::string& dir, std::vector<DirEntry>& out) = 0;
    virtual bool delete_file(const std::string& path) = 0;  // a file, or a file link as a link
    virtual bool remove_dir(const std::string& path) = 0;   // an empty folder, or a folder link as a link
    virtual void clear_readonly(const std::string& path) = 0;  // never follows a link
    // Renames without replacing; throws the system's error.
    virtual void rename(const std::string& src, const std::string& dst) = 0;
    virtual void pause(double seconds) = 0;
};

// True when something exists at `path`, a final link followed.
bool exists_followed(FsPort& fs, const std::string& path);

// The tree at `path` removed in `attempts` passes (at least one) with `delay`
// seconds between them; true when nothing exists at `path` any more. A link
// at `path` itself is left alone. When `keep_last` names a file at the top of
// the tree, that file is deleted only once everything else is gone, so a tree
// that resists removal keeps it (the setup's tag file, which is what lets the
// next run recognise the folder as its own).
bool rmtree(FsPort& fs, const std::string& path, int attempts, double delay,
            std::string_view keep_last = {});

// A file, link or folder removed in `attempts` passes; true when no entry
// exists at `path` any more (a dangling link is still an entry).
bool remove_entry(FsPort& fs, const std::string& path, int attempts, double delay);

// Renames without replacing, `attempts` tries with a pause after each failed
// one; rethrows the last try's error. Fewer than one try throws
// std::runtime_error("rename").
void rename(FsPort& fs, const std::string& src, const std::string& dst, int attempts, double delay);

// Removes `path` when it is an empty real folder (never a link, never
// content); true when nothing is at `path` afterwards.
bool remove_empty_dir(FsPort& fs, const std::string& path);

}  // namespace kes::fileops
