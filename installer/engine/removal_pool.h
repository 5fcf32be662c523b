// Deleting a folder with many entries with several threads at once. The tree
// is walked through openings, as every removal of a tree is: each folder is
// opened without following a link and listed through that opening, its files
// and links are deleted, and its subfolders are opened relative to it and
// handed to whichever worker thread is free. Nothing is judged here: folders
// and whatever resists stay in place, and the caller's own removal of the
// whole tree, with its usual tries and pauses, finds only what is left and
// decides the outcome as before. So results and log lines do not depend on
// whether the tree was emptied ahead in parallel or not.
#pragma once

#include <string>
#include <string_view>

namespace kes {

// Deletes the files and links inside the real folder `dir` on a pool of worker
// threads (sized from the processor count, at least two), leaving the folders
// and, at the top, the entry named `keep` (compared without letter case).
// Does nothing when `dir` is not a real folder. Never throws.
void empty_tree_in_parallel(const std::string& dir, std::string_view keep = {});

}  // namespace kes
