// Deletion and renaming that survive files held open for a moment and
// read-only attributes. Every deletion and rename in an installation folder,
// its sibling folders and the user data folder goes through these.
//
// Windows semantics: paths reach Win32 in their extended-length form, so paths
// longer than 260 characters work; links and junctions (any reparse point)
// are deleted as links and never entered; a rename never replaces an existing
// destination. Deletions judge success by whether the thing is gone and never
// throw; rename_entry throws kes::win::OsError, whose what() is the system's text.
//
// The declarations are portable; the functions exist in the Windows build.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "installer/base/failure.h"

namespace kes {

// The pause between tries, in seconds.
inline constexpr double RETRY_DELAY = 0.5;

// Removes the folder tree at `path` in up to `attempts` passes (at least one),
// pausing `delay` seconds between passes. True when nothing exists at `path`
// (a final link followed for this test). A link at `path` itself is left alone.
bool remove_tree(const std::string& path, int attempts = 1, double delay = RETRY_DELAY);

// Like remove_tree, but the file `keep_last` at the top of the tree is deleted only
// after everything else in the tree is gone: a tree that resists removal, or
// whose removal is cut short, keeps that file.
bool remove_tree_keep_last(const std::string& path, std::string_view keep_last, int attempts = 1,
                       double delay = RETRY_DELAY);
// The same; when the tree stays, `why` holds the first system call that failed
// in the last pass (the call, the path, the code), else it is empty.
bool remove_tree_keep_last(const std::string& path, std::string_view keep_last, int attempts, double delay,
                           FailureContext& why);

// Renames `src` to `dst` (never replacing `dst`), up to `attempts` tries with a
// pause after every failed one. Throws kes::win::OsError of the last try.
void rename_entry(const std::string& src, const std::string& dst, int attempts = 6,
             double delay = RETRY_DELAY);

// Removes a file, a link (as a link) or a folder tree in up to `attempts`
// passes. True when no entry exists at `path` (a dangling link is an entry).
bool remove_entry(const std::string& path, int attempts = 1, double delay = RETRY_DELAY);
// The same; when the entry stays, `why` holds the first system call that
// failed in the last pass (the call, the path, the code), else it is empty.
bool remove_entry(const std::string& path, int attempts, double delay, FailureContext& why);

// Deletes the files and links inside the real folder `dir` ahead of a removal
// of the whole tree, on a pool of worker threads (sized from the processor
// count, at least two) that share its folders, each opened relative to its
// parent and never through a link. Folders, whatever resists and the entry
// named `keep` at the top (compared without letter case) stay: the caller's
// own removal, with its usual tries and pauses, finds only what is left and
// decides the outcome as before, so results and log lines do not depend on
// this step. Does nothing when `dir` is not a real folder. Never throws.
void empty_tree_in_parallel(const std::string& dir, std::string_view keep = {});

// How many threads bulk file work uses (unpacking a package, emptying a tree):
// one per processor, at least two, at most eight.
unsigned bulk_worker_threads();

// One plain rename without replacing and without retry; throws kes::win::OsError.
void rename_once(const std::string& src, const std::string& dst);

// Removes `path` when it is an empty folder (never a link, never content);
// true when nothing is at `path` afterwards.
bool remove_empty_dir(const std::string& path);

// The pause between two tries of an operation that waits for another
// program to let go of a file (the test seam below replaces it).
void pause_between_tries(double seconds = RETRY_DELAY);

// Test seam: replaces the pause between tries (the argument is in seconds) for
// the whole process and returns the previous replacement. An empty function
// restores the real sleep. Not thread-safe; tests set it before they start.
using PauseFn = std::function<void(double seconds)>;
PauseFn set_pause_for_tests(PauseFn fn);

}  // namespace kes
