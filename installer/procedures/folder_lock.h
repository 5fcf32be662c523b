// One operation per installation at a time. Every run that changes an
// installation (install, update, removal of a previous installation,
// uninstall, the temporary copy through its final stage) holds the lock of
// the folder it changes: a named kernel mutex derived from the folder's
// comparable form, so two runs that name one folder differently still meet,
// and so the lock goes with its process however that process ends (a crash
// leaves nothing that blocks the next run).
//
// Windows build only.
#pragma once

#include <memory>
#include <string>

#include "installer/foundation/progress.h"

namespace kes {

inline constexpr double FOLDER_LOCK_WAIT_SECONDS = 60.0;

// Held while it lives.
class FolderLock {
public:
    FolderLock();
    ~FolderLock();
    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    bool held() const;

    struct Handle;

private:
    std::unique_ptr<Handle> handle_;
    friend FolderLock try_lock_folder(const std::string&, double);
};

// The lock's kernel object name for `folder` (Local\Kestrune-setup-<digest of
// the comparable form>).
std::string folder_lock_name(const std::string& folder);

// Takes the lock of `folder`, waiting up to `timeout` seconds; an empty
// FolderLock when another process still holds it then.
FolderLock try_lock_folder(const std::string& folder, double timeout);

// Takes the lock of `folder` for a run that is about to change it. When
// another run holds it, logs one line, reports the wait through `progress`
// and waits up to `timeout` seconds; past that, SetupError with EXIT_RUNNING,
// nothing having been changed.
FolderLock lock_folder(const std::string& folder, const Progress& progress,
                       double timeout = FOLDER_LOCK_WAIT_SECONDS);

}  // namespace kes
