// The deletion and rename rules on an in-memory file system, links included
// (the real Win32 port is tested in fileops_win_test.cpp as far as Wine allows).
#include "installer/engine/ops/fileops_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "installer/engine/ops/testing/memory_fs.h"

using kes::fileops::EntryKind;
using kes::testing::MemoryFs;
namespace ops = kes::fileops;

namespace {

// Drives the deletion and rename rules through MemoryFs, so links, locks, read-only marks and
// changes made between two steps can be produced on demand. A test builds a tree under T, may set
// flags on its nodes or install a hook that runs before an open, before a listing or during a
// pause, and then calls one operation. It judges the result by what is left in the file system and
// by what the double recorded: pauses, folders listed, attributes cleared and one-step removals. A
// hook must be set before the operation it is meant to disturb.
const std::string T = "C:\\t";

// A small installed-looking tree.
void add_tree(MemoryFs& fs) {
    fs.add_file(T + "\\Kestrune.exe");
    fs.add_file(T + "\\_internal\\a.dll");
    fs.add_file(T + "\\_internal\\sub\\b.dat");
    // A folder with no files in it goes only if the walk deletes folders themselves, not just
    // their contents.
    fs.add_dir(T + "\\_internal\\empty");
}

// Absence counts as success in all three operations: they look at the path first and return before
// opening or pausing, however many attempts are allowed.
TEST(FileopsCore, NothingThereIsDoneAtOnceWithoutPause) {
    MemoryFs fs;
    EXPECT_TRUE(ops::rmtree(fs, T, 5, 0.5));
    EXPECT_TRUE(ops::remove_entry(fs, T, 5, 0.5));
    EXPECT_TRUE(ops::remove_empty_dir(fs, T));
    EXPECT_TRUE(fs.pauses.empty());
}

TEST(FileopsCore, ReadOnlyFileAndFolderGoInOnePass) {
    MemoryFs fs;
    add_tree(fs);
    fs.node(T + "\\_internal\\a.dll").readonly = true;
    fs.node(T + "\\_internal\\sub").readonly = true;
    // A single pass is enough because a failed removal is repeated at once with the attribute
    // cleared, within the same pass.
    EXPECT_TRUE(ops::rmtree(fs, T, 1, 0.5));
    EXPECT_TRUE(fs.nodes.count(T) == 0 && fs.nodes.size() == 1);  // only "C:" is left
    EXPECT_TRUE(fs.pauses.empty());
}

TEST(FileopsCore, LockedFileStaysWithItsAncestorsAndEverythingElseGoes) {
    MemoryFs fs;
    add_tree(fs);
    fs.add_file(T + "\\_internal\\sub\\held.dll", false, /*locked=*/true);
    // A failed deletion does not stop the walk. The held file keeps sub, _internal and T from
    // being empty, so those three stay, while their other contents still go.
    EXPECT_FALSE(ops::rmtree(fs, T, 3, 0.5));
    EXPECT_EQ(fs.pauses, (std::vector<double>{0.5, 0.5}));  // attempts - 1 pauses
    EXPECT_TRUE(fs.has(T + "\\_internal\\sub\\held.dll"));
    EXPECT_TRUE(fs.has(T + "\\_internal\\sub"));
    EXPECT_TRUE(fs.has(T));
    EXPECT_FALSE(fs.has(T + "\\Kestrune.exe"));
    EXPECT_FALSE(fs.has(T + "\\_internal\\a.dll"));
    EXPECT_FALSE(fs.has(T + "\\_internal\\sub\\b.dat"));
    EXPECT_FALSE(fs.has(T + "\\_internal\\empty"));
}

TEST(FileopsCore, FileReleasedDuringThePauseIsRemovedInTheNextPass) {
    MemoryFs fs;
    add_tree(fs);
    fs.add_file(T + "\\held.dll", false, true);
    // The first pass removes all but held.dll and T. The lock is dropped in the pause that
    // follows, so the second of four passes finishes and no further pause is taken.
    fs.on_pause = [&](int) { fs.node(T + "\\held.dll").locked = false; };
    EXPECT_TRUE(ops::rmtree(fs, T, 4, 0.5));
    EXPECT_EQ(fs.pauses.size(), 1u);
}

TEST(FileopsCore, LinksInsideTheTreeAreDeletedAsLinksNeverEntered) {
    MemoryFs fs;
    add_tree(fs);
    fs.add_file("C:\\outside\\keep.txt");
    fs.add_file("C:\\outside.txt");
    fs.add_link(T + "\\_internal\\dirlink", "C:\\outside", true);
    fs.add_link(T + "\\filelink", "C:\\outside.txt", false);
    // Its target does not exist, yet the link is still an entry of T and would keep T from being
    // removed.
    fs.add_link(T + "\\dangling", "C:\\gone", true);
    fs.node(T + "\\filelink").readonly = true;
    EXPECT_TRUE(ops::rmtree(fs, T, 1, 0.5));
    EXPECT_TRUE(fs.has("C:\\outside\\keep.txt"));
    EXPECT_TRUE(fs.has("C:\\outside.txt"));
    // A folder link that had been entered would show up here under its own path, which contains
    // "link".
    for (const auto& d : fs.listed) EXPECT_EQ(d.find("link"), std::string::npos) << d;
    EXPECT_FALSE(fs.has(T));
}

TEST(FileopsCore, AFolderSwappedForALinkWhileTheTreeIsRemovedNeverLeadsOutside) {
    // Another process of the same user moves a subfolder away and puts a link
    // to a folder of the user's in its place, at each step of the walk; the
    // tree removed by rmtree alone, or emptied on threads first as the
    // removal pool does.
    struct Case {
        // Shown by SCOPED_TRACE, so a failure tells which moment of the swap it belongs to.
        const char* when;
        bool before_open;  // else after the folder was opened, before it is listed
        bool emptied_first;
    };
    for (const Case& c : {Case{"between the listing and the opening", true, false},
                          Case{"between the opening and its listing", false, false},
                          Case{"emptied on threads, between the listing and the opening", true, true},
                          Case{"emptied on threads, between the opening and its listing", false, true}}) {
        SCOPED_TRACE(c.when);
        MemoryFs fs;
        add_tree(fs);
        fs.add_file("C:\\outside\\keep.txt");
        fs.add_file("C:\\outside\\deeper\\more.txt");
        const std::string sub = T + "\\_internal\\sub";
        bool swapped = false;
        auto swap = [&](const std::string& path) {
            // The swap must happen once only: later passes meet the same path again, where the
            // link now stands, and would move that link away too.
            if (swapped || path != sub) return;
            swapped = true;
            fs.rename(sub, "C:\\moved-sub");
            fs.add_link(sub, "C:\\outside", true);
        };
        if (c.before_open)
            fs.before_open = swap;
        else
            fs.before_list = swap;
        if (c.emptied_first) ops::empty_tree(fs, T, 2);
        // Two passes are allowed because a swap after the opening puts the link in place when
        // _internal has already been listed. The first pass then never sees the link, _internal is
        // not empty, and the second pass lists the link and deletes it.
        EXPECT_TRUE(ops::rmtree(fs, T, 2, 0.5));
        // Without this check a case whose hook never fired would pass without testing a swap.
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(fs.has("C:\\outside\\keep.txt"));
        EXPECT_TRUE(fs.has("C:\\outside\\deeper\\more.txt"));
        for (const auto& d : fs.listed) EXPECT_EQ(d.find("outside"), std::string::npos) << d;
        EXPECT_FALSE(fs.has(T));
    }
}

// Where the port deletes files in one step, that step takes files and links
// only; a read-only file goes the usual way (its attribute cleared first), and
// a folder full of files that took a listed file's name is never emptied by
// the walk that listed a file there.
TEST(FileopsCore, OneStepDeletionTakesFilesAndLinksButNeverAFolderPutInTheirPlace) {
    MemoryFs fs;
    add_tree(fs);
    fs.add_file(T + "\\_internal\\ro.dll", /*readonly=*/true);
    fs.add_link(T + "\\filelink", "C:\\outside.txt", false);
    fs.add_file("C:\\outside.txt");
    const std::string swapped = T + "\\_internal\\swapped.dat";
    fs.add_file(swapped);
    fs.before_open = [&](const std::string& path) {
        // Acts only while a file stands there. Once the folder has replaced it, the later opening
        // of the same name must not erase it again.
        if (path != swapped || fs.node(path).kind != EntryKind::file) return;
        fs.nodes.erase(path);
        fs.add_file(swapped + "\\users-file.txt");
    };
    // One pass only: it listed swapped.dat as a file, so it tries to remove the folder now there
    // and fails because it is not empty. A further pass would list it as a real folder and empty
    // it like any other.
    EXPECT_FALSE(ops::rmtree(fs, T, 1, 0.5));
    EXPECT_TRUE(fs.has(swapped + "\\users-file.txt"));
    EXPECT_TRUE(fs.has("C:\\outside.txt"));
    EXPECT_FALSE(fs.has(T + "\\_internal\\ro.dll"));
    EXPECT_NE(std::find(fs.cleared.begin(), fs.cleared.end(), T + "\\_internal\\ro.dll"), fs.cleared.end());
    // The order is that of the walk, subfolders before files: b.dat in sub, then a.dll in
    // _internal, then the two entries at the top. ro.dll and swapped.dat are missing because the
    // one-step removal refused both.
    EXPECT_EQ(fs.one_step_removals,
              (std::vector<std::string>{T + "\\_internal\\sub\\b.dat", T + "\\_internal\\a.dll", T + "\\Kestrune.exe",
                                        T + "\\filelink"}));
}

TEST(FileopsCore, LinkAtTheRootOfRmtreeIsLeftAlone) {
    MemoryFs fs;
    fs.add_file("C:\\outside\\keep.txt");
    fs.add_link(T, "C:\\outside", true);
    // The link's target exists, so the path counts as present, but only a real folder is opened as
    // a tree. Both passes therefore do nothing and the result is false.
    EXPECT_FALSE(ops::rmtree(fs, T, 2, 0.5));
    EXPECT_TRUE(fs.has(T));
    EXPECT_TRUE(fs.has("C:\\outside\\keep.txt"));
    EXPECT_TRUE(fs.listed.empty());

    // A dangling link counts as nothing there: done at once.
    MemoryFs dangling;
    dangling.add_link(T, "C:\\gone", true);
    // True here means that nothing is found when the link is followed; the link itself has not
    // been deleted.
    EXPECT_TRUE(ops::rmtree(dangling, T, 3, 0.5));
    EXPECT_TRUE(dangling.pauses.empty());
}

// Unlike rmtree, this operation looks at the entry itself without following it, so a dangling link
// is still something to delete and a link at the given path is removed.
TEST(FileopsCore, RemoveEntryDeletesLinksAsLinks) {
    struct Case {
        const char* what;
        bool to_dir;
        const char* target;
    };
    for (const Case& c : {Case{"folder link", true, "C:\\outside"}, Case{"file link", false, "C:\\outside.txt"},
                          Case{"dangling folder link", true, "C:\\gone"}}) {
        SCOPED_TRACE(c.what);
        MemoryFs fs;
        fs.add_file("C:\\outside\\keep.txt");
        fs.add_file("C:\\outside.txt");
        fs.add_link(T + "\\link", c.target, c.to_dir);
        EXPECT_TRUE(ops::remove_entry(fs, T + "\\link", 4, 0.5));
        EXPECT_FALSE(fs.has(T + "\\link"));
        EXPECT_TRUE(fs.has("C:\\outside\\keep.txt"));
        EXPECT_TRUE(fs.has("C:\\outside.txt"));
        // An empty record shows that the link was removed through its own opening, without listing
        // any folder.
        EXPECT_TRUE(fs.listed.empty());
        EXPECT_TRUE(fs.pauses.empty());
    }
}

TEST(FileopsCore, RemoveEntryOfReadOnlyFileAndOfFolderTree) {
    MemoryFs fs;
    add_tree(fs);
    fs.node(T + "\\Kestrune.exe").readonly = true;
    EXPECT_TRUE(ops::remove_entry(fs, T + "\\Kestrune.exe", 1, 0.5));
    // A folder is handed to rmtree, so its whole content goes with it.
    EXPECT_TRUE(ops::remove_entry(fs, T + "\\_internal", 1, 0.5));
    EXPECT_EQ(fs.nodes.size(), 2u);  // "C:" and the empty T
}

TEST(FileopsCore, RemoveEntryGivesUpAfterItsPasses) {
    MemoryFs fs;
    fs.add_file(T + "\\_internal\\held.dll", false, true);
    EXPECT_FALSE(ops::remove_entry(fs, T + "\\_internal", 4, 0.5));
    // Four passes give three pauses. Each pass runs rmtree with a single attempt, which never
    // pauses itself, so the two retry loops do not multiply.
    EXPECT_EQ(fs.pauses.size(), 3u);
    EXPECT_TRUE(fs.has(T + "\\_internal\\held.dll"));
}

TEST(FileopsCore, RenameOntoExistingDestinationFailsEveryTryAndPausesAfterEach) {
    MemoryFs fs;
    fs.add_file(T + "\\a");
    fs.add_file(T + "\\b");
    try {
        ops::rename(fs, T + "\\a", T + "\\b", 6, 0.5);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos);
    }
    EXPECT_EQ(fs.rename_calls, 6);
    // Renaming also pauses after the last failed try, so six tries give six pauses, where a
    // deletion with six passes would give five.
    EXPECT_EQ(fs.pauses.size(), 6u);
    EXPECT_TRUE(fs.has(T + "\\a"));
}

