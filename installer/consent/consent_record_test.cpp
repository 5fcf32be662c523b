/*
 * Runs the consent code against golden files, a temporary folder and a registry kept in memory,
 * with every time stamp and version fixed so that results compare byte for byte. The record
 * builders feed the file and registry tests, and FileFixture joins folder, log and path into the
 * environment a file write takes. Failures are provoked through doubles: FailingReplace breaks the
 * last step of a file write, FakeRegistry stops after a set number of values. The final table
 * covers how one map-services choice is picked from three sources.
 */
#include "installer/consent/consent_record.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "installer/consent/testing/consent_testing.h"
#include "tests/support/temp_dir.h"

namespace kes {
namespace {

using testing::TempDir;

// The order is part of the expected results: records keep it as given, while the registry text
// sorts the same names to aup, eula, privacy.
const std::vector<std::pair<std::string, std::string>> kDocs = {
    {"eula", "EULA-3"}, {"privacy", "PRIVACY-1"}, {"aup", "AUP-1"}};

// Golden file consent_first.json holds what a first write of this record produces, so changing an
// argument here means changing that file too.
ordered_json record_a() {
    return make_consent_record(kDocs, "2026-09-27T14:30:05Z", "tr", "8.2.0", SOURCE_WIZARD, default_statements());
}
ordered_json record_b() {
    // An unsupported language is stored as given, unescaped.
    return make_consent_record(kDocs, "2026-10-02T08:00:00Z", "Kürtçe", "8.2.1", SOURCE_QUIET, default_statements());
}
// Stamped one second after record_b and otherwise from the same run, as when both choices are
// stored together.
ordered_json record_m() {
    return make_map_services_record(true, "2026-10-02T08:00:01Z", "Kürtçe", "8.2.1", SOURCE_QUIET);
}

// Member order aside: the registry keeps records with sorted keys.
nlohmann::json unordered(const std::optional<ordered_json>& v) {
    // Plain nlohmann::json keeps object keys sorted, so dumping and parsing again removes the
    // order that ordered_json would compare. An empty optional becomes null, which equals no
    // record, so a failed read cannot pass as a match.
    return v ? nlohmann::json::parse(v->dump()) : nlohmann::json();
}

struct FileFixture {
    TempDir dir;
    testing::LogLines log;
    std::string path = dir / "Kestrune\\config\\consent.json";
    // The process id 812 and the stamp are fixed because they end up in file names:
    // consent.json.812 for the temporary file and consent.json.bozuk-20260927143005 for a damaged
    // one. With the default empty gate a write goes ahead.
    ConsentFileEnv env(const FileAccess& files = system_files(), LegacyGate gate = {}) {
        return ConsentFileEnv{files, path, std::move(gate), log.logger(), 812, "20260927143005"};
    }
    // An absent file reads as a marker text, so the comparison fails with a readable message
    // instead of an exception.
    std::string content() const { return system_files().read(path).value_or("<missing>"); }
};

TEST(ConsentRecord, BuiltRecordsHaveTheStoredMemberOrder) {
    const ordered_json a = record_a();
    std::vector<std::string> keys;
    // The keys are collected by iteration because looking members up by name would pass in any
    // order.
    for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "documents", "accepted_at", "language", "app_version", "source",
                                              "statements"}));
    EXPECT_EQ(a["documents"].dump(), R"({"eula":"EULA-3","privacy":"PRIVACY-1","aup":"AUP-1"})");
    // A language tag is trimmed, lowercased and cut at its region: " DE-de " gives "de", and
    // "ar_EG" below gives "ar", so both separators count.
    EXPECT_EQ(make_consent_record(kDocs, "", " DE-de ", "", SOURCE_WIZARD, {})["language"], "de");

    const ordered_json m = build_map_services("ar_EG", "", SOURCE_WIZARD, false);
    keys.clear();
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "enabled", "version", "at", "language", "app_version", "source"}));
    EXPECT_EQ(m["language"], "ar");
    EXPECT_EQ(m["enabled"], false);
    EXPECT_EQ(m["version"], "MAPS-1");
}

