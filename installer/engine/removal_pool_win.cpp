/*
 * Chooses the number of threads, the processor count held between 2 and 8 (an unknown count,
 * reported as 0, gives 2), and leaves the deleting to empty_tree_with_workers.
 */
#include "installer/engine/removal_pool.h"

#include <algorithm>
#include <thread>

#include "installer/engine/fileops.h"

namespace kes {

namespace {

constexpr unsigned MAX_REMOVE_WORKERS = 8;

}  // namespace

void empty_tree_in_parallel(const std::string& dir, std::string_view keep) {
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, MAX_REMOVE_WORKERS);
    empty_tree_with_workers(dir, workers, keep);
}

}  // namespace kes
