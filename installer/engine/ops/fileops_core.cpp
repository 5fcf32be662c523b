#include "installer/engine/ops/fileops_core.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "installer/base/path_text.h"

namespace kes::fileops {

namespace {

bool is_link(EntryKind k) { return k == EntryKind::file_link || k == EntryKind::dir_link; }

// An opening owned for the length of a scope.
class Opened {
public:
    Opened(FsPort& fs, FsPort::Handle h) : fs_(fs), h_(h) {}
    FsPort::Handle release() { return std::exchange(h_, 0); }
    Opened(Opened&& o) noexcept : fs_(o.fs_), h_(o.h_) { o.h_ = 0; }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    Opened& operator=(Opened&&) = delete;
    ~Opened() {
        if (h_) fs_.close(h_);
    }
    FsPort::Handle get() const { return h_; }
    explicit operator bool() const { return h_ != 0; }

private:
    FsPort& fs_;
    FsPort::Handle h_;
};

// One step, repeated once with the read-only attribute cleared when it fails.
template <typename Step>
bool with_readonly_retry(FsPort& fs, FsPort::Handle h, Step step) {
    if (step()) return true;
    fs.clear_readonly(h);
    return step();
}

bool list_dir(FsPort& fs, FsPort::Handle dir, std::vector<DirEntry>& out) {
    return with_readonly_retry(fs, dir, [&] {
        out.clear();
        return fs.list(dir, out);
    });
}

// Deletes one opened entry: a file, a link as the link, an empty folder.
bool remove_opened(FsPort& fs, FsPort::Handle h) {
    return with_readonly_retry(fs, h, [&] { return fs.remove(h); });
}

// Deletes the file or link listed as `name` in the opened folder `dir`: in
// one step where the port can, else through its own opening. A real folder
// found under that name since the listing is not entered: it goes only if it
// is empty.
void remove_listed(FsPort& fs, FsPort::Handle dir, const std::string& name) {
    if (fs.remove_file_in(dir, name)) return;
    Opened child(fs, fs.open_in(dir, name, false));
    if (child) remove_opened(fs, child.get());
}

// Opens the subfolder listed as `name` in `dir` for listing. A link or a file
// found under that name since the listing is deleted as what it is, and no
// opening is returned.
Opened open_listed_subfolder(FsPort& fs, FsPort::Handle dir, const std::string& name) {
    Opened child(fs, fs.open_in(dir, name, true));
    if (child && fs.kind_of(child.get()) != EntryKind::dir) {
        remove_opened(fs, child.get());
        return Opened(fs, 0);
    }
    return child;
}

// One pass over the real folder opened as `root`: depth first, in each folder
// the subfolders (emptied first), then its files and links, the folder itself
// last. Iterative, so that a very deep tree cannot exhaust the stack. Every
// failure is absorbed; the caller looks at what is left.
//
// What an entry is gets decided on its own opening, never on the parent's
// listing alone: an entry listed as a folder that is a link by the time it is
// opened is deleted as a link; one listed as a link is never entered.
void remove_tree_once(FsPort& fs, Opened root, std::string_view keep_last) {
    struct Frame {
        Opened dir;
        std::vector<DirEntry> subdirs;
        std::vector<DirEntry> others;
        std::size_t next = 0;
    };
    auto open_frame = [&](Opened dir) {
        Frame f{std::move(dir), {}, {}, 0};
        std::vector<DirEntry> entries;
        if (list_dir(fs, f.dir.get(), entries)) {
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
    stack.push_back(open_frame(std::move(root)));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.subdirs.size()) {
            const DirEntry& e = top.subdirs[top.next++];
            Opened child = open_listed_subfolder(fs, top.dir.get(), e.name);
            if (child) stack.push_back(open_frame(std::move(child)));  // invalidates `top`
            continue;
        }
        const bool at_root = stack.size() == 1;
        const DirEntry* kept = nullptr;
        for (const auto& e : top.others) {
            if (at_root && !keep_last.empty() && same_text_ci(e.name, keep_last) && e.kind == EntryKind::file) {
                kept = &e;
                continue;
            }
            remove_listed(fs, top.dir.get(), e.name);
        }
        if (kept) {
            // The kept file goes only when nothing else is left beside it.
            std::vector<DirEntry> left;
            bool alone = list_dir(fs, top.dir.get(), left) &&
                         std::all_of(left.begin(), left.end(), [&](const DirEntry& e) {
                             return same_text_ci(e.name, kept->name);
                         });
            if (!alone) {
                stack.pop_back();
                continue;
            }
            remove_listed(fs, top.dir.get(), kept->name);
        }
        remove_opened(fs, top.dir.get());
        stack.pop_back();
    }
}

// The folders of a tree still to be emptied, each held open, shared by the
// threads of empty_tree. A thread that finds no folder waits while others are
// still busy, since each of them may yet hand out subfolders.
class FolderQueue {
public:
    explicit FolderQueue(FsPort& fs) : fs_(fs) {}
    ~FolderQueue() {
        for (const Item& item : items_) fs_.close(item.dir);  // only after a failure
    }

