// Interrupted installs: a child process runs an install and is stopped hard
// (TerminateProcess) at a crash point; the test checks what it left and that
// the next install repairs it, keeps the user's file, and ends with the new
// version and no sibling folders.
#include <windows.h>

#include <gtest/gtest.h>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/handle_win.h"
#include "installer/engine/ops/siblings.h"
#include "installer/engine/ops/testing/mini_install_win.h"
#include "tests/support/crash_child_win.h"
#include "tests/support/files_win.h"
#include "tests/support/pause_recorder.h"
#include "tests/support/sandbox_win.h"
#include "installer/engine/archive/testing/xz_writer.h"
#include "installer/engine/archive/testing/zip_writer.h"
#include "installer/foundation/identity.h"

namespace kes {
namespace {

using testing::read_text;
using testing::write_text;
using testing::ZipWriter;

ZipWriter app(const std::string& version) {
    ZipWriter z;
    z.file("Kestrune.exe", "exe " + version).dir("_internal/");
    for (int i = 0; i < 30; ++i)
        z.file("_internal/m" + std::to_string(i) + ".dll", "module " + std::to_string(i) + " " + version);
    return z;
}

class SwapCrash : public testing::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        target = path("Apps\\Kestrune");
        staging = sibling(target, STAGING_SUFFIX);
        backup = sibling(target, BACKUP_SUFFIX);
        v1 = path("v1.zip");
        v2 = path("v2.zip");
        write_text(v1, app("1.0").bytes());
        write_text(v2, app("2.0").bytes());
    }

    // Runs the install in a child process stopped at `crash_at`; its exit code.
    DWORD run_child(const std::string& zip, const std::string& version, const std::string& crash_at) {
        std::string exe = parent_path(win::module_path()) + "\\engine_ops_crash_child.exe";
        return testing::run_crash_child("\"" + exe + "\" install \"" + zip + "\" \"" + target + "\" " + version, crash_at);
    }

    void expect_version(const std::string& version) {
        EXPECT_EQ(read_text(target + "\\Kestrune.exe"), "exe " + version);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(read_text(target + "\\_internal\\m" + std::to_string(i) + ".dll"),
                      "module " + std::to_string(i) + " " + version);
        EXPECT_EQ((*read_marker(target))["version"], version);
    }

    void expect_clean_new_install() {
        expect_version("2.0");
        EXPECT_FALSE(win::exists(target + "\\" + STAGING_TAG));
        EXPECT_FALSE(win::exists(staging));
        EXPECT_FALSE(win::exists(backup));
    }

    std::string target, staging, backup, v1, v2;
};

TEST_F(SwapCrash, ChildStopsAtTheNamedPointOnly) {
    EXPECT_EQ(run_child(v1, "1.0", "swap.moved_in:1"), 0u);  // a fresh install never moves entries in
    expect_version("1.0");
}

TEST_F(SwapCrash, DuringExtractionTheTaggedStagingFolderIsDiscardedNextTime) {
    ASSERT_EQ(run_child(v2, "2.0", "extract.member:5"), 99u);
    EXPECT_FALSE(win::exists(target));
    EXPECT_TRUE(win::is_file(staging + "\\" + STAGING_TAG));

    testing::mini_install(v2, target, "2.0");
    expect_clean_new_install();
}

// A compressed package stopped while its blocks are unpacked, or half-way
// through the update's swap: the next install mends as with a ZIP.
TEST_F(SwapCrash, CompressedPackageCutShortIsMendedByTheNextInstall) {
    const std::string x1 = path("v1.zip.xz"), x2 = path("v2.zip.xz");
    write_text(x1, testing::xz_package_of(app("1.0").bytes(), 7));
    write_text(x2, testing::xz_package_of(app("2.0").bytes(), 7));
    for (const char* at : {"extract.member:12", "swap.moved_out:1", "swap.moved_in:1"}) {
        SCOPED_TRACE(at);
        testing::mini_install(x1, target, "1.0");
        expect_version("1.0");
        ASSERT_EQ(run_child(x2, "2.0", at), 99u);
        testing::mini_install(x2, target, "2.0");
        expect_clean_new_install();
    }
}

