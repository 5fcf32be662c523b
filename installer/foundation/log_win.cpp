#include <windows.h>

#include <atomic>
#include <cstdio>

#include "installer/base/path_text.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"

namespace kes {

namespace {

// The administrator's copy of the log. Set once, at the start of the run and
// before any other thread exists; read by every later line.
std::string copy_path;
// Set when the copy failed once: it is reported once and then left alone.
std::atomic<bool> copy_broken{false};

std::string format_line(std::string_view message) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char head[64];
    std::snprintf(head, sizeof head, "%04u-%02u-%02u %02u:%02u:%02u [%lu] ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
    std::string line = head;
    line.append(message);
    line += "\r\n";
    return line;
}

win::unique_file open_for_append(const std::string& path) {
    // FILE_APPEND_DATA alone makes every write an append at the current end,
    // so the lines of concurrent processes never overwrite each other.
    return win::unique_file(CreateFileW(win::long_path(path).c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

// One append of the whole line. 0 when it was written, else the system error.
DWORD append_line(const std::string& path, const std::string& line) {
    win::unique_file h(open_for_append(path));
    if (!h) return GetLastError();
    DWORD written = 0;
    if (!WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) return GetLastError();
    return written == line.size() ? 0 : ERROR_WRITE_FAULT;
}

// The copy stops at its first failure, which the shared log notes once.
void copy_failed(const std::string& path, const std::string& why) {
    if (copy_broken.exchange(true)) return;
    append_line(log_path(), format_line("--log dosyasına yazılamadı: " + path + ": " + why));
}

// True when both paths name one file (the same volume and file index).
bool same_file(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        win::unique_file h(open_for_append(path));
        return h && GetFileInformationByHandle(h.get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    if (!identity(a, x) || !identity(b, y)) return false;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

std::string set_log_copy(std::string_view path) {
    if (path.empty()) return {};
    std::string abs(path);
    // Far beyond any real folder, and short enough that creating its folders
    // takes no time worth speaking of.
    if (path.size() > MAX_LOG_COPY_PATH) {
        copy_failed(abs.substr(0, 200) + "…", "yol çok uzun (" + std::to_string(path.size()) + " karakter, en çok " +
                                                 std::to_string(MAX_LOG_COPY_PATH) + ")");
        return {};
    }
    try {
        abs = win::absolute(path);
        win::create_dirs(parent_path(abs));
        if (DWORD e = append_line(abs, {})) throw win::OsError(e, "CreateFileW", abs);
    } catch (const win::OsError& e) {
        copy_failed(abs, e.describe());
        return abs;
    } catch (const std::exception& e) {
        copy_failed(abs, e.what());
        return abs;
    }
    // The shared log itself: its lines are there already, and never twice.
    if (!same_file(abs, log_path())) copy_path = abs;
    return abs;
}

void log(std::string_view message) {
    try {
        const std::string line = format_line(message);
        append_line(log_path(), line);
        if (!copy_path.empty() && !copy_broken.load()) {
            if (DWORD e = append_line(copy_path, line)) copy_failed(copy_path, win::error_text(e));
        }
    } catch (...) {
        // The log never fails its caller.
    }
}

}  // namespace kes