    struct Item {
        FsPort::Handle dir;
        bool top;
    };

    void push(Opened dir, bool top) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            items_.reserve(items_.size() + 1);  // may throw: `dir` still owns the handle
            items_.push_back({dir.release(), top});
        }
        changed_.notify_one();
    }

    // The next folder, or nothing when every folder has been emptied.
    std::optional<Item> take() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !items_.empty() || busy_ == 0; });
        if (items_.empty()) return std::nullopt;
        Item item = items_.back();
        items_.pop_back();
        ++busy_;
        return item;
    }

    void done() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        changed_.notify_all();
    }

private:
    FsPort& fs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Item> items_;
    std::size_t busy_ = 0;
};

// Empties one opened folder: its files and links deleted, its real subfolders
// opened and queued. Decided on each entry's own opening, as in rmtree.
void empty_one_folder(FsPort& fs, FolderQueue& queue, Opened dir, bool top, std::string_view keep) {
    std::vector<DirEntry> entries;
    if (!list_dir(fs, dir.get(), entries)) return;
    for (const DirEntry& e : entries) {
        if (top && !keep.empty() && same_text_ci(e.name, keep)) continue;
        if (e.kind != EntryKind::dir) {
            remove_listed(fs, dir.get(), e.name);
        } else if (Opened child = open_listed_subfolder(fs, dir.get(), e.name)) {
            queue.push(std::move(child), false);
        }
    }
}

}  // namespace

void empty_tree(FsPort& fs, const std::string& path, unsigned workers, std::string_view keep) {
    try {
        if (fs.kind(path) != EntryKind::dir) return;
        Opened root(fs, fs.open(path, true));
        if (!root || fs.kind_of(root.get()) != EntryKind::dir) return;
        FolderQueue queue(fs);
        queue.push(std::move(root), true);
        auto work = [&]() noexcept {
            try {
                while (std::optional<FolderQueue::Item> item = queue.take()) {
                    try {
                        empty_one_folder(fs, queue, Opened(fs, item->dir), item->top, keep);
                    } catch (...) {
                        // What resists stays for the caller's own removal.
                    }
                    queue.done();
                }
            } catch (...) {
            }
        };
        std::vector<std::thread> helpers;
        try {
            for (unsigned i = 1; i < workers; ++i) helpers.emplace_back(work);
        } catch (...) {
            // Fewer helpers than wished: this thread does the rest.
        }
        work();
        for (std::thread& t : helpers) t.join();
    } catch (...) {
        // Never fails its caller, which removes whatever is left.
    }
}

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
        if (fs.kind(path) == EntryKind::dir) {
            Opened root(fs, fs.open(path, true));
            if (root && fs.kind_of(root.get()) == EntryKind::dir) remove_tree_once(fs, std::move(root), keep_last);
        }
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
        if (k == EntryKind::dir) {
            rmtree(fs, path, 1, delay);
        } else {
            Opened h(fs, fs.open(path, false));
            // Swapped for a real folder since it was looked at: that is a
            // tree, and it waits for the next pass.
            if (h && fs.kind_of(h.get()) != EntryKind::dir) remove_opened(fs, h.get());
        }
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
    if (k == EntryKind::dir) {
        Opened h(fs, fs.open(path, false));
        if (h && fs.kind_of(h.get()) == EntryKind::dir) fs.remove(h.get());  // fails on anything not empty
    }
    return fs.kind(path) == EntryKind::none;
}

}  // namespace kes::fileops
