// The process entry of every build (setup, uninstaller, development run).
#include <windows.h>

#include <cstdio>
#include <exception>

#include "installer/base/system_dll_win.h"
#include "installer/program/entry.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"

namespace {

// A crash must not end the process without a line in the log.
LONG WINAPI log_crash(EXCEPTION_POINTERS* info) {
    char text[160];
    const EXCEPTION_RECORD* r = info ? info->ExceptionRecord : nullptr;
    std::snprintf(text, sizeof text, "beklenmeyen hata:\nstructured exception 0x%08lX at %p",
                  r ? static_cast<unsigned long>(r->ExceptionCode) : 0ul, r ? r->ExceptionAddress : nullptr);
    kes::log(text);
    kes::report_crash();
    ExitProcess(kes::EXIT_ERROR);
}

void on_terminate() {
    kes::log("beklenmeyen hata:\nstd::terminate");
    kes::report_crash();
    ExitProcess(kes::EXIT_ERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kes::win::restrict_dll_search();
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(log_crash);
    std::set_terminate(on_terminate);
    int code = kes::run();
    // Runs the atexit handlers (the data-file folder is removed there).
    std::exit(code);
}
