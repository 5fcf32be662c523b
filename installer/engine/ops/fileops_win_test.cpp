// The deletion and rename operations on the real file system (Win32 port).
// Links and junctions cannot be created under Wine; their rules are covered on
// the in-memory file system in fileops_core_test.cpp.
#include "installer/engine/ops/fileops.h"

#include <gtest/gtest.h>

#include "installer/base/error_win.h"
#include "tests/support/files_win.h"
#include "tests/support/pause_recorder.h"
#include "tests/support/sandbox_win.h"

namespace kes {
namespace {

using testing::hold_file;
using testing::PauseRecorder;
using testing::write_text;

// make_tree gives the tests a common shape: a file at the top, files one and two folders down, and
// a folder with nothing in it, so a removal has to recurse, climb back and drop an empty folder as
// well.
class Fileops : public testing::SandboxTest {
protected:
    // An application-like tree under `dir`.
    void make_tree(const std::string& dir) {
        // The folders are not created first: write_text is relied on to make the missing parents.
        write_text(dir + "\\Kestrune.exe", "exe");
        write_text(dir + "\\_internal\\a.dll", "a");
        write_text(dir + "\\_internal\\sub\\b.dat", "b");
        // Last and by its own call, since no file is written below it that would bring it into
        // being.
        win::create_dirs(dir + "\\_internal\\empty");
    }
};

// Four attempts are allowed but none is followed by a wait: an absent path already counts as
// removed.
TEST_F(Fileops, NothingThereIsDoneAtOnceWithoutPause) {
    PauseRecorder rec;
    EXPECT_TRUE(remove_tree(path("missing"), 4));
    EXPECT_TRUE(remove_entry(path("missing"), 4));
    // With the parent missing too, Windows reports ERROR_PATH_NOT_FOUND instead of
    // ERROR_FILE_NOT_FOUND; both have to be read as absent.
    EXPECT_TRUE(remove_tree(path("no\\such\\parent"), 4));
    EXPECT_TRUE(rec.pauses.empty());
}

TEST_F(Fileops, ReadOnlyFilesAndFoldersGoInOnePass) {
    PauseRecorder rec;
    const std::string t = path("t");
    make_tree(t);
    testing::set_readonly(t + "\\Kestrune.exe");
    testing::set_readonly(t + "\\_internal\\sub\\b.dat");
    testing::set_readonly(t + "\\_internal\\sub");  // Wine ignores this on folders; Windows does not
    // A single attempt, so no later pass can make up for a read-only entry that the first one left
    // behind.
    EXPECT_TRUE(remove_tree(t, 1));
    EXPECT_FALSE(win::exists(t));
    EXPECT_TRUE(rec.pauses.empty());

    write_text(path("ro.txt"), "x");
    testing::set_readonly(path("ro.txt"));
    EXPECT_TRUE(remove_entry(path("ro.txt")));
    EXPECT_FALSE(win::exists(path("ro.txt")));
}

TEST_F(Fileops, LockedFileStaysWithItsAncestorsAfterAllPasses) {
    PauseRecorder rec;
    const std::string t = path("t");
    make_tree(t);
    write_text(t + "\\_internal\\sub\\held.dll", "h");
    {
        auto held = hold_file(t + "\\_internal\\sub\\held.dll");
        EXPECT_FALSE(remove_tree(t, 3));
        // Three passes have two pauses between them; none follows the last, since nothing would be
        // tried after it.
        EXPECT_EQ(rec.pauses, (std::vector<double>{0.5, 0.5}));
        // The rest of the tree must be gone: one held file costs only itself and the chain of
        // folders above it, here _internal and sub.
        EXPECT_EQ(testing::names_in(t), std::vector<std::string>{"_internal"});
        EXPECT_EQ(testing::names_in(t + "\\_internal"), std::vector<std::string>{"sub"});
        EXPECT_EQ(testing::names_in(t + "\\_internal\\sub"), std::vector<std::string>{"held.dll"});

        EXPECT_FALSE(remove_entry(t + "\\_internal", 4));
        // The folder still has content, so all four tries fail and add three pauses to the two
        // recorded above, five in all.
        EXPECT_EQ(rec.pauses.size(), 2u + 3u);
    }
    // The inner scope has ended and released the file, so the same tree now goes.
    EXPECT_TRUE(remove_tree(t));
}

TEST_F(Fileops, FileReleasedDuringAPauseIsGoneInTheNextPass) {
    PauseRecorder rec;
    write_text(path("uninstall.exe"), "u");
    auto held = hold_file(path("uninstall.exe"));
    rec.on_pause = [&](int n) {
        // The count passed in starts at 1 here: passes one to three fail, the third pause releases
        // the file and pass four removes it, far short of the 30 allowed.
        if (n == 3) held.reset();
    };
    EXPECT_TRUE(remove_entry(path("uninstall.exe"), 30));
    EXPECT_EQ(rec.pauses.size(), 3u);
}

TEST_F(Fileops, RenameOntoExistingDestinationRaisesTheSystemErrorAfterEveryTry) {
    PauseRecorder rec;
    write_text(path("a"), "a");
    write_text(path("b"), "b");
    // Caught by hand instead of with EXPECT_THROW, because both the code and the text of the error
    // are checked.
    try {
        rename_entry(path("a"), path("b"), 3);
        FAIL() << "no error";
    } catch (const win::OsError& e) {
        EXPECT_TRUE(e.code() == ERROR_ALREADY_EXISTS || e.code() == ERROR_FILE_EXISTS) << e.code();
        // The message is the system's text alone; the call and the two paths given to
        // throw_last_error do not show up in what().
        EXPECT_EQ(std::string(e.what()), win::error_text(e.code()));
    }
    // A failing rename pauses once for each attempt asked for, so three here, whereas remove_tree
    // with three attempts pauses twice.
    EXPECT_EQ(rec.pauses, (std::vector<double>{0.5, 0.5, 0.5}));
    // Neither file may have changed: a rename that replaced its destination would leave "a" in b.
    EXPECT_EQ(testing::read_text(path("a")), "a");
    EXPECT_EQ(testing::read_text(path("b")), "b");
}

TEST_F(Fileops, RenameThatSucceedsOnItsSecondTryHasPausedOnce) {
    PauseRecorder rec;
    write_text(path("a"), "a");
    auto held = hold_file(path("a"));
    // The first try meets the held file, the only pause releases it, and the second try succeeds.
    rec.on_pause = [&](int) { held.reset(); };
    rename_entry(path("a"), path("b"));
    EXPECT_EQ(rec.pauses.size(), 1u);
    EXPECT_EQ(testing::read_text(path("b")), "a");
}

TEST_F(Fileops, PathsLongerThan260CharactersWork) {
    PauseRecorder rec;
    // Each round adds 37 characters, so the path ends between 400 and 436 long. Every single name
    // stays at 36, well within the limit for one name; only the whole path passes 260.
    std::string deep = path("long");
    while (deep.size() < 400) deep += "\\abcdefghijklmnopqrstuvwxyz0123456789";
    write_text(deep + "\\file.txt", "x");
    write_text(deep + "\\other.txt", "y");
    // The attribute travels with the file through the rename, so remove_entry below has to clear
    // it on a long path as well.
    testing::set_readonly(deep + "\\file.txt");

    rename_entry(deep + "\\file.txt", deep + "\\renamed.txt", 3);
    EXPECT_EQ(testing::read_text(deep + "\\renamed.txt"), "x");
    EXPECT_TRUE(remove_entry(deep + "\\renamed.txt"));
    EXPECT_FALSE(win::exists(deep + "\\renamed.txt"));
    // The path given is short, but other.txt still lies at the bottom, so the removal itself has
    // to get beyond 260 characters.
    EXPECT_TRUE(remove_tree(path("long")));
    EXPECT_FALSE(win::exists(path("long")));
    EXPECT_TRUE(rec.pauses.empty());
}

TEST_F(Fileops, RemoveEmptyDirLeavesAFolderWithContent) {
    write_text(path("kept\\user.txt"), "mine");
    win::create_dirs(path("empty"));
    EXPECT_FALSE(remove_empty_dir(path("kept")));
    EXPECT_EQ(testing::read_text(path("kept\\user.txt")), "mine");
    EXPECT_TRUE(remove_empty_dir(path("empty")));
    EXPECT_FALSE(win::exists(path("empty")));
    // A folder that was never there gives true: the result tells whether the folder is gone, not
    // whether this call deleted it.
    EXPECT_TRUE(remove_empty_dir(path("never")));
}

TEST_F(Fileops, KeepLastFileStaysWhileTheTreeResists) {
    const std::string t = path("t");
    make_tree(t);
    write_text(t + "\\.kestrune-setup-temp", "Kestrune");
    {
        auto held = hold_file(t + "\\_internal\\a.dll");
        EXPECT_FALSE(remove_tree_keep_last(t, ".kestrune-setup-temp", 1));
        // Kestrune.exe, right beside the kept file, has gone, so the name is spared by choice and
        // not because the pass stopped early.
        EXPECT_EQ(testing::names_in(t), (std::vector<std::string>{".kestrune-setup-temp", "_internal"}));
    }
    // Once nothing resists, the kept file goes too; true means that the whole tree, its root
    // included, is gone.
    EXPECT_TRUE(remove_tree_keep_last(t, ".kestrune-setup-temp", 1));
    EXPECT_FALSE(win::exists(t));
}

// A folder reparse point inside the tree (a Unix symbolic link made by the
// CTest fixture, which Wine shows as one) is never entered: what it points to
// survives. Wine cannot delete such a link, so the tree itself may stay.
TEST(FileopsUnixLink, FolderLinkInsideTheTreeIsNeverEntered) {
    auto fixture = env_get("KES_UNIX_LINK_FIXTURE");
    if (!fixture) GTEST_SKIP() << "runs from its CTest fixture only";
    const std::string tree = *fixture + "\\tree";
    // value_or(0) turns a missing link into a failed assertion. Without a real reparse point the
    // checks below would prove nothing, so the test stops here.
    ASSERT_EQ(win::attributes(tree + "\\dirlink").value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT,
              static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    PauseRecorder rec;
    remove_tree(tree, 2);
    // The link is now the path itself and no longer an entry met while listing its parent. Both
    // results are ignored; only what is left on disk counts.
    remove_entry(tree + "\\dirlink", 2);
    EXPECT_EQ(testing::read_text(*fixture + "\\outside\\keep.txt"), "keep\n");
    // sub stands beside the link, so its absence shows that the removal carried on around the
    // link.
    EXPECT_FALSE(win::exists(tree + "\\sub"));
}

}  // namespace
}  // namespace kes
