#include "installer/procedures/uninstall.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/core/marker.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/setup_error.h"
#include "installer/windows/registry.h"
#include "tests/support/files_win.h"
#include "tests/support/hkcu_override_win.h"
#include "tests/support/log_capture.h"
#include "tests/support/pause_recorder.h"
#include "tests/support/sandbox_win.h"
#include "tests/support/scoped_env.h"

namespace kes {
namespace {

// Tests presence by opening the key for reading. Any failure to open, not just a missing key,
// answers false.
bool key_exists(const std::string& key) {
    win::unique_hkey k;
    return RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
}

// Returns void because ASSERT_EQ needs that; a failure leaves this helper but not the test that
// called it. A key that exists already is opened instead, so calling it again for the same key
// succeeds.
void create_key(const std::string& key) {
    win::unique_hkey k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, k.put(),
                              nullptr),
              ERROR_SUCCESS);
}

// Shortcuts and tasks reach the shell folders and the Task Scheduler of the
// whole Wine prefix, so they are stood in for; the registry, the file system
// and the running-application test are the real ones.
struct FakeSystem : UninstallSystem {
    // The system steps in the order they were reached. Comparing the whole list shows both the
    // order and that a step switched off in the request was not called.
    std::vector<std::string> calls;
    // True forces the refusal; false leaves the answer to the real test.
    bool running = false;
    // Makes the shortcut step fail with a std::exception, whose text is expected in the log.
    bool shortcuts_throw = false;
    bool shortcuts_throw_other = false;  // something that is no std::exception (a COM wrapper's, say)

    bool app_running(const std::string& dir) override {
        calls.push_back("app_running");
        return running || UninstallSystem::app_running(dir);
    }
    std::vector<std::string> remove_shortcuts(const std::string& dir) override {
        // Recorded before the throws below, so a failing call is still listed.
        calls.push_back("shortcuts " + dir);
        if (shortcuts_throw) throw std::runtime_error("no shell");
        if (shortcuts_throw_other) throw 42;
        // The uninstall just stores and counts these paths, so no such files need to exist. Two
        // entries give "kısayol=2" in the closing log line.
        return {"C:\\Start\\Kestrune.lnk", "C:\\Desktop\\Kestrune.lnk"};
    }
    std::vector<std::string> remove_scheduled_tasks(const std::string& dir) override {
        calls.push_back("tasks " + dir);
        return {"Scan daily"};
    }
};

// One call of the progress callback: the bar's position and the translated text shown with it.
struct ProgressReport {
    double fraction;
    std::string text;
    bool operator==(const ProgressReport&) const = default;
};

// Gives each test its own folder tree, registry override and recorded state. A test changes
// `request`, `sys` or `install_dir` first and then calls `run`.
class UninstallTest : public testing::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // The tests compare Turkish messages. Setting the language here also undoes the switch to
        // English that one test makes.
        set_language("tr");
        // In place before a test body starts, since `make_installation` writes the registration
        // and the consent key under HKEY_CURRENT_USER.
        hkcu.emplace();
        // Neither this folder nor the data folder below lies inside the other. The uninstall
        // refuses a target that holds the user data, and it keeps user data that holds the
        // installation, so nesting them would change the outcome of most tests.
        install_dir = path("profile\\AppData\\Local\\Programs\\Kestrune");
        // Must be the folder that `user_data_dir()` answers inside the sandbox, because the
        // uninstall asks that function and is not given this path.
        data_dir = path("profile\\AppData\\Local\\Kestrune");
    }
    void TearDown() override {
        // The override ends before the sandbox is taken down, the reverse of the order in SetUp.
        hkcu.reset();
        SandboxTest::TearDown();
    }

    // A complete installation: the program, uninstall.exe, the marker and the
    // registration; the user data folder with a settings file; the consent key.
    void make_installation(const std::string& dir) {
        testing::write_text(dir + "\\Kestrune.exe", "MZ app");
        testing::write_text(dir + "\\_internal\\python3.dll", "MZ lib");
        testing::write_text(dir + "\\_internal\\data\\base.json", "{}");
        testing::write_text(dir + "\\uninstall.exe", "MZ uninstaller");
        write_marker(dir, "8.2.0");
        write_registry(registry_values(dir, "8.2.0", 4096));
        // Goes to the fixture's data folder whatever `dir` is, so a test that moves the
        // installation still has settings to check.
        testing::write_text(data_dir + "\\config\\user_settings.json", "{}");
        create_key(CONSENT_KEY);
    }

    // Calls the overload that takes the system object, so `sys` is used in place of the real one.
    // The folder is passed as it is, without `resolve_uninstall_dir`. Reports are appended to
    // `steps`, which a second run does not clear.
    UninstallResult run(bool delete_user_data = false, const BeforeFinal& before_final = {}) {
        return uninstall(request, install_dir, delete_user_data,
                         [this](double f, const std::string& t) { steps.push_back({f, t}); }, before_final, sys);
    }

    // The positions alone, to show which steps reported. Comparing doubles exactly works here
    // because the expected values are the same literals that the steps pass on.
    std::vector<double> fractions() const {
        std::vector<double> out;
        for (const auto& s : steps) out.push_back(s.fraction);
        return out;
    }

    // Optional so that its lifetime can follow SetUp and TearDown rather than the construction of
    // the fixture.
    std::optional<testing::HkcuOverride> hkcu;
    std::string install_dir;
    std::string data_dir;
    UninstallRequest request;
    FakeSystem sys;
    std::vector<ProgressReport> steps;
    testing::PauseRecorder pauses;  // no real sleeps between tries
};

