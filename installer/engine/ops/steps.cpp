#include "installer/engine/ops/steps.h"

#include <exception>

#include "installer/base/failure.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/foundation/log.h"

namespace kes {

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
            undo_begun(i, step.undo_when_failed);
            throw;
        }
        if (!step.crash_after.empty()) crash_point(step.crash_after, step.crash_n);
    }
}

void StepList::undo_begun(std::size_t failed, bool failed_included) {
    for (std::size_t k = failed_included ? failed + 1 : failed; k-- > 0;) {
        const Step& step = steps_[k];
        if (!step.undo) continue;
        try {
            step.undo();
        } catch (...) {
        }
    }
}

}  // namespace kes
