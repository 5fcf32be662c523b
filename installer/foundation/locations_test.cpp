/*
 * Checks the location rules by changing environment variables between calls, which works because
 * each path is computed anew, and checks what a run without packaged data reports about itself.
 */
#include <gtest/gtest.h>

#include "installer/foundation/locations.h"
#include "tests/support/scoped_env.h"

namespace kes {
namespace {

TEST(Locations, FollowTheEnvironmentAtEveryCall) {
    testing::ScopedEnv env;
    env.set("USERPROFILE", std::string("C:\\Users\\İlkay"));
    env.set("LOCALAPPDATA", std::string(""));
    EXPECT_EQ(default_install_dir(), "C:\\Users\\İlkay\\AppData\\Local\\Programs\\Kestrune");
    EXPECT_EQ(user_data_dir(), "C:\\Users\\İlkay\\AppData\\Local\\Kestrune");
    // non_empty_env turns a missing value and an empty one into the same result, so the profile
    // fallback answers again.
    env.set("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(user_data_dir(), "C:\\Users\\İlkay\\AppData\\Local\\Kestrune");
    env.set("LOCALAPPDATA", std::string("D:\\LA"));
    // user_data_dir doesn't read this variable, so the paths below stay under D:\LA.
    env.set("BRENVOLL_USER_DIR", std::string("D:\\Elsewhere"));
    EXPECT_EQ(default_install_dir(), "D:\\LA\\Programs\\Kestrune");
    EXPECT_EQ(user_data_dir(), "D:\\LA\\Kestrune");
    EXPECT_EQ(user_settings_path(), "D:\\LA\\Kestrune\\config\\user_settings.json");
    EXPECT_EQ(consent_file_path(), "D:\\LA\\Kestrune\\config\\consent.json");
}

TEST(Locations, DevelopmentRunIsNeverTheUninstallerBuild) {
    testing::ScopedEnv env;
    env.set("BRENVOLL_SETUP_RESOURCES", std::string(""));
    std::string dir = resource_dir();
    EXPECT_NE(dir.find("installer_stage"), std::string::npos) << dir;
    EXPECT_FALSE(is_uninstaller_build());
    EXPECT_FALSE(self_exe().has_value());
}

}  // namespace
}  // namespace kes
