// The retry rules of deletion and renaming, written against a small file-system
// port so that they build natively and can be driven by a test double (links
// and junctions, which Wine cannot create, included). The Windows port and the
// public remove_tree/rename_entry/remove_entry live in fileops.h.
#pragma once

#include <cstdint>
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
//
// A tree is removed through opened entries, never by walking paths: each
// folder is opened without following a link, checked on what was opened,
// listed through that opening, and its entries are opened relative to it. A
// process that swaps a subfolder for a link between two steps therefore gets
// its link deleted as a link, and what the link points to is never entered.
class FsPort {
public:
    // An opened entry; 0 is none. Only the port knows what it stands for.
    using Handle = std::uintptr_t;

    virtual ~FsPort() = default;
    // Links not followed. Anything that cannot be shown to be absent is
    // reported as present (a port says file when it cannot tell).
    virtual EntryKind kind(const std::string& path) = 0;
    // For a link: whether what it points to exists.
    virtual bool link_target_exists(const std::string& path) = 0;

    // Opens the entry at `path` itself (a link as the link); `to_list` asks
    // for the right to list it as well. 0 when it cannot be opened.
    virtual Handle open(const std::string& path, bool to_list) = 0;
    // Opens whatever now stands under `name` in the opened folder `dir`,
    // relative to that folder, a link as the link. 0 when it cannot be opened.
    virtual Handle open_in(Handle dir, const std::string& name, bool to_list) = 0;
    // What the opened entry is, read from the opening itself.
    virtual EntryKind kind_of(Handle h) = 0;
    // Entries of the opened folder without "." and "..", listed through the
    // opening; false when it cannot be listed.
    virtual bool list(Handle dir, std::vector<DirEntry>& out) = 0;
    // Deletes the opened entry (a folder only when empty; a link as the
    // link); it is gone at the latest when the opening is closed.
    virtual bool remove(Handle h) = 0;
    // Deletes what stands under `name` in the opened folder `dir` in one step
    // when it is a file or a link (a link as the link), never a folder and
    // never anything read-only or held; false when it did not, and the entry
    // is then opened and removed the usual way. A port without such a step
    // keeps this default.
    virtual bool remove_file_in(Handle dir, const std::string& name) {
        (void)dir;
        (void)name;
        return false;
    }
    virtual void clear_readonly(Handle h) = 0;  // of the opened entry itself
    virtual void close(Handle h) = 0;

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

// Deletes the files and links inside the real folder at `path` on `workers`
// threads (the calling thread among them), one pass, going down through
// openings only, as rmtree does: every folder of the tree is emptied by
// whichever thread is free. Folders stay, and so does whatever resists; the
// caller's own removal takes what is left and judges the outcome. The entry
// named `keep` at the top of the tree stays too. `fs` must allow calls from
// several threads at once when `workers` is above one. Never throws.
void empty_tree(FsPort& fs, const std::string& path, unsigned workers, std::string_view keep = {});

// Renames without replacing, `attempts` tries with a pause after each failed
// one; rethrows the last try's error. Fewer than one try throws
// std::runtime_error("rename").
void rename(FsPort& fs, const std::string& src, const std::string& dst, int attempts, double delay);

// Removes `path` when it is an empty real folder (never a link, never
// content); true when nothing is at `path` afterwards.
bool remove_empty_dir(FsPort& fs, const std::string& path);

}  // namespace kes::fileops
