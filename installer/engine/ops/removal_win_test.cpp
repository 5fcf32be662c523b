// Removal of an installation's own entries (Windows build, run under Wine).
#include "installer/engine/ops/removal.h"

#include <gtest/gtest.h>

#include "installer/engine/core/marker.h"
#include "tests/support/files_win.h"
#include "tests/support/pause_recorder.h"
#include "tests/support/sandbox_win.h"
#include "installer/foundation/identity.h"

namespace kes {
namespace {

using testing::hold_file;
using testing::names_in;
using testing::PauseRecorder;
using testing::write_text;
using Names = std::vector<std::string>;

class Removal : public testing::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        dir = path("Kestrune");
    }
    // An installation with its marker, and a file and a folder of the user's;
    // `bulk` more files spread over nested folders of _internal, some read-only.
    void make_install(int bulk = 0) {
        write_text(dir + "\\Kestrune.exe", "exe");
        write_text(dir + "\\_internal\\a.dll", "a");
        write_text(dir + "\\_internal\\sub\\b.dat", "b");
        for (int i = 0; i < bulk; ++i) {
            const std::string file = dir + "\\_internal\\lib" + std::to_string(i % 7) + "\\d" +
                                     std::to_string(i % 3) + "\\f" + std::to_string(i) + ".pyd";
            write_text(file, std::to_string(i));
            if (i % 50 == 0) testing::set_readonly(file);
        }
        write_text(dir + "\\uninstall.exe", "u");
        write_marker(dir, "2.0");
        write_text(dir + "\\notes.txt", "mine");
        write_text(dir + "\\photos\\p.jpg", "mine");
    }
    std::string dir;
};

TEST_F(Removal, WithoutAMarkerOnlyTheFixedAndLegacyEntriesAreTouched) {
    PauseRecorder rec;
    write_text(dir + "\\Kestrune.exe", "exe");
    write_text(dir + "\\_internal\\a.dll", "a");
    write_text(dir + "\\Brenvoll.exe", "legacy");
    write_text(dir + "\\" + LEGACY_MARKER_NAMES[0], "{ not json");
    write_text(dir + "\\uninstall.exe", "u");
    write_text(dir + "\\notes.txt", "mine");
    write_text(dir + "\\data\\x", "mine");

    EXPECT_EQ(remove_program_files(dir), Names{});
    EXPECT_EQ(names_in(dir), (Names{"data", "notes.txt"}));
    EXPECT_FALSE(remove_dir_if_empty(dir));
    EXPECT_EQ(names_in(dir), (Names{"data", "notes.txt"}));
    EXPECT_TRUE(rec.pauses.empty());  // owned names with nothing behind them cost no pause
}

// A small tree, and one large enough to be emptied on several threads first:
// the outcome, the pauses and what stays are the same.
TEST_F(Removal, ALockedFileInsideInternalKeepsInternalAndTheMarker) {
    for (int bulk : {0, 400}) {
        SCOPED_TRACE(bulk);
        PauseRecorder rec;
        make_install(bulk);
        write_text(dir + "\\" + LEGACY_MARKER_NAMES[0], "{}");
        auto held = hold_file(dir + "\\_internal\\sub\\b.dat");

        EXPECT_EQ(remove_program_files(dir), Names{"_internal"});
        EXPECT_EQ(rec.pauses, std::vector<double>(3, 0.5));  // 4 tries for _internal
        // uninstall.exe and the legacy marker come before the marker and go; the marker stays.
        EXPECT_EQ(names_in(dir), (Names{MARKER_NAME, "_internal", "notes.txt", "photos"}));
        EXPECT_EQ(names_in(dir + "\\_internal"), Names{"sub"});
        EXPECT_EQ(names_in(dir + "\\_internal\\sub"), Names{"b.dat"});

        held.reset();
        EXPECT_EQ(remove_program_files(dir), Names{});
        EXPECT_EQ(names_in(dir), (Names{"notes.txt", "photos"}));
        ASSERT_TRUE(remove_tree(dir));
    }
}

TEST_F(Removal, SkipKeepsTheUninstallerAndMarkerForTheFinalStage) {
    make_install();
    EXPECT_EQ(remove_program_files(dir, {.skip = {UNINSTALL_EXE, MARKER_NAME}}), Names{});
    EXPECT_EQ(names_in(dir), (Names{MARKER_NAME, "notes.txt", "photos", "uninstall.exe"}));

    // A name in both lists is passed over.
    EXPECT_EQ(remove_program_files(dir, {.skip = {"UNINSTALL.EXE"}, .only = {UNINSTALL_EXE, MARKER_NAME}}), Names{});
    EXPECT_EQ(names_in(dir), (Names{"notes.txt", "photos", "uninstall.exe"}));
}

TEST_F(Removal, FinalStageWaitsForTheUninstallerToBeReleased) {
    const RemoveOptions final_stage{.only = {UNINSTALL_EXE, MARKER_NAME}, .long_wait = true};
    for (int release_after : {200, 0}) {  // released after 10 s; never released
        SCOPED_TRACE(release_after);
        PauseRecorder rec;
        make_install();
        auto held = hold_file(dir + "\\uninstall.exe");
        rec.on_pause = [&](int n) {
            if (n == release_after) held.reset();
        };
        Names result = remove_program_files(dir, final_stage);
        if (release_after) {
            EXPECT_EQ(result, Names{});
            EXPECT_EQ(rec.pauses, std::vector<double>(200, 0.05));  // it went at the next try
            EXPECT_EQ(names_in(dir), (Names{"Kestrune.exe", "_internal", "notes.txt", "photos"}));
        } else {
            EXPECT_EQ(result, Names{UNINSTALL_EXE});
            EXPECT_EQ(rec.pauses, std::vector<double>(290, 0.05));  // 14.5 s in all
            EXPECT_TRUE(win::is_file(dir + "\\" + MARKER_NAME));
        }
        held.reset();
        ASSERT_TRUE(remove_tree(dir));
    }
}

TEST_F(Removal, RemoveDirIfEmptyNeverRemovesContent) {
    win::create_dirs(path("empty"));
    EXPECT_TRUE(remove_dir_if_empty(path("empty")));
    EXPECT_FALSE(win::exists(path("empty")));
    EXPECT_TRUE(remove_dir_if_empty(path("never-was")));
    write_text(path("kept\\letter.txt"), "mine");
    EXPECT_FALSE(remove_dir_if_empty(path("kept")));
    EXPECT_EQ(testing::read_text(path("kept\\letter.txt")), "mine");
}

}  // namespace
}  // namespace kes
