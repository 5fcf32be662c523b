#include "installer/engine/removal_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "installer/base/path_text.h"
#include "installer/base/fs_win.h"
#include "installer/engine/fileops.h"

namespace kes {

namespace {

constexpr unsigned MAX_REMOVE_WORKERS = 8;
// Folders below the top of `dir` are handed out whole. A deeper entry handed
// out by its path would be reached through folders listed a moment earlier:
// a folder swapped for a link in between would lead the removal into the
// link's target. Whole subtrees are removed by the walk through handles,
// which cannot be led out of the tree.
constexpr int MAX_LISTED_DEPTH = 0;
// Below this many entries a pool costs more than it saves.
constexpr std::size_t MIN_PARALLEL_ENTRIES = 64;

// The entries to hand out, files and links first listed, and the folders that
// were entered (left for the caller's own removal, which finds them empty).
void collect(const std::string& dir, int depth, std::string_view keep, std::vector<std::string>& units) {
    std::vector<std::string> names;
    try {
        names = win::list_dir(dir);
    } catch (const std::exception&) {
        return;  // left for the caller's removal, which reports it
    }
    for (const std::string& name : names) {
        if (depth == 0 && !keep.empty() && same_text_ci(name, keep)) continue;
        const std::string path = join_path(dir, name);
        if (depth < MAX_LISTED_DEPTH && win::is_real_dir(path))
            collect(path, depth + 1, {}, units);
        else
            units.push_back(path);
    }
}

}  // namespace

void empty_tree_in_parallel(const std::string& dir, std::string_view keep) {
    try {
        if (!win::is_real_dir(dir)) return;
        std::vector<std::string> units;
        collect(dir, 0, keep, units);
        if (units.size() < MIN_PARALLEL_ENTRIES) return;

        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t k = next.fetch_add(1); k < units.size(); k = next.fetch_add(1)) {
                try {
                    remove_entry(units[k], 1);
                } catch (...) {
                }
            }
        };
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, MAX_REMOVE_WORKERS);
        std::vector<std::thread> workers;
        try {
            for (unsigned i = 1; i < count; ++i) workers.emplace_back(work);
        } catch (...) {
            // Fewer helpers than wished: this thread does the rest.
        }
        work();
        for (std::thread& t : workers) t.join();
    } catch (...) {
        // Never fails its caller: whatever is left is removed by the caller's own pass.
    }
}

}  // namespace kes
