#include "installer/engine/ops/steps.h"

#include <exception>

#include "installer/base/failure.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/foundation/log.h"

namespace kes {

namespace {

// How the log names a failure that is no std::exception.
constexpr const char* UNKNOWN_FAILURE = "bilinmeyen istisna";

}  // namespace

StepList& StepList::add(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

void StepList::run() {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        Step& step = steps_[i];
        try {
            step.act();
        } catch (std::exception& e) {
            // The step's name goes with the failure (into the log line after the message).
            add_step(e, step.name);
            if (step.best_effort) {
                log(step.failure_log + e.what() + context_of(e).log_suffix());
                continue;
            }
            undo_begun(i, step.undo_when_failed);
            throw;
        } catch (...) {
            if (step.best_effort) {
                log(step.failure_log + UNKNOWN_FAILURE);
                continue;
            }
            undo_begun(i, step.undo_when_failed);
            throw;
        }
        pass_crash_point(i);
    }
}

void StepList::undo_begun(std::size_t failed, bool failed_included) {
    for (std::size_t k = failed_included ? failed + 1 : failed; k-- > 0;) {
        const Step& step = steps_[k];
        if (!step.undo) continue;
        // What could not be taken back is logged; the rollback goes on, and
        // the failure that started it is the one that passes on.
        try {
            step.undo();
        } catch (const std::exception& e) {
            log("geri alınamadı: " + step.name + ": " + e.what() + context_of(e).log_suffix());
        } catch (...) {
            log("geri alınamadı: " + step.name + ": " + UNKNOWN_FAILURE);
        }
    }
}

// The crash point of the step just done, if the table names one for it; n
// counts the steps of this list up to it that pass the same point. Only the
// builds with crash points look.
void StepList::pass_crash_point([[maybe_unused]] std::size_t done) const {
#ifdef KES_CRASH_HOOKS
    const std::string_view point = step_crash_point(steps_[done].name);
    if (point.empty()) return;
    long n = 0;
    for (std::size_t k = 0; k <= done; ++k)
        if (step_crash_point(steps_[k].name) == point) ++n;
    crash_point(point, n);
#endif
}

}  // namespace kes