TEST(FileopsCore, RenameThatSucceedsOnItsSecondTryHasPausedOnce) {
    MemoryFs fs;
    fs.add_file(T + "\\_internal\\x.dll", false, true);
    // The held file blocks the rename of the folder above it. It is released in the first pause,
    // and the second try returns before reaching another one.
    fs.on_pause = [&](int) { fs.node(T + "\\_internal\\x.dll").locked = false; };
    ops::rename(fs, T + "\\_internal", T + "\\moved", 3, 0.5);
    EXPECT_EQ(fs.pauses.size(), 1u);
    EXPECT_TRUE(fs.has(T + "\\moved\\x.dll"));
}

TEST(FileopsCore, RenameWithNoTryRaisesGenericError) {
    MemoryFs fs;
    try {
        // With zero attempts there is no port error to rethrow, so the generic one is thrown
        // before the port is called.
        ops::rename(fs, "a", "b", 0, 0.5);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "rename");
    }
    EXPECT_EQ(fs.rename_calls, 0);
}

TEST(FileopsCore, KeepLastFileGoesOnlyWhenEverythingElseIsGone) {
    const std::string tag = ".kestrune-setup-temp";
    MemoryFs fs;
    add_tree(fs);
    fs.add_file(T + "\\" + tag);
    fs.add_file(T + "\\_internal\\held.dll", false, true);
    // At the top, Kestrune.exe is deleted and the tag passed over. A fresh listing then still
    // shows _internal, so the tag and T stay.
    EXPECT_FALSE(ops::rmtree(fs, T, 2, 0.5, tag));
    EXPECT_TRUE(fs.has(T + "\\" + tag));
    EXPECT_FALSE(fs.has(T + "\\Kestrune.exe"));

    fs.node(T + "\\_internal\\held.dll").locked = false;
    // With the lock gone one pass is enough: the fresh listing shows the tag alone, so it is
    // deleted and T after it.
    EXPECT_TRUE(ops::rmtree(fs, T, 1, 0.5, tag));
    EXPECT_FALSE(fs.has(T));
}

