// The background work of the wizard, without the window: the events the
// worker sends to the window thread, the queue that carries them, the body of
// the worker and the draining of the queue that the window's timer does.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "installer/wizard/model.h"

namespace kes {

struct WorkEvent {
    enum class Kind { progress, done, error };
    Kind kind = Kind::progress;
    double fraction = 0.0;    // progress
    std::string text;         // progress: status text; error: the translated message
    int code = 0;             // error: the exit code
    std::variant<std::monostate, InstallResult, UninstallResult> result;  // done
};

// Unbounded first-in first-out queue from the worker to the window thread.
class EventQueue {
public:
    void push(WorkEvent e) {
        std::lock_guard<std::mutex> lock(mu_);
        items_.push_back(std::move(e));
    }
    // Never waits.
    std::optional<WorkEvent> try_pop() {
        std::lock_guard<std::mutex> lock(mu_);
        if (items_.empty()) return std::nullopt;
        WorkEvent e = std::move(items_.front());
        items_.pop_front();
        return e;
    }

private:
    std::mutex mu_;
    std::deque<WorkEvent> items_;
};

// The worker's body: runs the install or the uninstall the model describes and
// puts any number of progress events and then exactly one done or error event.
// Never throws. `version` is the package version shown by the window.
void run_work(WizardModel& model, const WizardServices& services, EventQueue& events, const std::string& version);

// One poll of the window thread: applies every waiting progress event in
// order through `progress` and returns the final event when it has come (the
// events after it, of which there are none, stay in the queue).
std::optional<WorkEvent> drain_events(EventQueue& events,
                                      const std::function<void(double, const std::string&)>& progress);

}  // namespace kes
