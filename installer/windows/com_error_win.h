// Failed COM calls as win::OsError. Windows build only.
#pragma once

#include <windows.h>

#include <string_view>

#include "installer/base/error_win.h"

namespace kes::win {

// A Win32 error wrapped in an HRESULT is reported by its own code, so the
// text is the system's usual one ("Access is denied.").
inline OsError com_error(HRESULT hr, std::string_view call, std::string_view path = {}) {
    const DWORD code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
    return OsError(code, call, path);
}

inline void check_hr(HRESULT hr, std::string_view call, std::string_view path = {}) {
    if (FAILED(hr)) throw com_error(hr, call, path);
}

}  // namespace kes::win
