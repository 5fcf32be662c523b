// Child process of the install crash tests: runs the real install procedure
// once and is stopped by the crash point named in KES_CRASH_AT.
//
//   procedures_install_crash_child <package folder> <target> <uninstaller> registry|no-registry [checked]
//
// With "checked" the target is first checked as the quiet road checks it
// (validate_install_dir, exit code 2 when it is refused), and the install
// goes to the folder the check answers. No shortcuts are made. HKEY_CURRENT_USER is redirected to the scratch key
// that KES_TEST_HKCU names (a path below the real one), so the registry
// variant never reaches the user's own entries; LOCALAPPDATA, TEMP and
// USERPROFILE come from the test. Exit code: 0 done, the SetupError's code, 1
// for any other failure, 99 when stopped, 64 for bad use or no isolation.
#include <windows.h>

#include <string_view>

#include "installer/base/env.h"
#include "installer/base/utf.h"
#include "installer/base/handle_win.h"
#include "installer/procedures/install.h"
#include "installer/engine/core/package.h"
#include "installer/engine/core/validate.h"
#include "installer/foundation/setup_error.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 5 && argc != 6) return 64;
    const std::wstring_view mode = argv[4];
    if (mode != L"registry" && mode != L"no-registry") return 64;
    if (argc == 6 && std::wstring_view(argv[5]) != L"checked") return 64;
    const bool checked = argc == 6;

    const auto key = kes::env_get("KES_TEST_HKCU");
    if (!key || key->empty()) return 64;
    kes::win::unique_hkey scratch;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kes::widen(*key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        scratch.put(), nullptr) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_CURRENT_USER, scratch.get()) != ERROR_SUCCESS)
        return 64;

    kes::InstallRequest request;
    request.quiet = true;
    request.no_shortcuts = true;
    request.no_registry = mode == L"no-registry";
    request.install_dir = kes::narrow(argv[2]);
    request.lang = "tr";
    request.self_path = kes::narrow(argv[3]);
    try {
        request.payload = kes::Package::load(kes::narrow(argv[1]));
        if (checked) {
            const kes::DirCheck check = kes::validate_install_dir(request.install_dir, request.payload.need_bytes());
            if (!check.folder) return kes::EXIT_BAD_ARGS;
            request.install_dir = *check.folder;
        }
        kes::install(request);
        return 0;
    } catch (const kes::SetupError& e) {
        return e.code;
    } catch (...) {
        return 1;
    }
}