// The straight path: the callback looks at the state between the stages, and the rest checks the
// end state, the order of the system steps, the progress and the log.
TEST_F(UninstallTest, CompleteUninstallInTwoStages) {
    make_installation(install_dir);
    request.quiet = true;
    int calls = 0;
    const UninstallResult r = run(false, [&](const UninstallResult& first) {
        ++calls;
        // Between the stages: the program is gone; the uninstaller, the marker
        // and the registration are still there.
        EXPECT_TRUE(first.program_removed);
        // The exit code follows `program_removed`, which is set before the callback runs. A
        // hand-off can therefore pass on a success while uninstall.exe is still in place.
        EXPECT_EQ(first.exit_code(), EXIT_OK);
        EXPECT_FALSE(first.registry);
        EXPECT_FALSE(win::exists(install_dir + "\\Kestrune.exe"));
        EXPECT_FALSE(win::exists(install_dir + "\\_internal"));
        EXPECT_TRUE(win::exists(install_dir + "\\uninstall.exe"));
        EXPECT_TRUE(win::exists(install_dir + "\\" + MARKER_NAME));
        EXPECT_TRUE(key_exists(UNINSTALL_KEY));
        // True lets the final stage run; with false the folder would stay registered.
        return true;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.install_dir, install_dir);
    EXPECT_TRUE(r.program_removed);
    EXPECT_TRUE(r.removed_dir);
    EXPECT_FALSE(r.kept_user_files);
    EXPECT_TRUE(r.registry);
    EXPECT_EQ(r.shortcuts.size(), 2u);
    EXPECT_EQ(r.tasks, std::vector<std::string>{"Scan daily"});
    EXPECT_TRUE(r.leftovers.empty());
    EXPECT_FALSE(r.user_data_deleted);
    EXPECT_FALSE(r.consent_removed);
    EXPECT_EQ(r.exit_code(), EXIT_OK);
    EXPECT_FALSE(win::exists(install_dir));
    EXPECT_TRUE(win::exists(data_dir + "\\config\\user_settings.json")) << "user data stays unless asked";
    EXPECT_TRUE(key_exists(CONSENT_KEY));
    // The running test comes first because it is the last point where the uninstall can still
    // refuse without having removed anything.
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"app_running", "shortcuts " + install_dir,
                                                   "tasks " + install_dir}));
    // What a progress bar relies on: every report has a text, the bar never
    // goes back, and it ends full.
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_FALSE(steps[i].text.empty()) << i;
        if (i > 0) {
            // Equal neighbours are allowed; only a step backwards fails.
            EXPECT_GE(steps[i].fraction, steps[i - 1].fraction) << steps[i].text;
        }
    }
    EXPECT_EQ(steps.back().fraction, 1.0);
    // The opening line names the folder; the closing line the folder's fate
    // and what was removed, as the log format writes them (e2e tests and
    // support read them).
    const std::vector<std::string> lines = testing::log_messages(log_text());
    // `rfind` with position 0 matches the start of the line only. The space after the folder keeps
    // a longer folder name from matching.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind("kaldırma başlıyor → " + install_dir + " ", 0) == 0; }),
              lines.end())
        << log_text();
    const auto closing = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.rfind("kaldırma tamam: ", 0) == 0; });
    // An assertion that ends the test, because the loop below dereferences the iterator.
    ASSERT_NE(closing, lines.end()) << log_text();
    for (const char* fact : {"program silindi=True", "klasör silindi=True", "kullanıcı dosyaları bırakıldı=False",
                             "kısayol=2", "görev=1", "kayıt=True", "veri silindi=False"})
        EXPECT_NE(closing->find(fact), std::string::npos) << fact << " in " << *closing;
}