TEST(ConsentRecord, UtcStamp) {
    using namespace std::chrono;
    const sys_days day = year{2026} / September / 7;
    // Fractions are cut, not rounded: 04:03:05.999 stays at second 05. Single-digit months, days
    // and hours get a leading zero.
    EXPECT_EQ(utc_iso(day + hours{4} + minutes{3} + seconds{5} + milliseconds{999}), "2026-09-07T04:03:05Z");
    const std::string now = utc_now_iso();
    // This must stop the test on failure, since the next lines index into the text. Twenty is 10
    // for the date, 1 for T, 8 for the time and 1 for Z.
    ASSERT_EQ(now.size(), 20u);
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now.back(), 'Z');
    EXPECT_EQ(local_compact_stamp_now().size(), 14u);
}

TEST(ConsentRegistryValues, SortedOneLineRecordAndTexts) {
    const auto values = consent_registry_values(record_b());
    // Keys are sorted at both levels, so aup comes before eula although kDocs starts with eula,
    // but the statements array keeps its own order. The pairs are compared as a list, so the order
    // of the values counts as well.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Record",
         R"({"accepted_at": "2026-10-02T08:00:00Z", "app_version": "8.2.1", "documents": {"aup": "AUP-1", "eula": )"
         R"("EULA-3", "privacy": "PRIVACY-1"}, "kind": "terms", "language": "Kürtçe", "source": "installer-quiet", )"
         R"("statements": ["terms_aup", "outreach_responsibility"]})"},
        {"EulaVersion", "EULA-3"},
        {"PrivacyVersion", "PRIVACY-1"},
        {"AupVersion", "AUP-1"},
        {"AcceptedAt", "2026-10-02T08:00:00Z"},
        {"Language", "Kürtçe"},
        {"AppVersion", "8.2.1"},
        {"Source", "installer-quiet"},
        {"Statements", "terms_aup,outreach_responsibility"},
    };
    EXPECT_EQ(values, expected);

    // Missing members give empty texts.
    const auto sparse = consent_registry_values(ordered_json{{"documents", {{"eula", "E"}}}});
    // Index 0 is the Record text and index 1 the EULA version, the only member given here, so the
    // loop for empty texts starts at 2.
    EXPECT_EQ(sparse[1].second, "E");
    for (std::size_t i = 2; i < sparse.size(); ++i) EXPECT_EQ(sparse[i].second, "") << sparse[i].first;

    // The whole map-services record is one value, and enabled stays a JSON boolean instead of
    // becoming text.
    EXPECT_EQ(map_services_registry_value(record_m()),
              R"({"app_version": "8.2.1", "at": "2026-10-02T08:00:01Z", "enabled": true, "kind": "map_services", )"
              R"("language": "Kürtçe", "source": "installer-quiet", "version": "MAPS-1"})");
}

TEST(JsonText, EscapesOnlyWhatJsonNeeds) {
    // Holds one character of each kind: newline, carriage return, quote, backslash, slash, a
    // control character, 0x7F and a two-byte UTF-8 letter. The keys are out of alphabetical order
    // so that the two writers give different results.
    const ordered_json v = {{"z", "a\nb\r\"\\/\x01\x7f\xC3\xA7"}, {"a", ordered_json::array()}, {"m", ordered_json::object()}};
    EXPECT_EQ(json_one_line_sorted(v), "{\"a\": [], \"m\": {}, \"z\": \"a\\nb\\r\\\"\\\\/\\u0001\x7f\xC3\xA7\"}");
    // The file form keeps the order z, a, m, indents by two spaces and ends lines with CRLF, with
    // none after the last brace. Empty containers stay on one line.
    EXPECT_EQ(json_file_text(v), "{\r\n  \"z\": \"a\\nb\\r\\\"\\\\/\\u0001\x7f\xC3\xA7\",\r\n  \"a\": [],\r\n  \"m\": {}\r\n}");
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the text is
    // refused although its JSON structure is complete.
    EXPECT_FALSE(parse_json_text("{\"a\": \"\xC3\x28\"}"));
    // The limit is inclusive: JSON_MAX_DEPTH nested arrays still parse, one more does not.
    EXPECT_FALSE(parse_json_text(std::string(JSON_MAX_DEPTH + 1, '[') + std::string(JSON_MAX_DEPTH + 1, ']')));
    EXPECT_TRUE(parse_json_text(std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']')));
    // Brackets inside strings do not count as nesting.
    EXPECT_TRUE(parse_json_text("[\"" + std::string(2000, '[') + "\\\"\"]"));
}

