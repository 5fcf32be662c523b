// The swap that moves a staged version into the installation folder, as a
// plan and a list of steps. The plan is pure: given what the folders hold, it
// says which entries go out to the backup and which come in from staging.
// The steps run against a small file-system port, so the swap and its
// rollback build natively and run over a test double as well as over Win32
// (swap_into_place in swap.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "installer/base/failure.h"

namespace kes {

// What the swap finds before it starts.
struct SwapListing {
    enum class Target { absent, empty_folder, other };
    Target target = Target::absent;
    // Not fresh only: the installation's own entries of the target folder in
    // the order owned_entries gives them, each with whether it is there; and
    // the entries of the staging folder.
    std::vector<std::pair<std::string, bool>> owned;
    std::vector<std::string> staged;
};

struct SwapPlan {
    // An absent or empty target: the staging folder becomes the target by
    // one rename (after the empty folder is removed).
    bool fresh = false;
    bool remove_empty_target = false;
    // Otherwise: the old owned entries that are there go to the backup, then
    // the staged entries come in, each in this order.
    std::vector<std::string> move_out;
    std::vector<std::string> move_in;
};

// A stray staging tag in the target is never part of an installation (the
// backup has its own), nor is the staging folder's tag a new entry. New
// entries come in code-point order (UTF-8 bytes compare the same way) with the
// marker last: an installation folder that holds the new marker holds
// everything it names.
SwapPlan plan_swap(const SwapListing& listing);

// The file-system steps of the swap. Paths are UTF-8, backslashes. Failures
// throw (on Windows kes::win::OsError, whose text is the system's).
class SwapFs {
public:
    virtual ~SwapFs() = default;
    virtual bool exists(const std::string& path) = 0;
    virtual bool is_real_dir(const std::string& path) = 0;  // a folder, not a link
    virtual std::vector<std::string> list(const std::string& folder) = 0;
    virtual std::vector<std::string> owned_entries(const std::string& folder) = 0;
    virtual void make_dir(const std::string& path) = 0;    // never an existing one
    virtual void remove_dir(const std::string& path) = 0;  // an empty folder
    virtual void delete_file(const std::string& path) = 0; // an absent file is no failure
    // The setup's tag file in `folder`; `replace` writes over an existing one,
    // otherwise an existing entry of that name fails.
    virtual void write_tag(const std::string& folder, bool replace) = 0;
    // Renames without replacing, in up to `attempts` tries (fileops rename_entry).
    virtual void move(const std::string& src, const std::string& dst, int attempts) = 0;
    virtual void move_once(const std::string& src, const std::string& dst) = 0;  // one try
    // remove_own_sibling: the folder removed (tag last); true when it is gone.
    // When it stays, `why` says where the removal failed (the call, the path,
    // the code), as far as the port knows.
    virtual bool remove_own_sibling(const std::string& path, int attempts, FailureContext& why) = 0;
};

// Moves the staged version into `target`: one rename when `target` is absent
// or empty; otherwise the old owned entries to `backup`, the new entries in
// (the marker last), then the backup and staging folders are removed. A
// failed move undoes every move before it, the last first, and raises
// SetupError with EXIT_RUNNING.
void run_swap(SwapFs& fs, const std::string& staging, const std::string& target, const std::string& backup);

}  // namespace kes
