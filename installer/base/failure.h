// Where a failure happened, for the log: the step of the procedure that
// failed, the system call, the path it was given and the code it returned.
// The message (what()) stays what the user is shown; the context is written
// after it in the log line.
//
// Portable: the Windows failures (win::OsError) and the user's (SetupError)
// both carry one, and the step lists add their step's name as a failure passes.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace kes {

struct FailureContext {
    std::string step{};  // "swap/move Kestrune.exe": the outer step first
    std::string call{};  // "MoveFileExW"
    std::string path{};
    std::optional<std::int64_t> code{};
    // The code is an NTSTATUS (CNG, the native calls): written in hexadecimal,
    // as the system's documentation names them ("kod: 0xC0000135").
    bool code_is_status = false;

    bool empty() const { return step.empty() && call.empty() && path.empty() && !code; }
    // " [adım: swap/move; çağrı: MoveFileExW; yol: C:\...; kod: 5]", only the
    // parts known; empty when nothing is.
    std::string log_suffix() const;
};

class ContextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    FailureContext& context() { return context_; }
    const FailureContext& context() const { return context_; }

private:
    FailureContext context_;
};

// The context of a failure: its own when it carries one, else an empty one.
FailureContext context_of(const std::exception& e);

// The failure's text (what()) without surrounding blanks and line breaks, to
// be placed inside a message.
std::string failure_text(const std::exception& e);

// Puts `step` in front of the failure's step (steps nest: the swap runs inside
// the install's "swap" step). A failure that carries no context passes unchanged.
void add_step(std::exception& e, const std::string& step);

}  // namespace kes
