/*
 * Pins the derived names to literal text, so a changed brand value or derivation rule fails here
 * before it reaches file names and registry keys.
 */
#include <gtest/gtest.h>

#include "installer/foundation/identity.h"

namespace kes {
namespace {

TEST(Identity, DerivedNames) {
    EXPECT_EQ(EXE_NAME, "Kestrune.exe");
    EXPECT_EQ(MARKER_NAME, ".kestrune-install.json");
    // Order counts in this comparison: it must match that of brand::LEGACY_APP_IDS.
    EXPECT_EQ(LEGACY_MARKER_NAMES, (std::vector<std::string>{".brenvoll-install.json", ".tindrelux-install.json"}));
    EXPECT_EQ(LEGACY_EXE_NAMES, (std::vector<std::string>{"Brenvoll.exe", "Tindrelux.exe"}));
    EXPECT_EQ(STAGING_TAG, ".kestrune-setup-temp");
    EXPECT_EQ(UNINSTALL_KEY, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrune");
    EXPECT_EQ(CONSENT_KEY, "Software\\Kestrune\\Consent");
    EXPECT_EQ(TEMP_COPY_PREFIX, "Kestrune-uninstall-");
    EXPECT_EQ(APP_MUTEX, "Local\\" + APP_ID + ".App");
    EXPECT_EQ(SHORTCUT_NAME, "Kestrune.lnk");
    EXPECT_EQ(LOG_NAME, "Kestrune-Setup.log");
}

}  // namespace
}  // namespace kes