TEST(FileopsCore, RemoveEmptyDirNeverRemovesContentOrLinks) {
    MemoryFs fs;
    fs.add_file(T + "\\user.txt");
    fs.add_dir("C:\\empty");
    fs.add_dir("C:\\outside");
    fs.add_link("C:\\link", "C:\\outside", true);
    EXPECT_FALSE(ops::remove_empty_dir(fs, T));
    EXPECT_TRUE(fs.has(T + "\\user.txt"));
    // The link is neither opened nor removed, and since its entry still exists the answer is
    // false.
    EXPECT_FALSE(ops::remove_empty_dir(fs, "C:\\link"));
    EXPECT_TRUE(ops::remove_empty_dir(fs, "C:\\empty"));
    EXPECT_FALSE(fs.has("C:\\empty"));
}

// Emptying a tree on several threads: files and links go (links as links),
// folders stay for the caller's removal, and so do a held file, the kept top
// entry and everything a link points to; the same on one thread and on four.
TEST(FileopsCore, EmptyTreeOnSeveralThreadsDeletesFilesAndLinksOnly) {
    // One worker means the calling thread alone; four adds three helpers that share the folder
    // queue.
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        MemoryFs fs;
        add_tree(fs);
        // Makes 240 files in 12 separate branches, so several folders can be queued at the same
        // time.
        for (int d = 0; d < 12; ++d)
            for (int f = 0; f < 20; ++f)
                fs.add_file(T + "\\_internal\\d" + std::to_string(d) + "\\deeper\\f" + std::to_string(f) + ".dll");
        fs.add_file(T + "\\_internal\\ro.dll", /*readonly=*/true);
        fs.add_file(T + "\\_internal\\d3\\held.dll", false, /*locked=*/true);
        fs.add_file(T + "\\.kestrune-setup-temp");
        fs.add_file("C:\\outside\\keep.txt");
        fs.add_link(T + "\\_internal\\d5\\dirlink", "C:\\outside", true);
        fs.add_link(T + "\\filelink", "C:\\outside\\keep.txt", false);
        // The kept name is given in another letter case on purpose, since the comparison ignores
        // case.
        ops::empty_tree(fs, T, workers, ".KESTRUNE-setup-temp");

        std::vector<std::string> left;
        for (const auto& [path, node] : fs.nodes)
            if (node.kind != EntryKind::dir) left.push_back(path);
        // The paths are expected in ascending order: "C:\outside" before "C:\t", and "." before
        // "_".
        EXPECT_EQ(left, (std::vector<std::string>{"C:\\outside\\keep.txt", T + "\\.kestrune-setup-temp",
                                                  T + "\\_internal\\d3\\held.dll"}));
        EXPECT_TRUE(fs.has(T + "\\_internal\\d11\\deeper"));
        EXPECT_TRUE(fs.handles.empty()) << "every opening closed";
        for (const auto& d : fs.listed) EXPECT_EQ(d.find("outside"), std::string::npos) << d;
        // What is left goes in the caller's own pass.
        fs.node(T + "\\_internal\\d3\\held.dll").locked = false;
        // No file to keep is named this time, so the tag file goes with the folders in a single
        // pass.
        EXPECT_TRUE(ops::rmtree(fs, T, 1, 0.5));
        EXPECT_TRUE(fs.has("C:\\outside\\keep.txt"));
    }
}

TEST(FileopsCore, EmptyTreeLeavesALinkOrAFileAtItsTopAlone) {
    MemoryFs fs;
    fs.add_file("C:\\outside\\keep.txt");
    fs.add_link(T, "C:\\outside", true);
    fs.add_file("C:\\file.txt");
    ops::empty_tree(fs, T, 2);
    ops::empty_tree(fs, "C:\\file.txt", 2);
    EXPECT_TRUE(fs.has("C:\\outside\\keep.txt"));
    EXPECT_TRUE(fs.has("C:\\file.txt"));
    // Neither path is a real folder, so both calls return before anything is opened or listed.
    EXPECT_TRUE(fs.listed.empty());
}

}  // namespace
