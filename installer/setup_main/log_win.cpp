#include <windows.h>

#include <cstdio>

#include "installer/base/win/fs.h"
#include "installer/base/win/handle.h"
#include "installer/setup_main/locations.h"
#include "installer/setup_main/log.h"

namespace kes {

void log(std::string_view message) {
    try {
        SYSTEMTIME t;
        GetLocalTime(&t);
        char head[64];
        std::snprintf(head, sizeof head, "%04u-%02u-%02u %02u:%02u:%02u [%lu] ", t.wYear, t.wMonth, t.wDay,
                      t.wHour, t.wMinute, t.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
        std::string line = head;
        line.append(message);
        line += "\r\n";
        // FILE_APPEND_DATA alone makes every write an append at the current end,
        // so the lines of concurrent processes never overwrite each other.
        win::unique_file h(CreateFileW(win::long_path(log_path()).c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h) return;
        DWORD written = 0;
        WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
        // The log never fails its caller.
    }
}

}  // namespace kes
