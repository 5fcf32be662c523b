/*
 * Turns a folder into a named mutex and holds it for as long as a FolderLock lives. lock_folder
 * first tries without waiting, and only when that fails logs, reports and tries again with the
 * caller's timeout. Both tries go through try_lock_folder, which builds the name with
 * folder_lock_name and hands ownership to the FolderLock it returns. The mutex belongs to the
 * thread that waited for it, so a FolderLock must be released on that thread.
 */
#include "installer/procedures/folder_lock.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "installer/base/error_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/utf.h"
#include "installer/engine/core/validate.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"

namespace kes {

struct FolderLock::Handle {
    win::unique_handle mutex;
};

FolderLock::FolderLock() = default;
FolderLock::~FolderLock() {
    // Runs before the handle member closes. A moved-from lock has a null handle_, so ownership is
    // given up once.
    if (handle_ && handle_->mutex) ReleaseMutex(handle_->mutex.get());
}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&& o) noexcept {
    if (this != &o) {
        // Lets go of the mutex held so far, since closing its handle alone would leave it owned by
        // this thread.
        if (handle_ && handle_->mutex) ReleaseMutex(handle_->mutex.get());
        handle_ = std::move(o.handle_);
    }
    return *this;
}
bool FolderLock::held() const { return handle_ && handle_->mutex; }

std::string folder_lock_name(const std::string& folder) {
    // Two 64-bit FNV-1a digests of the comparable form: a kernel object name
    // is limited in length, a folder's path is not. A collision would only
    // make two runs on different folders wait for each other.
    const std::string form = real_path(folder);
    std::uint64_t a = 14695981039346656037ull, b = 0x84222325cbf29ce4ull;
    for (unsigned char c : form) {
        a = (a ^ c) * 1099511628211ull;
        // Same multiplier as above, but another start and the previous b shifted in, so the two
        // halves differ.
        b = (b ^ c) * 0x100000001b3ull ^ (b >> 29);
    }
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return "Local\\" + APP_ID + "-setup-" + hex;
}

FolderLock try_lock_folder(const std::string& folder, double timeout) {
    const std::string name = folder_lock_name(folder);
    // Opens the existing mutex if another run made it. FALSE: ownership comes only from the wait
    // below.
    win::unique_handle mutex(CreateMutexW(nullptr, FALSE, widen(name).c_str()));
    if (!mutex) win::throw_last_error("CreateMutexW", name);
    const double ms = timeout * 1000.0;
    // 0.3 s gives 300 ms and a negative timeout 0. The cap keeps the cast in range and never
    // reaches INFINITE, which would wait without end.
    const DWORD wait = ms <= 0 ? 0 : ms >= 4294967294.0 ? INFINITE - 1 : static_cast<DWORD>(ms);
    const DWORD got = WaitForSingleObject(mutex.get(), wait);
    FolderLock lock;
    // WAIT_ABANDONED: the last holder ended without letting go (a crash);
    // what it left is for this run's own repair, as after any interruption.
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
        lock.handle_ = std::make_unique<FolderLock::Handle>();
        lock.handle_->mutex = std::move(mutex);
    } else if (got == WAIT_FAILED) {
        win::throw_last_error("WaitForSingleObject", name);
    }
    return lock;
}

FolderLock lock_folder(const std::string& folder, const Progress& progress, double timeout) {
    FolderLock lock = try_lock_folder(folder, 0);
    if (lock.held()) return lock;
    // Whole seconds only: 0.3 is logged as 0.
    log("bu klasörde başka bir kurulum ya da kaldırma sürüyor; en çok " + std::to_string(static_cast<int>(timeout)) +
        " sn bekleniyor: " + folder);
    if (progress) progress(0.0, _("Bu klasördeki başka bir kurulum ya da kaldırma işleminin bitmesi bekleniyor…"));
    lock = try_lock_folder(folder, timeout);
    if (!lock.held())
        throw SetupError(
            _("Bu klasörde başka bir kurulum ya da kaldırma işlemi sürüyor; hiçbir şey değiştirilmedi. Biraz sonra yeniden deneyin."),
            EXIT_RUNNING);
    return lock;
}

}  // namespace kes