TEST(ConsentFile, FirstWriteCreatesTheFolderAndFile) {
    FileFixture f;
    ASSERT_TRUE(write_consent_file(f.env(), record_a()));
    EXPECT_EQ(f.content(), testing::golden("consent_first.json"));
    EXPECT_EQ(f.dir.list("Kestrune\\config"), std::vector<std::string>{"consent.json"});  // no temporary file left
    // A successful write logs nothing; lines appear only for refusals and failures.
    EXPECT_TRUE(f.log.lines.empty());
}

TEST(ConsentFile, LaterWritesAppendToHistory) {
    FileFixture f;
    ASSERT_TRUE(write_consent_file(f.env(), record_a()));
    ASSERT_TRUE(write_consent_file(f.env(), record_b()));
    // The map-services record goes into the same file as the two consent records, so this write
    // has to keep what they left.
    ASSERT_TRUE(write_map_services_file(f.env(), record_m()));
    EXPECT_EQ(f.content(), testing::golden("consent_second.json"));
}

TEST(ConsentFile, ApplicationMembersKeptInPlace) {
    FileFixture f;
    f.dir.write("Kestrune\\config\\consent.json", testing::golden("consent_app.in.json"));
    ASSERT_TRUE(write_consent_file(f.env(), record_a()));
    // History: non-object entries dropped, one entry added; everything else as it was, where it was.
    EXPECT_EQ(f.content(), testing::golden("consent_app.out.json"));
}

TEST(ConsentFile, DamagedFileIsSetAsideAndReplaced) {
    // In order: cut-off JSON, a top level that is no object, a history that is an object, a
    // history that is null, a byte that cannot occur in UTF-8, and an empty file. A history that
    // is present must therefore be an array.
    const std::string damaged[] = {"{\"schema\": 1,", "[1, 2]", "{\"history\": {}}", "{\"history\": null}",
                                   "{\"a\": \"\xFF\"}", ""};
    for (const auto& bytes : damaged) {
        FileFixture f;
        f.dir.write("Kestrune\\config\\consent.json", bytes);
        // The fixed stamp makes the set-aside name known beforehand, so this file occupies it.
        // Setting the damaged file aside has to overwrite it and not fail on the clash.
        f.dir.write("Kestrune\\config\\consent.json.bozuk-20260927143005", "older damaged file");
        ASSERT_TRUE(write_consent_file(f.env(), record_a())) << bytes;
        EXPECT_EQ(system_files().read(f.path + ".bozuk-20260927143005"), bytes);  // replaced, never deleted
        EXPECT_EQ(f.content(), testing::golden("consent_first.json")) << bytes;
    }
}

