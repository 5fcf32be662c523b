// Runs a crash-test child: the command line with KES_CRASH_AT set for it
// alone, so it stops itself at that crash point. Windows only.
#pragma once

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "installer/base/env.h"
#include "installer/base/handle_win.h"
#include "installer/base/utf.h"

namespace kes::testing {

// The child's exit code, or 0xFFFFFFFF when it could not be started.
inline DWORD run_crash_child(const std::string& command_line, const std::string& crash_at) {
    std::wstring cmd = widen(command_line);
    env_set("KES_CRASH_AT", crash_at);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    env_set("KES_CRASH_AT", std::nullopt);
    EXPECT_TRUE(ok) << GetLastError();
    if (!ok) return 0xFFFFFFFF;
    win::unique_handle process(pi.hProcess), thread(pi.hThread);
    EXPECT_EQ(WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

}  // namespace kes::testing
