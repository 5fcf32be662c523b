// The progress-only window of the quiet road ("--passive"): the product name,
// the current step and a progress bar, in the current language (mirrored for
// a right-to-left one). It never asks anything and cannot be closed by the
// user; it closes itself when the work has ended.
#pragma once

#include <functional>
#include <string>

#include "installer/foundation/progress.h"

namespace kes {

// Runs `work` on a worker thread (COM is initialised there, for the
// shortcuts and the Task Scheduler) while this thread shows
// the window, titled `title`, with `first_step` until the work reports its
// first step. Returns when the work has ended and the window is gone. What
// the work throws is thrown again here, on the calling thread, so that the
// caller handles a failure exactly as it would without the window. When no
// window can be made (no desktop), the work runs on this thread without one.
void run_with_progress_window(const std::string& title, const std::string& first_step,
                              const std::function<void(const Progress&)>& work);

}  // namespace kes