TEST(ConsentFile, LegacyGateWritesNothing) {
    FileFixture f;
    // A gate that returns a folder holds the write back, and that folder is quoted in the log
    // line.
    LegacyGate gate = [] { return std::optional<std::string>("C:\\Users\\u\\AppData\\Local\\Brenvoll"); };
    EXPECT_FALSE(write_consent_file(f.env(system_files(), gate), record_a()));
    EXPECT_FALSE(write_map_services_file(f.env(system_files(), gate), record_m()));
    // Not even the parent folder may appear, so the gate has to be asked before any folder is
    // created.
    EXPECT_FALSE(f.dir.exists("Kestrune"));
    EXPECT_EQ(f.log.lines,
              (std::vector<std::string>{
                  "onay dosyası yazılmadı: eski kullanıcı klasörü taşınmayı bekliyor (C:\\Users\\u\\AppData\\Local\\Brenvoll)",
                  "harita servisleri seçimi dosyaya yazılmadı: eski kullanıcı klasörü taşınmayı bekliyor "
                  "(C:\\Users\\u\\AppData\\Local\\Brenvoll)"}));
}

// The real file system, except that the atomic replace fails after the
// temporary file was written.
class FailingReplace final : public FileAccess {
public:
    bool is_file(const std::string& p) const override { return system_files().is_file(p); }
    std::optional<std::string> read(const std::string& p) const override { return system_files().read(p); }
    void create_dirs(const std::string& d) const override { system_files().create_dirs(d); }
    void write(const std::string& p, std::string_view b) const override { system_files().write(p, b); }
    // Leaves the temporary file behind and then throws, so the test can tell whether the caller
    // cleans up. The name is kept because the caller chooses it.
    void write_atomic(const std::string&, std::string_view b, const std::string& tmp) const override {
        system_files().write(tmp, b);
        written_tmp = tmp;
        throw std::runtime_error("Access is denied.");
    }
    void rename_replace(const std::string& a, const std::string& b) const override {
        system_files().rename_replace(a, b);
    }
    // Forwarded to the real file system, since the clean-up after the failed replace is what the
    // test looks for.
    void remove(const std::string& p) const noexcept override { system_files().remove(p); }
    mutable std::string written_tmp;
};

TEST(ConsentFile, FailedWriteKeepsTheOldFileAndRemovesTheTemporaryFile) {
    FileFixture f;
    // Written with the real file system first, so that there is an old file for the failing write
    // to leave intact.
    ASSERT_TRUE(write_consent_file(f.env(), record_a()));
    FailingReplace failing;
    EXPECT_FALSE(write_map_services_file(f.env(failing), record_m()));
    // The temporary name is the target path plus the process id, which places it in the same
    // folder as the file it is to replace.
    EXPECT_EQ(failing.written_tmp, f.dir / "Kestrune\\config\\consent.json.812");
    EXPECT_EQ(f.content(), testing::golden("consent_first.json"));
    EXPECT_EQ(f.dir.list("Kestrune\\config"), std::vector<std::string>{"consent.json"});
    EXPECT_EQ(f.log.lines, std::vector<std::string>{"harita servisleri seçimi dosyaya yazılamadı: Access is denied."});
}

// Registry double: values by key, optionally failing at the n-th value.
class FakeRegistry final : public ConsentRegistry {
public:
    // fail_at counts down once per stored value and throws on reaching 0. Starting at 3, three
    // values are stored and the fourth throws; starting at -1 it moves away from 0, so nothing
    // fails. It stays at 0 after a failure, so later calls throw at their first value.
    void set_strings(const std::string& key,
                     const std::vector<std::pair<std::string, std::string>>& values) const override {
        for (const auto& [name, value] : values) {
            if (fail_at == 0) throw std::runtime_error("Access is denied.");
            --fail_at;
            keys[key][name] = value;
        }
    }
    // A missing key and a missing name give the same empty answer, as in the Windows
    // implementation.
    std::optional<std::string> get_string(const std::string& key, const std::string& name) const override {
        auto k = keys.find(key);
        if (k == keys.end() || !k->second.count(name)) return std::nullopt;
        return k->second.at(name);
    }
    // False when the key did not exist, so a second removal can be told from the first.
    bool delete_key(const std::string& key) const override { return keys.erase(key) > 0; }

    // Mutable because the interface's methods are const while the double has to record what they
    // store.
    mutable std::map<std::string, std::map<std::string, std::string>> keys;
    mutable int fail_at = -1;
};