TEST_F(UninstallTest, DeleteUserDataTakesTheConsentKeyToo) {
    make_installation(install_dir);
    // English, so that the check of `steps[4]` shows that the progress texts go through the
    // translation.
    set_language("en");
    const UninstallResult r = run(true);
    EXPECT_EQ(r.exit_code(), EXIT_OK);
    EXPECT_TRUE(r.user_data_deleted);
    EXPECT_TRUE(r.consent_removed);
    EXPECT_FALSE(win::exists(data_dir));
    EXPECT_FALSE(key_exists(CONSENT_KEY));
    // Shortcuts 0.1, tasks 0.2, program files 0.35, final stage 0.7, user data 0.8, end 1.0. The
    // registration and folder steps report nothing, so they leave no entry.
    EXPECT_EQ(fractions(), (std::vector<double>{0.1, 0.2, 0.35, 0.7, 0.8, 1.0}));
    EXPECT_EQ(steps[4].text, "Deleting user data…");
}

TEST_F(UninstallTest, ConsentKeyGoesEvenWithoutAUserDataFolder) {
    make_installation(install_dir);
    // Without the folder the deletion is skipped and `user_data_deleted` stays false. The consent
    // key is removed outside that condition and goes all the same.
    remove_tree(data_dir, 1, 0);
    const UninstallResult r = run(true);
    EXPECT_FALSE(r.user_data_deleted);
    EXPECT_TRUE(r.consent_removed);
}

TEST_F(UninstallTest, LeftOutSteps) {
    make_installation(install_dir);
    request.no_shortcuts = request.no_tasks = request.no_registry = true;
    const UninstallResult r = run(true);
    EXPECT_EQ(r.exit_code(), EXIT_OK);
    // The running test depends on no switch of the request, so it remains when the other system
    // steps are left out.
    EXPECT_EQ(sys.calls, std::vector<std::string>{"app_running"});
    // The positions 0.1 and 0.2 belong to the two steps left out. The other steps keep their own
    // values; the bar is not rescaled.
    EXPECT_EQ(fractions(), (std::vector<double>{0.35, 0.7, 0.8, 1.0}));
    EXPECT_TRUE(r.shortcuts.empty());
    EXPECT_TRUE(r.tasks.empty());
    // Without the registry: neither the registration nor the consent key, even with the user data.
    EXPECT_FALSE(r.registry);
    EXPECT_FALSE(r.consent_removed);
    EXPECT_TRUE(key_exists(UNINSTALL_KEY));
    EXPECT_TRUE(key_exists(CONSENT_KEY));
    EXPECT_TRUE(r.user_data_deleted);
}

