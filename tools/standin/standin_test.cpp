// The stand-in application as the setup's tests rely on it: it holds the
// application mutex for as long as it runs, refuses to start without its
// runtime folder, and reads the user data folder that LOCALAPPDATA names,
// whatever BRENVOLL_USER_DIR says.
//
// Runs in a Wine prefix of its own (see tools/CMakeLists.txt): the mutex it
// takes would otherwise be seen by other tests that look for a running app.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/brand.h"
#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/foundation/identity.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kes {
namespace {

const std::string DEMO_APP = KES_DEMO_APP_DIR;
const std::string APP_EXE = join_path(DEMO_APP, EXE_NAME);

// Returns the process handle, which the caller owns, or an empty one if CreateProcessW fails. The
// child inherits this process's environment, so variables must be set before the call.
win::unique_handle start(const std::string& exe, const std::string& args) {
    // Only the exe path is quoted here; args goes through as it stands, so a caller quotes its own
    // paths. The string is a non-const local because CreateProcessW may write to the command line
    // buffer.
    std::wstring cmd = L"\"" + widen(exe) + L"\" " + widen(args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
    CloseHandle(pi.hThread);
    return win::unique_handle(pi.hProcess);
}

// Waits for the process to end and returns its exit code. If the wait times out or fails, the
// process is killed and 99 returned, so a hang shows up as a mismatch with the expected 0 or 3.
DWORD finish(const win::unique_handle& p, DWORD timeout_ms = 120000) {
    if (WaitForSingleObject(p.get(), timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(p.get(), 99);
        return 99;
    }
    DWORD code = 0;
    GetExitCodeProcess(p.get(), &code);
    return code;
}

// Opens rather than creates, so the probe never brings the mutex into being. The handle closes on
// return; left open, it would keep the mutex alive after the program had ended.
bool mutex_exists() {
    win::unique_handle m(OpenMutexW(SYNCHRONIZE, FALSE, widen(APP_MUTEX).c_str()));
    return static_cast<bool>(m);
}

TEST(Standin, HoldsTheMutexWhileItRunsAndLetsGoAtTheEnd) {
    ASSERT_FALSE(mutex_exists());
    const ULONGLONG t0 = GetTickCount64();
    auto p = start(APP_EXE, "--stay-ms 3000");
    ASSERT_TRUE(p);
    // The 50 ms wait doubles as the polling delay, and the loop also stops when the process exits,
    // so a mutex that never appears cannot make it spin forever.
    bool seen = false;
    while (!seen && WaitForSingleObject(p.get(), 50) == WAIT_TIMEOUT) seen = mutex_exists();
    EXPECT_TRUE(seen) << "the mutex never appeared while the program ran";
    EXPECT_EQ(finish(p), 0u);
    EXPECT_GE(GetTickCount64() - t0, 3000u);
    EXPECT_FALSE(mutex_exists());
}

TEST(Standin, RefusesToStartWithoutItsRuntimeFolder) {
    testing::TempDir dir("kes-standin-test");
    const std::string lonely = dir.path(EXE_NAME);
    // Only the executable is copied, so nothing else lies beside it.
    ASSERT_TRUE(CopyFileW(widen(APP_EXE).c_str(), widen(lonely).c_str(), FALSE));
    EXPECT_EQ(finish(start(lonely, "--stay-ms 60000")), 3u);
}

TEST(Standin, DumpStateReadsTheFixedUserDataFolder) {
    testing::TempDir dir("kes-standin-test");
    const std::string local = dir.path("Local");
    const std::string decoy = dir.path("Decoy");
    win::create_dirs(join_path(local, "Kestrune\\config"));
    win::create_dirs(join_path(decoy, "config"));
    win::write_file(join_path(local, "Kestrune\\config\\user_settings.json"),
                    "{\r\n  \"ui_language\": \"fr\",\r\n  \"map_services\": true\r\n}");
    // Deliberately malformed: the dump must still exit with 0 and report the file as existing with
    // null json.
    win::write_file(join_path(local, "Kestrune\\config\\consent.json"), "{ not json");
    // Valid settings with another language, so reading the wrong folder would give "de" instead of
    // "fr".
    win::write_file(join_path(decoy, "config\\user_settings.json"), "{\"ui_language\": \"de\"}");
    testing::ScopedEnv env;
    env.set("LOCALAPPDATA", local);
    env.set("BRENVOLL_USER_DIR", decoy);

    const std::string out = dir.path("state.json");
    EXPECT_EQ(finish(start(APP_EXE, "--dump-state \"" + out + "\"")), 0u);
    auto state = nlohmann::json::parse(win::read_file(out));
    EXPECT_TRUE(same_text_ci(state["user_data_dir"].get<std::string>(), join_path(local, "Kestrune")));
    EXPECT_EQ(state["user_settings"]["json"]["ui_language"], "fr");
    EXPECT_EQ(state["user_settings"]["json"]["map_services"], true);
    EXPECT_TRUE(state["consent_file"]["exists"].get<bool>());
    EXPECT_TRUE(state["consent_file"]["json"].is_null());
    EXPECT_EQ(state["version"], std::string(brand::APP_VERSION));
}

}  // namespace
}  // namespace kes