TEST(ConsentRegistryWrites, ValuesRoundTripAndFailuresAreLogged) {
    FakeRegistry reg;
    testing::LogLines log;
    ASSERT_TRUE(write_consent_registry(reg, log.logger(), record_b(), "K"));
    // Nine is the Record text plus the eight single texts taken from it.
    EXPECT_EQ(reg.keys["K"].size(), 9u);
    EXPECT_EQ(unordered(read_consent_registry(reg, "K")), unordered(record_b()));

    // Written under the same key as the consent values, next to them.
    ASSERT_TRUE(write_map_services_registry(reg, log.logger(), record_m(), "K"));
    EXPECT_EQ(unordered(read_map_services_registry(reg, "K")), unordered(record_m()));

    FakeRegistry failing;
    failing.fail_at = 3;
    EXPECT_FALSE(write_consent_registry(failing, log.logger(), record_a(), "K"));
    EXPECT_EQ(failing.keys["K"].size(), 3u);  // values set before the failure stay
    // The counter still stands at 0 from the write before, so this one fails at its only value.
    EXPECT_FALSE(write_map_services_registry(failing, log.logger(), record_m(), "K"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"onay kaydı kayıt defterine yazılamadı: Access is denied.",
                                                   "harita servisleri seçimi kayıt defterine yazılamadı: Access is denied."}));

    // Valid JSON that is not an object is no record, so the read gives nothing.
    reg.keys["K"]["Record"] = "[1]";
    EXPECT_FALSE(read_consent_registry(reg, "K"));
}

TEST(MapServicesChoice, Table) {
    const std::string file_on = R"({"map_services": {"enabled": true, "at": "2026-05-01T10:00:00Z"}})";
    const std::string file_off_no_stamp = R"({"map_services": {"enabled": false}})";
    // Carries the same stamp as file_on with the opposite choice, so that only the tie rule can
    // decide between them.
    const std::string reg_off = R"({"enabled": false, "at": "2026-05-01T10:00:00Z"})";
    const std::string reg_on_later = R"({"enabled": true, "at": "2026-06-01T00:00:00Z"})";
    const std::string settings_off_latest = R"({"map_services": false, "map_services_at": "2026-07-01T00:00:00Z"})";
    const std::string settings_on_no_stamp = R"({"map_services": true})";
    const std::optional<std::string> none;

    // An empty optional stands for a source that does not exist, and the name is printed when a
    // row fails.
    struct Case {
        const char* name;
        std::optional<std::string> file, reg, settings;
        bool expected;
    };
    // Each row turns on one rule. A later stamp wins, so June in the registry beats an unstamped
    // file; on a tie the file comes first. A stamp that is not text counts as none: with "at": 7
    // the file loses to settings from 2020. A choice that is not a boolean drops its source, and
    // with no source left the answer is false.
    const Case cases[] = {
        {"nothing anywhere", none, none, none, false},
        {"settings newer than file and registry", file_on, reg_on_later, settings_off_latest, false},
        {"equal stamps: the file wins", file_on, reg_off, none, true},
        {"later registry wins", file_off_no_stamp, reg_on_later, none, true},
        {"no stamps: file before settings", file_off_no_stamp, none, settings_on_no_stamp, false},
        {"a stamp beats no stamp", std::string(R"({"map_services": {"enabled": false, "at": 7}})"), none,
         std::string(R"({"map_services": true, "map_services_at": "2020-01-01T00:00:00Z"})"), true},
        {"enabled as number or text is ignored", none, std::string(R"({"enabled": 1, "at": "9"})"),
         settings_on_no_stamp, true},
        {"enabled as text is ignored", none, std::string(R"({"enabled": "true"})"), none, false},
        {"damaged sources are skipped", std::string("{oops"), std::string("[]"),
         std::string(R"({"map_services": "yes"})"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_map_services(c.file, c.reg, c.settings), c.expected) << c.name;
}

}  // namespace
}  // namespace kes
