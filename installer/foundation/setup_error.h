// The error a user is meant to see, and the process exit codes.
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

}  // namespace kes
