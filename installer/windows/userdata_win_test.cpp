/*
 * Checks how the setup finds user data in the profile and picks its language from it, working on
 * files in a sandbox. The tests write settings, data files and markers into the Kestrune folder
 * and the two legacy folders, Brenvoll and Tindrelux, then ask the functions what they find. Two
 * questions run through them: which legacy folders still count as pending, and when
 * preseed_language may write the first settings file. The language lookups read the same folders,
 * so the order of these sources is tested as well.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "installer/base/env.h"
#include "installer/base/fs_win.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/locations.h"
#include "tests/support/sandbox_win.h"
#include "installer/windows/userdata.h"

namespace kes {
namespace {

using testing::Sandbox;

class UserData : public ::testing::Test {
protected:
    // Declared first, since members are initialised in declaration order: the paths below come
    // from box.path, and settings has to resolve inside the sandbox's profile.
    Sandbox box;
    std::string settings = user_settings_path();
    std::string brenvoll = box.path("profile\\AppData\\Local\\Brenvoll");
    std::string tindrelux = box.path("profile\\AppData\\Local\\Tindrelux");

    // lang goes in unescaped; the extra key x makes the text differ from what preseed_language
    // writes, so a rewrite would show.
    std::string settings_json(const std::string& lang) { return "{\"ui_language\": \"" + lang + "\", \"x\": 1}"; }
};

TEST_F(UserData, HasFiles) {
    box.write("one\\deep\\er\\file.txt", "");
    box.make_dir("empties\\a\\b");
    box.make_dir("empties\\c");
    box.make_dir("nothing");
    struct Case {
        const char* rel;
        bool files;
    };
    const Case cases[] = {
        {"one", true},            // an empty file deep down counts
        {"one\\deep\\er", true},
        {"empties", false},       // only empty folders
        {"nothing", false},
        {"missing", false},
        {"one\\deep\\er\\file.txt", false},  // a file is no folder
    };
    for (const auto& c : cases) EXPECT_EQ(has_files(box.path(c.rel)), c.files) << c.rel;
}

TEST_F(UserData, PendingLegacyFolders) {
    EXPECT_TRUE(pending_legacy_user_dirs().empty());
    box.write("profile\\AppData\\Local\\Tindrelux\\data.db", "x");
    box.write("profile\\AppData\\Local\\Brenvoll\\config\\user_settings.json", settings_json("de"));
    // Tindrelux was filled first, yet Brenvoll is expected first: the order is fixed and does not
    // follow creation.
    EXPECT_EQ(pending_legacy_user_dirs(), (std::vector<std::string>{brenvoll, tindrelux}));
    // The marker of a finished migration, as a file or as a folder.
    box.write("profile\\AppData\\Local\\Brenvoll\\.migrated_to", "");
    box.make_dir("profile\\AppData\\Local\\Tindrelux\\.migrated_to");
    EXPECT_TRUE(pending_legacy_user_dirs().empty());
}

TEST_F(UserData, LegacyFolderWithOnlyEmptyFoldersIsNotPending) {
    box.make_dir("profile\\AppData\\Local\\Brenvoll\\config\\empty");
    EXPECT_TRUE(pending_legacy_user_dirs().empty());
    EXPECT_EQ(legacy_migration_pending(), std::nullopt);
}

TEST_F(UserData, PreseedWritesTheFirstSettingsFile) {
    EXPECT_TRUE(preseed_language("FR_ca"));
    // FR_ca is cut to fr, and the bytes are compared exactly, CRLF line ends and no final line
    // break included.
    EXPECT_EQ(win::read_file(settings), "{\r\n  \"ui_language\": \"fr\"\r\n}");
    EXPECT_EQ(existing_language(), "fr");
}

TEST_F(UserData, PreseedNeverOverwritesAndSkipsUnsupported) {
    EXPECT_FALSE(preseed_language("pt-BR"));
    // A refused language must not leave even an empty folder behind.
    EXPECT_FALSE(win::exists(box.path("profile\\AppData\\Local\\Kestrune")));
    // The file's presence is what counts, so text that does not parse is kept as it is, just like
    // valid settings.
    for (const std::string& existing : {settings_json("fr"), std::string("not json {")}) {
        box.write("profile\\AppData\\Local\\Kestrune\\config\\user_settings.json", existing);
        EXPECT_FALSE(preseed_language("de"));
        EXPECT_EQ(win::read_file(settings), existing);
    }
    EXPECT_TRUE(box.log_messages().empty());
}

TEST_F(UserData, LegacyGateKeepsTheUserDataFolderEmpty) {
    box.write("profile\\AppData\\Local\\Brenvoll\\config\\user_settings.json", settings_json("de"));
    box.write("profile\\AppData\\Local\\Tindrelux\\config\\user_settings.json", settings_json("es"));
    box.make_dir("profile\\AppData\\Local\\Kestrune\\config");  // folders alone do not count
    EXPECT_EQ(legacy_migration_pending(), brenvoll);
    EXPECT_EQ(initial_language(""), "de");
    EXPECT_FALSE(preseed_language("tr"));
    EXPECT_FALSE(win::exists(settings));
    // A single file here would open the gate, as the next test shows, so the refusal must leave
    // none.
    EXPECT_FALSE(has_files(box.path("profile\\AppData\\Local\\Kestrune")));
    // One entry although the pending state was queried several times: of the calls above, only the
    // refused preseed_language logs.
    EXPECT_EQ(box.log_messages(), std::vector<std::string>{"dil ön ayarı yazılmadı: eski kullanıcı klasörü taşınmayı "
                                                           "bekliyor (" + brenvoll + ")"});
}

TEST_F(UserData, AnyFileInTheUserDataFolderOpensTheGate) {
    box.write("profile\\AppData\\Local\\Brenvoll\\data.db", "x");
    // Two folders down and no settings file, yet it opens the gate while Brenvoll still holds
    // data.
    box.write("profile\\AppData\\Local\\Kestrune\\backups\\2026\\b.zip", "x");
    EXPECT_EQ(legacy_migration_pending(), std::nullopt);
    EXPECT_TRUE(preseed_language("tr"));
}

TEST_F(UserData, PreseedWriteFailureIsLogged) {
    box.write("profile\\AppData\\Local\\Kestrune\\config", "a file where the config folder belongs");
    EXPECT_FALSE(preseed_language("de"));
    const auto log = box.log_messages();
    ASSERT_EQ(log.size(), 1u);
    // rfind from position 0 can match at the start alone, so this checks the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(log[0].rfind("dil ön ayarı yazılamadı: ", 0), 0u) << log[0];
}

TEST_F(UserData, ExistingLanguageFromTheFirstUsableCandidate) {
    EXPECT_EQ(existing_language(), "");
    // Invalid settings are passed over; the pending legacy folders follow in order.
    box.write("profile\\AppData\\Local\\Kestrune\\config\\user_settings.json", "{broken");
    box.write("profile\\AppData\\Local\\Brenvoll\\config\\user_settings.json", "{\"ui_language\": 5}");
    box.write("profile\\AppData\\Local\\Tindrelux\\config\\user_settings.json", settings_json("es"));
    EXPECT_EQ(existing_language(), "es");
    box.write("profile\\AppData\\Local\\Brenvoll\\config\\user_settings.json", settings_json("ar"));
    EXPECT_EQ(existing_language(), "ar");
    box.write("profile\\AppData\\Local\\Kestrune\\config\\user_settings.json", settings_json("fr"));
    EXPECT_EQ(existing_language(), "fr");
    // A migrated legacy folder is no candidate.
    box.write("profile\\AppData\\Local\\Kestrune\\config\\user_settings.json", "{}");
    box.write("profile\\AppData\\Local\\Brenvoll\\.migrated_to", "");
    // Brenvoll still says ar but carries the marker, and {} names no language, so Tindrelux
    // decides. The file in Kestrune does not stop this lookup, although it makes
    // legacy_migration_pending report nothing.
    EXPECT_EQ(existing_language(), "es");
}

TEST_F(UserData, InitialLanguageOrder) {
    box.write("profile\\AppData\\Local\\Kestrune\\config\\user_settings.json", settings_json("fr"));
    EXPECT_EQ(initial_language("DE-de"), "de");
    EXPECT_EQ(initial_language("pt"), "fr");  // unsupported: the next source decides
    EXPECT_EQ(win::read_file(settings), settings_json("fr"));
}

TEST_F(UserData, InitialLanguageWithNothingToGoOn) {
    // Wine takes the Windows language from the locale; CTest runs this once
    // more under a locale the setup does not speak, and then it is English.
    const std::string windows = windows_language();
    EXPECT_EQ(initial_language(""), windows.empty() ? "en" : windows);
    // Unset in an ordinary run, which then checks only the line above.
    if (auto expected = env_get("KES_EXPECT_INITIAL_LANGUAGE")) {
        EXPECT_EQ(initial_language(""), *expected);
    }
}

}  // namespace
}  // namespace kes
