// Deleting a folder with many entries with several threads at once. The
// folder is listed first, then its entries (whole subtrees, links as links)
// are handed to a small pool of worker threads, each removed with one pass of
// remove_entry. Nothing is
// judged here: what resists stays in place, and the caller's own removal of
// the whole tree, with its usual tries and pauses, finds only what is left and
// decides the outcome as before. So results and log lines do not depend on
// whether the tree was emptied ahead in parallel or not.
#pragma once

#include <string>
#include <string_view>

namespace kes {

// Deletes what lies inside the real folder `dir` on a pool of worker threads
// (sized from the processor count, at least two), leaving the folder itself
// and, at its top, the entry named `keep` (compared without letter case).
// Does nothing when `dir` is not a real folder. Never throws.
void empty_tree_in_parallel(const std::string& dir, std::string_view keep = {});

}  // namespace kes
