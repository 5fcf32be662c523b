// A procedure as a list of steps that undoes itself. Each step has a name,
// what it does and how that is taken back. The list notes a step as begun
// before it runs it; when a step fails, the steps begun so far are undone,
// the last first, and the failure passes on, with the step's name added to its
// context (installer/base/failure.h) when it carries one. A best-effort step's
// failure is logged instead and the list goes on: it is for work that must
// never cost the user what is already in place (shortcuts, registration).
//
// Portable: the steps themselves decide what they touch.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kes {

struct Step {
    std::string name;
    std::function<void()> act{};  // may be filled in after the step is made
    // Takes back what `act` did; empty when there is nothing to take back (its
    // effects lie inside something an earlier step's undo removes, say). An
    // undo reports its own trouble (logs it) and never throws: the list
    // ignores one that does, so the first failure is the one that passes on.
    std::function<void()> undo{};
    // Also undo this step when its own act failed half-way. Only for an undo
    // that is safe on whatever part of the act happened (or none of it).
    bool undo_when_failed = false;
    // A failure (std::exception) is logged as `failure_log` followed by its
    // text and its context, and neither rolls back nor stops the list.
    bool best_effort = false;
    std::string failure_log{};
    // Crash point passed once the act is done: the step boundary the crash
    // tests stop at. Empty: none.
    std::string crash_after{};
    long crash_n = 1;
};

class StepList {
public:
    StepList& add(Step step);
    const std::vector<Step>& steps() const { return steps_; }

    // Runs every step in order; see above for failures. The list runs once.
    void run();

private:
    void undo_begun(std::size_t failed, bool failed_included);

    std::vector<Step> steps_;
};

}  // namespace kes
