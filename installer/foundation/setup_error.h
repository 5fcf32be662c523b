// The error a user is meant to see, the process exit codes, and what any
// failure comes to when it ends a run.
#pragma once

#include <exception>
#include <string>

#include "installer/base/failure.h"

namespace kes {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 1;
inline constexpr int EXIT_BAD_ARGS = 2;
inline constexpr int EXIT_RUNNING = 3;
inline constexpr int EXIT_PAYLOAD = 4;
inline constexpr int EXIT_NOT_INSTALLED = 5;
// A delta setup refused the installation it found: another version, nothing,
// changed or missing files, or the leftovers of a run cut short. Nothing was
// changed; the full setup of the same version installs.
inline constexpr int EXIT_DELTA_BASE = 6;

// A failure for the user: the message is already translated and complete.
// Its context (the step, the call, the path, the code) goes only to the log.
class SetupError : public ContextError {
public:
    explicit SetupError(const std::string& message, int code = EXIT_ERROR) : ContextError(message), code(code) {}
    // The same, keeping where `cause` happened.
    SetupError(const std::string& message, int code, const std::exception& cause)
        : ContextError(message), code(code) {
        context() = context_of(cause);
    }
    int code;
};

// The failure of a setup whose package or data files are damaged or missing,
// in the user's language, with EXIT_PAYLOAD: the user is told to download the
// setup again. Made to be thrown (or returned to a thrower): a call that
// drops it is a compile error.
[[nodiscard]] SetupError package_damaged();

// The failure of a run whose temporary folder `folder` is missing, not a
// folder, or cannot be written, with EXIT_ERROR: the package is fine, the
// user is told to point TEMP at a usable folder.
[[nodiscard]] SetupError temp_folder_unusable(const std::string& folder);

// What a failure comes to where a run (or the wizard's work) ends on it.
// A SetupError is expected: its message was written for the user, its code
// is the exit code. Anything else (a win::OsError, another std::exception,
// something that is no std::exception at all) is unexpected: exit code 1,
// "Beklenmeyen hata: ..." with what it said, and the log gets its type.
struct Failure {
    int code = EXIT_ERROR;
    bool expected = false;
    std::string message;  // for the user, in the setup's language
    // The log line: its fixed Turkish head, then the failure and where it
    // happened (FailureContext::log_suffix), e.g.
    // "hata (3): <message> [adım: swap/move out a; çağrı: MoveFileExW; yol: ...; kod: 5]"
    // "beklenmeyen hata:\n<type>: <what> [çağrı: ...]"
    std::string log_line;
    // The failure's own text followed by where it happened, without a head:
    // for the log line of a failure that is only noted ("... yazılamadı: <detail>").
    std::string detail;
};

// For the failure `failure` holds; an empty one counts as unknown.
Failure describe_failure(const std::exception_ptr& failure);

// describe_failure, with the log line written to the log.
Failure report_failure(const std::exception_ptr& failure);

}  // namespace kes