// A file that is not an owned entry does not count as a failure: the program is reported as
// removed, and the folder stays because it is not empty.
TEST_F(UninstallTest, UsersFileKeepsTheFolder) {
    make_installation(install_dir);
    testing::write_text(install_dir + "\\notes.txt", "mine");
    const UninstallResult r = run();
    EXPECT_EQ(r.exit_code(), EXIT_OK);
    EXPECT_TRUE(r.program_removed);
    EXPECT_FALSE(r.removed_dir);
    EXPECT_TRUE(r.kept_user_files);
    EXPECT_TRUE(r.leftovers.empty());
    EXPECT_EQ(testing::names_in(install_dir), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(testing::read_text(install_dir + "\\notes.txt"), "mine");
}

TEST_F(UninstallTest, LockedFileStopsBeforeTheRegistrationAndCanBeResumed) {
    make_installation(install_dir);
    std::optional<UninstallResult> seen;
    {
        // The handle lives until the end of this block, which frees the file for the second run
        // below.
        auto held = testing::hold_file(install_dir + "\\_internal\\python3.dll");
        const UninstallResult r = run(true, [&](const UninstallResult& first) {
            seen = first;
            // Agreeing to the final stage changes nothing here: with entries left from the first
            // stage, the uninstall skips it whatever the callback answers.
            return true;
        });
        EXPECT_EQ(r.exit_code(), EXIT_ERROR);
        EXPECT_FALSE(r.program_removed);
        EXPECT_EQ(r.leftovers, install_dir);
        EXPECT_FALSE(r.removed_dir);
        EXPECT_FALSE(r.kept_user_files);
        EXPECT_FALSE(r.registry);
        EXPECT_FALSE(r.user_data_deleted);
        EXPECT_FALSE(r.consent_removed);
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->exit_code(), EXIT_ERROR) << "the waiting uninstaller hears of the failure";
    EXPECT_EQ(fractions(), (std::vector<double>{0.1, 0.2, 0.35, 1.0})) << "no final stage";
    // Kestrune.exe went although `_internal` was held: one entry that stays does not stop the
    // removal of the others. The marker and uninstall.exe are left because the final stage did not
    // run.
    EXPECT_EQ(testing::names_in(install_dir),
              (std::vector<std::string>{MARKER_NAME, "_internal", "uninstall.exe"}));
    EXPECT_TRUE(key_exists(UNINSTALL_KEY));
    EXPECT_TRUE(key_exists(CONSENT_KEY));
    EXPECT_TRUE(win::exists(data_dir + "\\config\\user_settings.json"));
    // The line names the step, the call that failed, the held file and the code (a sharing violation).
    EXPECT_NE(log_text().find("silinemeyen program öğeleri: ['_internal'] — kaldırma kaydı KORUNUYOR [adım: program "
                              "files; çağrı: NtCreateFile; yol: " +
                              install_dir + "\\_internal\\python3.dll; kod: 32]"),
              std::string::npos)
        << log_text();

    // The folder is still an installation; once the file is free, the job completes.
    check_uninstall_target(install_dir);
    steps.clear();
    const UninstallResult again = run(true);
    EXPECT_EQ(again.exit_code(), EXIT_OK);
    EXPECT_TRUE(again.removed_dir);
    EXPECT_TRUE(again.registry);
    EXPECT_TRUE(again.user_data_deleted);
    EXPECT_FALSE(key_exists(UNINSTALL_KEY));
}

TEST_F(UninstallTest, UninstallerHeldInTheFinalStageKeepsTheRegistration) {
    make_installation(install_dir);
    std::optional<UninstallResult> seen;
    // Declared outside the callback so that the handle outlives it and still blocks the final
    // stage.
    std::optional<win::unique_file> held;
    const UninstallResult r = run(true, [&](const UninstallResult& first) {
        seen = first;
        held.emplace(testing::hold_file(install_dir + "\\uninstall.exe"));  // as the uninstaller that runs it would
        return true;
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->exit_code(), EXIT_OK) << "the first stage's outcome is what gets reported";
    // The first stage had set `program_removed`; the final stage takes it back when uninstall.exe
    // stays, so the two results differ.
    EXPECT_EQ(r.exit_code(), EXIT_ERROR);
    EXPECT_EQ(r.leftovers, install_dir);
    EXPECT_FALSE(r.removed_dir);
    EXPECT_FALSE(r.kept_user_files);
    // A file is left: the installation stays listed, with its data, so that a
    // later run can finish the job.
    EXPECT_FALSE(r.registry);
    EXPECT_TRUE(key_exists(UNINSTALL_KEY));
    EXPECT_FALSE(r.user_data_deleted);
    EXPECT_TRUE(win::exists(data_dir + "\\config\\user_settings.json"));
    // The marker was not held itself. It stays because it is removed only after uninstall.exe has
    // gone, which keeps the folder recognisable for the next run.
    EXPECT_EQ(testing::names_in(install_dir), (std::vector<std::string>{MARKER_NAME, "uninstall.exe"}));
    EXPECT_EQ(pauses.pauses, std::vector<double>(290, 0.05)) << "14.5 s of short pauses for uninstall.exe";
    EXPECT_NE(log_text().find("silinemedi (kullanımda): ['uninstall.exe'] — kaldırma kaydı KORUNUYOR [adım: final "
                              "stage; çağrı: CreateFileW; yol: " +
                              install_dir + "\\uninstall.exe; kod: 32]"),
              std::string::npos)
        << log_text();

    // Frees uninstall.exe, so the second run can complete the final stage.
    held.reset();
    check_uninstall_target(install_dir);
    const UninstallResult again = run(true);
    EXPECT_EQ(again.exit_code(), EXIT_OK);
    EXPECT_TRUE(again.removed_dir);
    EXPECT_TRUE(again.registry);
    EXPECT_TRUE(again.user_data_deleted);
}

TEST_F(UninstallTest, FinalStageLeftForALaterRunWhenTheUninstallerCannotLeave) {
    make_installation(install_dir);
    // Answers as a hand-off that could not move uninstall.exe out of the folder.
    const UninstallResult r = run(true, [](const UninstallResult&) { return false; });
    EXPECT_EQ(r.exit_code(), EXIT_ERROR);
    EXPECT_EQ(r.leftovers, install_dir);
    EXPECT_FALSE(r.registry);
    EXPECT_TRUE(key_exists(UNINSTALL_KEY));
    EXPECT_TRUE(win::exists(data_dir + "\\config\\user_settings.json"));
    EXPECT_EQ(testing::names_in(install_dir), (std::vector<std::string>{MARKER_NAME, "uninstall.exe"}));
    EXPECT_TRUE(pauses.pauses.empty()) << "no wait for a file that cannot be released";
    EXPECT_NE(log_text().find("son aşama yapılmadı: uninstall.exe klasörden çıkarılamadı — kaldırma kaydı KORUNUYOR"),
              std::string::npos)
        << log_text();
}

// The registration is removed when it names this folder, a folder inside it or no folder at all.
// The comparison goes by path parts and ignores letter case, so "Kestrune2" is not inside
// "Kestrune".
TEST_F(UninstallTest, RegistrationOfAnotherFolderStays) {
    struct Case {
        std::string what;
        std::optional<std::string> registered;  // nothing: no InstallLocation
        bool removed;
    };
    const std::string dir = path("profile\\AppData\\Local\\Programs\\Kestrune");
    const Case cases[] = {
        {"this folder, other letter case", fold_case(dir), true},
        {"a folder inside it", dir + "\\sub", true},
        {"no folder recorded", std::nullopt, true},
        {"another installation", path("Other\\Kestrune"), false},
        {"a sibling with a longer name", dir + "2", false},
    };
    for (const auto& c : cases) {
        // Each pass uninstalls the folder, so it is built anew for every case.
        make_installation(install_dir);
        // Clears the complete registration just written, as well as one that an earlier case left
        // in place. The recreated key then holds no InstallLocation unless the case supplies one.
        RegDeleteTreeW(HKEY_CURRENT_USER, widen(UNINSTALL_KEY).c_str());
        create_key(UNINSTALL_KEY);
        if (c.registered) write_registry({{"InstallLocation", *c.registered}});
        const UninstallResult r = run();
        EXPECT_EQ(r.exit_code(), EXIT_OK) << c.what;
        EXPECT_EQ(r.registry, c.removed) << c.what;
        EXPECT_EQ(key_exists(UNINSTALL_KEY), !c.removed) << c.what;
    }
}

TEST_F(UninstallTest, InstallationInsideTheUserDataFolderKeepsTheData) {
    // Set before `make_installation`, which builds in this folder. The target check refuses a
    // folder that holds the user data, but not one that lies inside it, so the uninstall goes
    // ahead.
    install_dir = data_dir + "\\app";
    make_installation(install_dir);
    const UninstallResult r = run(true);
    EXPECT_EQ(r.exit_code(), EXIT_OK);
    EXPECT_FALSE(win::exists(install_dir));
    // The data folder is spared when the installation lies in it, even though deletion was
    // requested and the program has already gone.
    EXPECT_FALSE(r.user_data_deleted);
    EXPECT_TRUE(win::exists(data_dir + "\\config\\user_settings.json"));
    EXPECT_TRUE(r.consent_removed);
}

// Whatever the shortcuts' removal throws, it is logged and the uninstall goes on.
TEST_F(UninstallTest, ShortcutFailureIsLoggedAndTheUninstallGoesOn) {
    struct Case {
        bool std_error;
        const char* logged;
    };
    for (const Case& c : {Case{true, "kısayollar kaldırılamadı: no shell"},
                          Case{false, "kısayollar kaldırılamadı: bilinmeyen istisna"}}) {
        SCOPED_TRACE(c.logged);
        make_installation(install_dir);
        sys.shortcuts_throw = c.std_error;
        // Exactly one of the two flags is set in each pass, so both kinds of exception are
        // covered.
        sys.shortcuts_throw_other = !c.std_error;
        const UninstallResult r = run();
        EXPECT_EQ(r.exit_code(), EXIT_OK);
        EXPECT_TRUE(r.removed_dir);
        // The throw comes before the result is assigned, so the list stays empty.
        EXPECT_TRUE(r.shortcuts.empty());
        EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
    }
}

TEST_F(UninstallTest, SiblingFoldersOfTheSetupGoForeignOnesStay) {
    make_installation(install_dir);
    const std::string staging = install_dir + STAGING_SUFFIX;
    const std::string backup = install_dir + BACKUP_SUFFIX;
    // This tag file with the application's id marks the staging folder as the setup's own. The
    // backup folder below has none and must survive.
    testing::write_text(staging + "\\" + STAGING_TAG, APP_ID);
    testing::write_text(staging + "\\Kestrune.exe", "MZ");
    testing::write_text(backup + "\\holiday.jpg", "photo");  // not the setup's own
    EXPECT_EQ(run().exit_code(), EXIT_OK);
    EXPECT_FALSE(win::exists(staging));
    EXPECT_TRUE(win::exists(backup + "\\holiday.jpg"));
}

TEST_F(UninstallTest, RunningApplicationStopsBeforeAnythingIsRemoved) {
    make_installation(install_dir);
    sys.running = true;
    try {
        run();
        FAIL() << "no error";
    } catch (const SetupError& e) {
        EXPECT_EQ(e.code, EXIT_RUNNING);
        EXPECT_STREQ(e.what(), "Kestrune çalışıyor; kaldırılamadı. Programı kapatıp yeniden deneyin.");
    }
    // No progress was reported, so the refusal came before the first step of the first stage.
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(win::exists(install_dir + "\\Kestrune.exe"));
    EXPECT_TRUE(key_exists(UNINSTALL_KEY));
}

TEST_F(UninstallTest, CheckUninstallTarget) {
    const std::string local = path("profile\\AppData\\Local");
    make_installation(install_dir);
    // Installation-looking content where it must not count.
    for (const std::string& d : {local, path("profile\\AppData"), data_dir}) {
        testing::write_text(d + "\\Kestrune.exe", "MZ");
        win::create_dirs(d + "\\_internal");
    }
    testing::write_text(path("OnlyUninstaller\\uninstall.exe"), "MZ");
    testing::write_text(path("afile"), "x");
    struct Case {
        std::string dir;
        // The code of the expected SetupError.
        std::optional<int> code;  // nothing: accepted
    };
    const Case cases[] = {
        {install_dir, std::nullopt},
        {local, EXIT_BAD_ARGS},                     // a forbidden folder, before anything else
        {path("profile"), EXIT_BAD_ARGS},
        {path("profile\\AppData"), EXIT_NOT_INSTALLED},  // holds the user data folder
        {data_dir, EXIT_NOT_INSTALLED},                  // is the user data folder
        {path("OnlyUninstaller"), EXIT_NOT_INSTALLED},
        {path("missing"), EXIT_NOT_INSTALLED},
        {path("afile"), EXIT_NOT_INSTALLED},
    };
    for (const auto& c : cases) {
        try {
            check_uninstall_target(c.dir);
            // Reached only when nothing was thrown, which is wrong for a case that expects a code.
            EXPECT_FALSE(c.code) << c.dir << " accepted";
        } catch (const SetupError& e) {
            // Also fails for a folder that should have been accepted, since a code never equals an
            // empty optional.
            EXPECT_EQ(std::optional<int>(e.code), c.code) << c.dir;
            if (e.code == EXIT_NOT_INSTALLED) {
                EXPECT_EQ(std::string(e.what()), "Kurulu bir Kestrune bulunamadı: " + c.dir);
            } else {
                EXPECT_STREQ(e.what(), "Bu klasör kullanılamaz: bir sürücünün kökü ya da sistem klasörü.");
            }
        }
    }
}

TEST_F(UninstallTest, NotAnInstallationIsRefusedByTheUninstallToo) {
    testing::write_text(path("OnlyUninstaller\\uninstall.exe"), "MZ");
    install_dir = path("OnlyUninstaller");
    // `uninstall` checks the target itself before its first stage, so a caller that skipped the
    // check is still refused.
    EXPECT_THROW(run(), SetupError);
    EXPECT_TRUE(win::exists(install_dir + "\\uninstall.exe"));
}

TEST_F(UninstallTest, ResolveUninstallDir) {
    make_installation(install_dir);
    testing::write_text(path("Elsewhere\\uninstall.exe"), "MZ");
    const std::string local = path("profile\\AppData\\Local");
    testing::write_text(local + "\\Kestrune.exe", "MZ");
    win::create_dirs(local + "\\_internal");
    // Replaces just the lookup of the registered folder, so the fallback can be told apart from
    // the other answers.
    struct FakeRegistered : FakeSystem {
        std::optional<std::string> registered;
        std::optional<std::string> registered_install_dir() override { return registered; }
    } reg;
    // This folder is not created: the registered path is returned without a look at the disk, and
    // checking it is left to `check_uninstall_target`.
    reg.registered = path("Registered\\Kestrune");
    testing::ScopedEnv env;
    // Gives the "%KES_TEST_APPS%" case a value, so that it expands to the Apps folder of the
    // sandbox.
    env.set("KES_TEST_APPS", path("Apps"));

    // `self` is the path of the running executable, and nothing stands for a run that is not
    // packaged. `expected` is the folder chosen.
    struct Case {
        std::string what;
        std::string dir;
        bool from_temp;
        std::optional<std::string> self;
        std::optional<std::string> expected;
    };
    const std::string own = install_dir + "\\uninstall.exe";
    const Case cases[] = {
        {"--dir wins", path("Somewhere\\K"), false, own, path("Somewhere\\K")},
        {"--dir with a variable", "%KES_TEST_APPS%\\Kestrune", false, own, path("Apps\\Kestrune")},
        {"--dir with dots", path("Apps\\x\\..\\Kestrune"), false, std::nullopt, path("Apps\\Kestrune")},
        {"own installation folder", "", false, own, install_dir},
        {"the temporary copy never takes its own folder", "", true, own, reg.registered},
        {"a folder with only uninstall.exe", "", false, path("Elsewhere\\uninstall.exe"), reg.registered},
        {"not a packaged run", "", false, std::nullopt, reg.registered},
        {"a forbidden own folder", "", false, local + "\\uninstall.exe", reg.registered},
    };
    for (const auto& c : cases) {
        UninstallRequest o;
        o.dir = c.dir;
        o.from_temp = c.from_temp;
        EXPECT_EQ(resolve_uninstall_dir(o, c.self, reg), c.expected) << c.what;
    }
    // With no folder named, none recognised beside the executable and none registered, the answer
    // is nothing rather than a guess.
    reg.registered.reset();
    EXPECT_EQ(resolve_uninstall_dir(UninstallRequest{}, path("Elsewhere\\uninstall.exe"), reg), std::nullopt);
}

}  // namespace
}  // namespace kes
