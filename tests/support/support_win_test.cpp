// The Windows promises: a temporary folder goes with a read-only file beyond
// 260 characters, and the HKCU override leaves nothing in the real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "installer/base/env.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "tests/support/files_win.h"
#include "tests/support/hkcu_override_win.h"
#include "tests/support/sandbox_win.h"
#include "tests/support/temp_dir.h"

namespace kes::testing {
namespace {

// Looks under HKEY_CURRENT_USER as it stands at the call, so it tells about the real registry only
// while no HkcuOverride is alive.
bool real_key_exists(const std::string& key) {
    win::unique_hkey k;
    return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
}

TEST(TempDirWin, GoesWithAReadOnlyFileBeyond260Characters) {
    std::string root;
    {
        TempDir dir;
        root = dir.root();
        // The length comes from many nested folders, since a single name may not be longer than
        // 255 characters.
        std::string deep = "d";
        while (dir.path(deep).size() < 300) deep += "\\a-rather-long-folder-name";
        const std::string file = dir.write(deep + "\\file.txt", "bytes");
        set_readonly(file);
        // The top folder is marked as well, so the removal has to clear the attribute on a folder
        // and not just on a file.
        set_readonly(dir.path("d"));
        ASSERT_TRUE(win::is_file(file));
    }
    EXPECT_FALSE(win::exists(root));
}

TEST(HkcuOverrideWin, WritesStayInTheScratchKeyWhichGoes) {
    std::string scratch;
    {
        HkcuOverride hkcu;
        ASSERT_TRUE(hkcu.isolated());
        // Copied, because key_path() returns a reference into hkcu, which is gone when the path is
        // looked up below.
        scratch = hkcu.key_path();
        ASSERT_TRUE(reg_set_text("Software\\KesSupportTest", "Value", "içerik"));
        EXPECT_EQ(reg_text("Software\\KesSupportTest", "Value"), "içerik");
    }
    // The redirection has ended here, so both lookups go to the real registry.
    EXPECT_FALSE(real_key_exists("Software\\KesSupportTest"));
    EXPECT_FALSE(real_key_exists(scratch));
}

TEST(SandboxWin, PointsTheUsersFoldersInsideAndPutsThemBack) {
    // Kept as an optional, so a variable that was absent must be absent again.
    const auto before = env_get("LOCALAPPDATA");
    {
        Sandbox box;
        EXPECT_EQ(env_get("LOCALAPPDATA"), box.local_appdata());
        EXPECT_EQ(env_get("USERPROFILE"), box.profile());
        EXPECT_EQ(env_get("TEMP"), box.temp());
        EXPECT_TRUE(win::is_dir(box.local_appdata()));
        EXPECT_TRUE(box.registry_isolated());
    }
    EXPECT_EQ(env_get("LOCALAPPDATA"), before);
}

}  // namespace
}  // namespace kes::testing
