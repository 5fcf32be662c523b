// Test helper: writes the Start-menu and desktop shortcuts to the folder given
// as its only argument, as the setup does (and as an earlier setup did for a
// folder that today's refuses), so that an end-to-end test can uninstall an
// installation whose shortcuts point into a folder of any length.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>

#include "installer/base/utf.h"
#include "installer/windows/shortcuts.h"

int main() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc != 2) return 2;
    try {
        for (const auto& path : kes::create_shortcuts(kes::narrow(argv[1]), true)) std::printf("%s\n", path.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    ::LocalFree(argv);
    return 0;
}
