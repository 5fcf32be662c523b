// Process creation for a detached child.
#include <windows.h>

#include <memory>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"
#include "installer/windows/launch.h"

namespace kes {

namespace {
struct FreeEnvStrings {
    void operator()(wchar_t* p) const { ::FreeEnvironmentStringsW(p); }
};
}  // namespace

ChildEnv clean_child_env() {
    // Nothing is taken out and no marker is added: this setup's runtime passes
    // no state to its children through the environment. Its data files are
    // unpacked into a private folder that each packaged process finds from its
    // own executable, and its windows are plain Win32 controls. Everything of
    // the user's and of the product (the BRENVOLL_ family included) is passed on.
    std::unique_ptr<wchar_t, FreeEnvStrings> block(::GetEnvironmentStringsW());
    if (!block) return {};
    const wchar_t* p = block.get();
    const wchar_t* end = p;
    while (*end) end += std::wcslen(end) + 1;  // up to the empty entry that ends the block
    return parse_environment_block(std::wstring_view(p, static_cast<std::size_t>(end - p)));
}

bool launch_app(const std::string& install_dir) {
    const std::string exe = join_path(install_dir, EXE_NAME);
    // The program is also named on its own, so the command line's first word
    // can never be read as some other program.
    const std::wstring application = widen(exe);
    std::wstring command_line = widen(command_line_for(exe));
    std::wstring env = environment_block(clean_child_env());
    const std::wstring work_dir = widen(install_dir);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, env.data(),
                          work_dir.c_str(), &si, &pi)) {
        const DWORD err = ::GetLastError();
        log("program başlatılamadı: " + win::error_text(err));
        return false;
    }
    // Not waited for: the handles only close.
    win::unique_handle process(pi.hProcess);
    win::unique_handle thread(pi.hThread);
    return true;
}

}  // namespace kes
