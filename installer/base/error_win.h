// Failures of Win32 calls, with the system's own description in UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "installer/base/failure.h"

namespace kes::win {

// The system's text for an error code (FormatMessageW, trailing line breaks
// and blanks trimmed), e.g. "The process cannot access the file because it is
// being used by another process."; "Windows error <code>" when the system has
// no text for it.
std::string error_text(DWORD code);

// A failed system call. what() is the system's text alone, which callers show
// in messages; where() is the call's name, followed by a blank and the path
// when one was given, for the log. The context holds the call, the path and
// the code, and passes on to a SetupError made from this failure.
class OsError : public ContextError {
public:
    OsError(DWORD code, std::string_view call, std::string_view path = {});
    DWORD code() const { return code_; }
    const std::string& where() const { return where_; }
    // "<call> <path>: <text> (<code>)" for the log ("<call>: <text> (<code>)"
    // without a path).
    std::string describe() const;

private:
    DWORD code_;
    std::string where_;
};

// Throws OsError(GetLastError(), call, path).
[[noreturn]] void throw_last_error(std::string_view call, std::string_view path = {});

// The failure of a call that answers an NTSTATUS (CNG, the native Nt*
// functions): code() and what() are the Win32 error the status stands for and
// its text, so callers test and show it like any other; the context keeps
// the status itself, which the log writes in hexadecimal.
OsError status_error(LONG status, std::string_view call, std::string_view path = {});

}  // namespace kes::win
