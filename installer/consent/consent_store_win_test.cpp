/*
 * Runs the consent store against real Windows files and registry calls, with the profile folder
 * and HKEY_CURRENT_USER redirected by test helpers. The redirecting object comes first in each
 * test, because paths and keys are looked up at the time of each call. Results are read back by
 * separate means, such as raw registry reads, folder listings and golden files, so a writer and
 * reader that share a mistake do not confirm each other.
 */
#include "installer/consent/consent_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "installer/base/path_text.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/consent/testing/consent_testing.h"
#include "installer/foundation/locations.h"
#include "tests/support/hkcu_override_win.h"
#include "tests/support/sandbox_win.h"

namespace kes {
namespace {

using testing::HkcuOverride;
using testing::Sandbox;

const std::vector<std::pair<std::string, std::string>> kDocs = {
    {"eula", "EULA-3"}, {"privacy", "PRIVACY-1"}, {"aup", "AUP-1"}};

// Uses the values behind consent_first.json, which the file tests below compare against.
ordered_json record_a() {
    return make_consent_record(kDocs, "2026-09-27T14:30:05Z", "tr", "8.2.0", SOURCE_WIZARD, default_statements());
}

// Answers that no legacy folder is waiting, which lets the write go ahead.
const LegacyGate NO_LEGACY_FOLDER = [] { return std::optional<std::string>(); };

TEST(ConsentRegistryWin, ValuesUnderTheConsentKeyOnly) {
    HkcuOverride hkcu;
    // The parent key belongs to the application; its values are never touched.
    ASSERT_TRUE(testing::reg_set_text("Software\\Kestrune", "Theme", "dark"));

    // The language has letters outside ASCII, to take them through the conversion to UTF-16 and
    // back.
    const ordered_json rec = make_consent_record(kDocs, "2026-09-27T14:30:05Z", "Kürtçe", "8.2.0", SOURCE_QUIET,
                                                 default_statements());
    ASSERT_TRUE(write_consent_registry(rec));
    for (const auto& [name, value] : consent_registry_values(rec))
        EXPECT_EQ(testing::reg_text(CONSENT_KEY, name), value) << name;
    EXPECT_EQ(testing::reg_text(CONSENT_KEY, "Language"), "Kürtçe");  // stored as itself, not escaped
    ASSERT_TRUE(read_consent_registry());
    // The record was stored with sorted keys, so it reads back as aup, eula, privacy and not in
    // the order of kDocs.
    EXPECT_EQ(read_consent_registry()->at("documents").dump(), R"({"aup":"AUP-1","eula":"EULA-3","privacy":"PRIVACY-1"})");

    const ordered_json ms = make_map_services_record(false, "2026-09-27T14:30:06Z", "tr", "8.2.0", SOURCE_WIZARD);
    ASSERT_TRUE(write_map_services_registry(ms));
    EXPECT_EQ(testing::reg_text(CONSENT_KEY, MAP_SERVICES_REG_VALUE), map_services_registry_value(ms));
    ASSERT_TRUE(read_map_services_registry());
    EXPECT_EQ(read_map_services_registry()->at("enabled"), false);

    // Removing the consent key takes the map-services value with it, as both live there, while the
    // parent key keeps its own value.
    EXPECT_TRUE(remove_consent_registry());
    EXPECT_FALSE(testing::reg_text(CONSENT_KEY, "Record"));
    EXPECT_FALSE(read_map_services_registry());
    EXPECT_EQ(testing::reg_text("Software\\Kestrune", "Theme"), "dark");
    EXPECT_FALSE(remove_consent_registry());  // already gone
}

TEST(ConsentRegistryWin, InvalidValuesReadAsNothing) {
    HkcuOverride hkcu;
    const DWORD one = 1;
    // A number under the right name is not text, so the read stops at the value type and no JSON
    // is parsed.
    ASSERT_TRUE(testing::reg_set(CONSENT_KEY, "Record", REG_DWORD, &one, sizeof one));
    EXPECT_FALSE(read_consent_registry());
    // The JSON is sound, but enabled must be a boolean; 1 is not taken for true. The next value
    // shows that enabled alone is enough, without a stamp.
    ASSERT_TRUE(testing::reg_set_text(CONSENT_KEY, MAP_SERVICES_REG_VALUE, R"({"enabled": 1})"));
    EXPECT_FALSE(read_map_services_registry());
    ASSERT_TRUE(testing::reg_set_text(CONSENT_KEY, MAP_SERVICES_REG_VALUE, R"({"enabled": true})"));
    EXPECT_TRUE(read_map_services_registry());
}

TEST(ConsentFileWin, WritesAtomicallyIntoTheUserDataFolder) {
    Sandbox dir;
    // Asked for after the sandbox exists, so that it resolves inside the sandbox profile.
    const std::string path = consent_file_path();
    EXPECT_EQ(path, dir / "profile\\AppData\\Local\\Kestrune\\config\\consent.json");

    ASSERT_TRUE(write_consent_file(record_a(), NO_LEGACY_FOLDER));
    EXPECT_EQ(system_files().read(path), testing::golden("consent_first.json"));
    EXPECT_EQ(dir.list("profile\\AppData\\Local\\Kestrune\\config"), std::vector<std::string>{"consent.json"});

    const ordered_json ms = make_map_services_record(true, "2026-09-27T14:30:06Z", "tr", "8.2.0", SOURCE_WIZARD);
    EXPECT_TRUE(write_map_services_file(ms, NO_LEGACY_FOLDER));
    // A missing file turns into empty text, which does not parse, so the assertion below reports
    // it.
    const auto written = parse_json_text(system_files().read(path).value_or(""));
    ASSERT_TRUE(written);
    // One entry for each of the two writes: the consent record and the map-services record.
    EXPECT_EQ(written->at("history").size(), 2u);
    EXPECT_EQ(read_consent_file(path), written);
}

TEST(ConsentFileWin, DamagedFileIsSetAsideBesideIt) {
    Sandbox dir;
    const std::string path = consent_file_path();
    // The top level is a proper object; the number in place of the history array is what makes the
    // file count as damaged.
    dir.write("profile\\AppData\\Local\\Kestrune\\config\\consent.json", "{\"history\": 5}");

    ASSERT_TRUE(write_consent_file(record_a(), NO_LEGACY_FOLDER));
    const auto names = dir.list("profile\\AppData\\Local\\Kestrune\\config");
    // Stops here on a wrong count, since both names are indexed next.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "consent.json");
    const std::string prefix = "consent.json.bozuk-";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(names[1].rfind(prefix, 0), 0u) << names[1];
    EXPECT_EQ(names[1].size(), prefix.size() + 14);  // YYYYMMDDHHMMSS
    // The old content survives byte for byte under the new name.
    EXPECT_EQ(system_files().read(join_path(parent_path(path), names[1])), "{\"history\": 5}");
    EXPECT_EQ(system_files().read(path), testing::golden("consent_first.json"));
}

TEST(ConsentFileWin, FailedReplaceIsLoggedAndLeavesNoTemporaryFile) {
    Sandbox dir;
    // A folder where the file belongs: the replace must fail.
    system_files().create_dirs(consent_file_path());

    EXPECT_FALSE(write_consent_file(record_a(), NO_LEGACY_FOLDER));
    // The one entry left is the folder made above, so the temporary file is gone.
    EXPECT_EQ(dir.list("profile\\AppData\\Local\\Kestrune\\config"), std::vector<std::string>{"consent.json"});
    const std::string log = system_files().read(log_path()).value_or("");
    // Only the fixed part of the line is searched for, because the reason after it comes from the
    // system.
    EXPECT_NE(log.find("] onay dosyası yazılamadı: "), std::string::npos) << log;
}

TEST(ConsentFileWin, PathsLongerThan260Characters) {
    Sandbox dir;
    // Each round adds 26 characters, a separator and a 25-character name, so the folder alone ends
    // between 300 and 325, past the classic Windows limit of 260.
    std::string deep = dir.local_appdata();
    while (deep.size() < 300) deep = join_path(deep, "a-rather-long-folder-name");
    dir.set_env("LOCALAPPDATA", deep);
    const std::string path = consent_file_path();
    // Shows that the changed variable took effect; with a short path the rest would prove nothing
    // about long ones.
    ASSERT_GT(path.size(), 300u);

    system_files().create_dirs(parent_path(path));
    // Starting from a damaged file makes the long path go through the rename as well as the write.
    system_files().write(path, "not json");
    ASSERT_TRUE(write_consent_file(record_a(), NO_LEGACY_FOLDER));
    EXPECT_EQ(system_files().read(path), testing::golden("consent_first.json"));
    const auto names = win::list_dir(parent_path(path));
    EXPECT_EQ(names.size(), 2u);  // the damaged file was set aside
    for (const auto& n : names) EXPECT_EQ(n.rfind("consent.json", 0), 0u) << n;
}

TEST(MapServicesWin, ExistingChoiceFromFileRegistryAndSettings) {
    Sandbox dir;
    EXPECT_FALSE(existing_map_services());  // nothing anywhere: the box starts unticked

    // Three sources disagree: the file says off in January, the settings say off without a stamp,
    // the registry says on in February. With the registry the latest stamp gives true; without it
    // both remaining sources say off.
    dir.write("profile\\AppData\\Local\\Kestrune\\config\\consent.json",
              R"({"map_services": {"enabled": false, "at": "2026-01-01T00:00:00Z"}})");
    dir.write("profile\\AppData\\Local\\Kestrune\\config\\user_settings.json", R"({"map_services": false})");
    ASSERT_TRUE(testing::reg_set_text(CONSENT_KEY, MAP_SERVICES_REG_VALUE,
                                      R"({"enabled": true, "at": "2026-02-01T00:00:00Z"})"));
    EXPECT_TRUE(existing_map_services(true));
    EXPECT_FALSE(existing_map_services(false));  // no_registry: the registry is not read

    // A stamp in March makes the settings the latest source, so their off now beats the registry's
    // on.
    dir.write("profile\\AppData\\Local\\Kestrune\\config\\user_settings.json",
              R"({"map_services": false, "map_services_at": "2026-03-01T00:00:00Z"})");
    EXPECT_FALSE(existing_map_services(true));
}

}  // namespace
}  // namespace kes
