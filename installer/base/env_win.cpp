/*
 * Reads and sets variables of this process through the wide-character Win32 calls, converting to
 * and from UTF-8 at the boundary.
 */
#include <windows.h>

#include "installer/base/env.h"
#include "installer/base/utf.h"

namespace kes {

std::optional<std::string> env_get(std::string_view name) {
    std::wstring n = widen(name);
    std::wstring buf(256, L'\0');
    for (;;) {
        // Unset and empty variables both give length 0. Clearing the last error first keeps a
        // stale code from making an empty value look unset.
        SetLastError(ERROR_SUCCESS);
        DWORD len = GetEnvironmentVariableW(n.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (len == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (len < buf.size()) {
            buf.resize(len);
            return narrow(buf);
        }
        // When the buffer is too small the call returns the size needed, terminator included: a
        // 300-character value gives 301, and the next round fits.
        buf.resize(len);
    }
}

void env_set(std::string_view name, const std::optional<std::string>& value) {
    std::wstring n = widen(name);
    if (value) SetEnvironmentVariableW(n.c_str(), widen(*value).c_str());
    else SetEnvironmentVariableW(n.c_str(), nullptr);
}

}  // namespace kes