// The staging folder has lost its tag but holds the complete new version with
// its marker. It is recognised by that marker instead of being refused as
// foreign, so the user can install again without deleting folders by hand.
TEST_F(SwapCrash, FreshSwapAfterTheTagWasDeletedIsRecognisedByItsMarker) {
    ASSERT_EQ(run_child(v2, "2.0", "swap.fresh_untagged"), 99u);
    EXPECT_FALSE(win::exists(target));
    EXPECT_FALSE(win::exists(staging + "\\" + STAGING_TAG));
    EXPECT_TRUE(win::is_file(staging + "\\Kestrune.exe"));
    EXPECT_TRUE(is_own_sibling(staging));

    testing::mini_install(v2, target, "2.0");
    expect_clean_new_install();
}

struct UpdateCrash {
    const char* point;
    bool program_in_backup;  // the installation folder lacks the program afterwards
};

class SwapCrashUpdate : public SwapCrash, public ::testing::WithParamInterface<UpdateCrash> {};

TEST_P(SwapCrashUpdate, NextInstallRepairsAndUpdates) {
    testing::mini_install(v1, target, "1.0");
    write_text(target + "\\notes.txt", "mine");

    ASSERT_EQ(run_child(v2, "2.0", GetParam().point), 99u);
    EXPECT_TRUE(win::is_file(backup + "\\" + STAGING_TAG));
    EXPECT_EQ(win::is_file(target + "\\Kestrune.exe") && win::is_dir(target + "\\_internal"),
              !GetParam().program_in_backup);

    testing::mini_install(v2, target, "2.0");
    expect_clean_new_install();
    EXPECT_EQ(read_text(target + "\\notes.txt"), "mine");
}

INSTANTIATE_TEST_SUITE_P(Points, SwapCrashUpdate,
                         ::testing::Values(UpdateCrash{"swap.backup_created", false},
                                           UpdateCrash{"swap.moved_out:1", true},
                                           UpdateCrash{"swap.moved_out:3", true},
                                           UpdateCrash{"swap.moved_in:1", true},
                                           UpdateCrash{"swap.moved_in:2", false},
                                           UpdateCrash{"swap.done", false}),
                         [](const auto& info) {
                             std::string n = info.param.point;
                             for (char& c : n)
                                 if (c == '.' || c == ':') c = '_';
                             return n;
                         });

TEST_F(SwapCrash, RecoveryCutShortIsFinishedByTheNextInstall) {
    testing::mini_install(v1, target, "1.0");
    ASSERT_EQ(run_child(v2, "2.0", "swap.moved_out:3"), 99u);   // all old entries in the backup
    ASSERT_EQ(run_child(v2, "2.0", "recover.moved:1"), 99u);    // one of them put back
    EXPECT_TRUE(win::is_file(backup + "\\" + STAGING_TAG));

    testing::mini_install(v2, target, "2.0");
    expect_clean_new_install();
}

// A swap that fails (a file of the user's holds the name of a new entry) is
// rolled back; the rollback itself is cut short. The next install puts the
// old version back together and, as the conflict remains, fails cleanly again.
TEST_F(SwapCrash, RollbackCutShortLeavesAnOldVersionTheNextInstallRestores) {
    testing::mini_install(v1, target, "1.0");
    write_text(target + "\\README.txt", "the user's own readme");
    const std::string v2r = path("v2r.zip");
    write_text(v2r, app("2.0").file("README.txt", "new readme").bytes());
    testing::PauseRecorder no_waiting;  // the in-process rerun below

    ASSERT_EQ(run_child(v2r, "2.0", "rollback.returned_out:1"), 99u);
    EXPECT_FALSE(win::exists(target + "\\Kestrune.exe"));

    int code = -1;
    try {
        testing::mini_install(v2r, target, "2.0");
    } catch (const SetupError& e) {
        code = e.code;
    }
    EXPECT_EQ(code, EXIT_RUNNING);
    expect_version("1.0");
    EXPECT_EQ(read_text(target + "\\README.txt"), "the user's own readme");
    EXPECT_FALSE(win::exists(staging));
    EXPECT_FALSE(win::exists(backup));
}

}  // namespace
}  // namespace kes
