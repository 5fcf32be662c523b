// A procedure as a list of steps that undoes itself. Each step has a name,
// what it does and how that is taken back. The list notes a step as begun
// before it runs it; when a step fails, the steps begun so far are undone,
// the last first, and the failure passes on, with the step's name added to its
// context (installer/base/failure.h) when it carries one. An undo that fails
// is logged with the step's name and the rollback goes on with the others;
// the failure that started it is the one that passes on. A best-effort step's
// failure, whatever it throws, is logged instead and the list goes on: it is
// for work that must never cost the user what is already in place (shortcuts,
// registration).
//
// Crash points at step boundaries (crash_point.h) are passed by the list
// after a step's act, looked up by the step's name: a step carries nothing
// for the tests.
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
    // undo that cannot throws: the list logs it ("geri alınamadı: <name>: ...")
    // and goes on undoing the steps before it.
    std::function<void()> undo{};
    // Also undo this step when its own act failed half-way. Only for an undo
    // that is safe on whatever part of the act happened (or none of it).
    bool undo_when_failed = false;
    // A failure is logged as `failure_log` followed by its text and its
    // context (anything but a std::exception as an unknown one), and neither
    // rolls back nor stops the list.
    bool best_effort = false;
    std::string failure_log{};
};

class StepList {
public:
    StepList& add(Step step);
    const std::vector<Step>& steps() const { return steps_; }

    // Runs every step in order; see above for failures. The list runs once.
    void run();

private:
    void undo_begun(std::size_t failed, bool failed_included);
    void pass_crash_point(std::size_t done) const;

    std::vector<Step> steps_;
};

}  // namespace kes
