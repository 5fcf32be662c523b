#include "installer/engine/fileops_core.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "installer/base/path_text.h"

namespace kes::fileops {

namespace {

std::string child_of(const std::string& dir, const std::string& name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out += dir;
    if (!out.empty() && !is_sep(out.back())) out += '\\';
    out += name;
    return out;
}

bool is_link(EntryKind k) { return k == EntryKind::file_link || k == EntryKind::dir_link; }

// One step, repeated once with the read-only attribute cleared when it fails.
template <typename Step>
bool with_readonly_retry(FsPort& fs, const std::string& path, Step step) {
    if (step()) return true;
    fs.clear_readonly(path);
    return step();
}

bool list_dir(FsPort& fs, const std::string& dir, std::vector<DirEntry>& out) {
    return with_readonly_retry(fs, dir, [&] {
        out.clear();
        return fs.list(dir, out);
    });
}

// Deletes one entry that is not a real folder: files with DeleteFile, links
// as links (a folder link with RemoveDirectory, which never touches its target).
bool delete_single(FsPort& fs, const std::string& path, EntryKind kind) {
    return with_readonly_retry(fs, path, [&] {
        return kind == EntryKind::dir_link ? fs.remove_dir(path) : fs.delete_file(path);
    });
}

bool remove_dir_step(FsPort& fs, const std::string& path) {
    return with_readonly_retry(fs, path, [&] { return fs.remove_dir(path); });
}

// One pass over the real folder `root`: depth first, in each folder the
// subfolders (emptied first), then its files and links, the folder itself last.
// Iterative, so that a very deep tree cannot exhaust the stack. Every failure
// is absorbed; the caller looks at what is left.
void remove_tree_once(FsPort& fs, const std::string& root, std::string_view keep_last) {
    struct Frame {
        std::string path;
        std::vector<DirEntry> subdirs;
        std::vector<DirEntry> others;
        std::size_t next = 0;
    };
    auto open_frame = [&](std::string path) {
        Frame f;
        f.path = std::move(path);
        std::vector<DirEntry> entries;
        if (list_dir(fs, f.path, entries)) {
            for (auto& e : entries) {
                if (e.kind == EntryKind::dir)
                    f.subdirs.push_back(std::move(e));
                else
                    f.others.push_back(std::move(e));
            }
        }
        return f;
    };

    std::vector<Frame> stack;
    stack.push_back(open_frame(root));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.subdirs.size()) {
            std::string child = child_of(top.path, top.subdirs[top.next++].name);
            stack.push_back(open_frame(std::move(child)));  // invalidates `top`
            continue;
        }
        const bool at_root = stack.size() == 1;
        const DirEntry* kept = nullptr;
        for (const auto& e : top.others) {
            if (at_root && !keep_last.empty() && same_text_ci(e.name, keep_last) &&
                e.kind == EntryKind::file) {
                kept = &e;
                continue;
            }
            delete_single(fs, child_of(top.path, e.name), e.kind);
        }
        if (kept) {
            // The kept file goes only when nothing else is left beside it.
            std::vector<DirEntry> left;
            bool alone = list_dir(fs, top.path, left) &&
                         std::all_of(left.begin(), left.end(), [&](const DirEntry& e) {
                             return same_text_ci(e.name, kept->name);
                         });
            if (!alone) {
                stack.pop_back();
                continue;
            }
            delete_single(fs, child_of(top.path, kept->name), kept->kind);
        }
        remove_dir_step(fs, top.path);
        stack.pop_back();
    }
}

}  // namespace

bool exists_followed(FsPort& fs, const std::string& path) {
    EntryKind k = fs.kind(path);
    if (k == EntryKind::none) return false;
    if (is_link(k)) return fs.link_target_exists(path);
    return true;
}

bool rmtree(FsPort& fs, const std::string& path, int attempts, double delay,
            std::string_view keep_last) {
    const int passes = std::max(attempts, 1);
    for (int pass = 1; pass <= passes; ++pass) {
        if (!exists_followed(fs, path)) return true;
        // Only a real folder is a tree; a link at `path` (or a file) stays.
        if (fs.kind(path) == EntryKind::dir) remove_tree_once(fs, path, keep_last);
        if (!exists_followed(fs, path)) return true;
        if (pass < passes) fs.pause(delay);
    }
    return !exists_followed(fs, path);
}

bool remove_entry(FsPort& fs, const std::string& path, int attempts, double delay) {
    const int passes = std::max(attempts, 1);
    for (int pass = 1; pass <= passes; ++pass) {
        EntryKind k = fs.kind(path);
        if (k == EntryKind::none) return true;
        if (k == EntryKind::dir)
            rmtree(fs, path, 1, delay);
        else
            delete_single(fs, path, k);
        if (fs.kind(path) == EntryKind::none) return true;
        if (pass < passes) fs.pause(delay);
    }
    return fs.kind(path) == EntryKind::none;
}

void rename(FsPort& fs, const std::string& src, const std::string& dst, int attempts, double delay) {
    if (attempts < 1) throw std::runtime_error("rename");
    std::exception_ptr last;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        try {
            fs.rename(src, dst);
            return;
        } catch (...) {
            last = std::current_exception();
        }
        fs.pause(delay);
    }
    std::rethrow_exception(last);
}

bool remove_empty_dir(FsPort& fs, const std::string& path) {
    EntryKind k = fs.kind(path);
    if (k == EntryKind::none) return true;
    if (k == EntryKind::dir) fs.remove_dir(path);  // fails on anything that is not empty
    return fs.kind(path) == EntryKind::none;
}

}  // namespace kes::fileops
