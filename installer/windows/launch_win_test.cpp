/*
 * Runs launch_app for real and checks the start from the child's side. A helper program from
 * beside the test binary is copied into a sandbox folder under the application's name, and an
 * environment variable tells it where to write its report. That variable must be set before the
 * launch, because launch_app copies the environment at that moment. The failure case uses a folder
 * without the program and reads the log instead.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/windows/launch.h"
#include "tests/support/sandbox_win.h"

namespace kes {
namespace {

using testing::Sandbox;

// What the stand-in application wrote down about its start.
struct ChildReport {
    std::string cmd, cwd, console;
    std::vector<std::string> env;
};

// Polls up to 300 times, 100 ms apart, so a child that writes nothing costs about 30 seconds and
// gives nullopt.
std::optional<ChildReport> wait_for_report(const std::string& path) {
    for (int i = 0; i < 300 && !win::is_file(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!win::is_file(path)) return std::nullopt;
    const std::string bytes = win::read_file(path);
    // The report is raw wchar_t text, two bytes a unit on Windows.
    const std::string text =
        narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)));
    ChildReport r;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // rfind with position 0 can match only at the start of the line, so a "cmd=" inside an
        // environment value is not taken for the field.
        if (line.rfind("cmd=", 0) == 0) r.cmd = line.substr(4);
        else if (line.rfind("cwd=", 0) == 0) r.cwd = line.substr(4);
        else if (line.rfind("console=", 0) == 0) r.console = line.substr(8);
        else if (line.rfind("env=", 0) == 0) r.env.push_back(line.substr(4));
        start = end + 1;
    }
    return r;
}

bool has(const std::vector<std::string>& v, const std::string& item) {
    return std::find(v.begin(), v.end(), item) != v.end();
}

TEST(LaunchApp, StartsDetachedInTheFolderWithTheEnvironment) {
    Sandbox box;
    const std::string dir = box.make_dir("Program Files Test\\Kestrune Ağ");
    const std::string child = join_path(parent_path(win::module_path()), KES_LAUNCH_TEST_CHILD);
    ASSERT_TRUE(CopyFileW(win::long_path(child).c_str(), win::long_path(join_path(dir, "Kestrune.exe")).c_str(), FALSE));
    const std::string report = box.path("report.txt");
    box.set_env("KES_LAUNCH_TEST_OUT", report);
    box.set_env("KES_USER_ADDED", "kullanıcı değeri");
    // The setup's own folder is not the child's.
    ASSERT_NE(win::current_dir(), dir);

    ASSERT_TRUE(launch_app(dir));
    const auto r = wait_for_report(report);
    ASSERT_TRUE(r.has_value()) << "the child wrote no report";
    // The folder name holds blanks, so the quoted form is expected.
    EXPECT_EQ(r->cmd, "\"" + join_path(dir, "Kestrune.exe") + "\"");
    EXPECT_TRUE(same_text_ci(strip_trailing_seps(r->cwd), dir)) << r->cwd;
    EXPECT_EQ(r->console, "0");
    EXPECT_TRUE(has(r->env, "KES_USER_ADDED=kullanıcı değeri"));
    EXPECT_TRUE(has(r->env, "LOCALAPPDATA=" + box.local_appdata()));
    EXPECT_TRUE(box.log_messages().empty());
}

TEST(LaunchApp, MissingExecutableIsLoggedAndFalse) {
    Sandbox box;
    const std::string dir = box.make_dir("Empty");
    EXPECT_FALSE(launch_app(dir));
    const auto log = box.log_messages();
    ASSERT_EQ(log.size(), 1u);
    // Only the prefix is fixed; the rest is the system's error text.
    EXPECT_EQ(log[0].rfind("program başlatılamadı: ", 0), 0u) << log[0];
}

}  // namespace
}  // namespace kes
