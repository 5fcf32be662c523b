/*
 * Turns Win32 error codes and NTSTATUS values into OsError objects that hold the system's text for
 * messages and the call, path and code for the log. throw_last_error and status_error both go
 * through the OsError constructor, which gets its text from error_text.
 */
#include "installer/base/error_win.h"

#include <winternl.h>

#include "installer/base/utf.h"
#include "installer/base/handle_win.h"

namespace kes::win {

std::string error_text(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // The system allocated this text, so it gets an owner before narrow runs and could throw.
    unique_hlocal owner(buf);
    std::string text = n ? narrow(std::wstring_view(buf, n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text;
}

OsError::OsError(DWORD code, std::string_view call, std::string_view path)
    : ContextError(error_text(code)), code_(code) {
    where_ = std::string(call);
    if (!path.empty()) where_ += " " + std::string(path);
    context().call = std::string(call);
    context().path = std::string(path);
    context().code = static_cast<std::int64_t>(code);
}

std::string OsError::describe() const {
    return where_ + ": " + what() + " (" + std::to_string(code_) + ")";
}

void throw_last_error(std::string_view call, std::string_view path) {
    // The thread's last error must still be the failed call's, so no other system call may come in
    // between.
    throw OsError(GetLastError(), call, path);
}

OsError status_error(LONG status, std::string_view call, std::string_view path) {
    OsError e(::RtlNtStatusToDosError(static_cast<NTSTATUS>(status)), call, path);
    // Replaces the Win32 code set by the constructor. Going through uint32_t avoids sign
    // extension: 0xC0000135 is stored as 3221225781, not as -1073741515.
    e.context().code = static_cast<std::int64_t>(static_cast<std::uint32_t>(status));
    e.context().code_is_status = true;
    return e;
}

}  // namespace kes::win
