// The error a user is meant to see, and the process exit codes.
#pragma once

#include <stdexcept>
#include <string>

namespace kes {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 1;
inline constexpr int EXIT_BAD_ARGS = 2;
inline constexpr int EXIT_RUNNING = 3;
inline constexpr int EXIT_PAYLOAD = 4;
inline constexpr int EXIT_NOT_INSTALLED = 5;

// A failure for the user: the message is already translated and complete.
class SetupError : public std::runtime_error {
public:
    explicit SetupError(const std::string& message, int code = EXIT_ERROR)
        : std::runtime_error(message), code(code) {}
    int code;
};

}  // namespace kes
