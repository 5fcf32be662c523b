// Child process of the crash tests: runs one install (testing/mini_install.h)
// and is stopped by the crash point named in KES_CRASH_AT. Exit code: 0 done,
// the SetupError's code, 1 for any other failure, 99 when stopped, 64 for bad use.
#include <string_view>

#include "installer/base/utf.h"
#include "installer/engine/ops/testing/mini_install_win.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 5 || std::wstring_view(argv[1]) != L"install") return 64;
    try {
        kes::testing::mini_install(kes::narrow(argv[2]), kes::narrow(argv[3]), kes::narrow(argv[4]));
        return 0;
    } catch (const kes::SetupError& e) {
        return e.code;
    } catch (...) {
        return 1;
    }
}
