// The swap's plan (which entries move where) and its step list run over a
// file system in memory: a failure at any step leaves the tree as it was.
#include "installer/engine/ops/swap_plan.h"

#include <gtest/gtest.h>

#include "installer/base/failure.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/base/path_text.h"
#include "installer/engine/ops/crash_point.h"
#include "installer/engine/ops/fileops_core.h"
#include "installer/engine/ops/testing/memory_fs.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"
#include "tests/support/log_capture.h"

namespace kes {
namespace {

using fileops::EntryKind;
using testing::MemoryFs;
using Names = std::vector<std::string>;

// ---- the plan ----

TEST(PlanSwap, AnAbsentOrEmptyTargetIsOneRename) {
    for (auto target : {SwapListing::Target::absent, SwapListing::Target::empty_folder}) {
        SwapListing listing;
        listing.target = target;
        const SwapPlan plan = plan_swap(listing);
        EXPECT_TRUE(plan.fresh);
        EXPECT_EQ(plan.remove_empty_target, target == SwapListing::Target::empty_folder);
        EXPECT_TRUE(plan.move_out.empty());
        EXPECT_TRUE(plan.move_in.empty());
    }
}

TEST(PlanSwap, WhatMovesOutAndWhatMovesIn) {
    const std::string tag_upper = ".KESTRUNE-SETUP-TEMP";
    ASSERT_TRUE(same_text_ci(tag_upper, STAGING_TAG));
    struct Case {
        const char* title;
        std::vector<std::pair<std::string, bool>> owned;
        Names staged;
        Names out;
        Names in;
    };
    const Case cases[] = {
        {"owned entries that are there go out in their order; missing ones are passed over",
         {{EXE_NAME, true}, {INTERNAL_DIR, true}, {"plugins", false}, {UNINSTALL_EXE, true}, {MARKER_NAME, true}},
         {EXE_NAME, INTERNAL_DIR, MARKER_NAME},
         {EXE_NAME, INTERNAL_DIR, UNINSTALL_EXE, MARKER_NAME},
         {EXE_NAME, INTERNAL_DIR, MARKER_NAME}},
        {"a stray tag in the target never goes out, the staging tag never comes in (any letter case)",
         {{EXE_NAME, true}, {tag_upper, true}},
         {STAGING_TAG, "b.txt", tag_upper},
         {EXE_NAME},
         {"b.txt"}},
        {"new entries in code-point order with the marker last, whatever it sorts as",
         {},
         {MARKER_NAME, "b", "_internal", "Z", "a", "\xc3\xa7" /* ç */, "A"},
         {},
         {"A", "Z", "_internal", "a", "b", "\xc3\xa7", MARKER_NAME}},
        {"an old version without a marker of its own",
         {{EXE_NAME, true}, {INTERNAL_DIR, false}},
         {},
         {EXE_NAME},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SwapListing listing;
        listing.target = SwapListing::Target::other;
        listing.owned = c.owned;
        listing.staged = c.staged;
        const SwapPlan plan = plan_swap(listing);
        EXPECT_FALSE(plan.fresh);
        EXPECT_EQ(plan.move_out, c.out);
        EXPECT_EQ(plan.move_in, c.in);
    }
}

// ---- the steps over a file system in memory ----

const std::string ROOT = "C:\\Apps";
const std::string TARGET = ROOT + "\\Kestrune";
const std::string STAGING = TARGET + STAGING_SUFFIX;
const std::string BACKUP = TARGET + BACKUP_SUFFIX;

// The swap's port over MemoryFs. The owned entries are what the test says the
// old marker names (the marker's reading is tested elsewhere). The n-th change
// the swap makes going forward fails once, as a locked file would.
class MemorySwapFs final : public SwapFs {
public:
    explicit MemorySwapFs(MemoryFs& fs) : fs_(fs) {}

    Names owned;
    int fail_at = 0;  // 0: nothing fails
    int changes = 0;  // forward changes made or tried

    bool exists(const std::string& p) override { return fs_.has(p); }
    bool is_real_dir(const std::string& p) override { return fs_.kind(p) == EntryKind::dir; }
    Names list(const std::string& folder) override {
        if (!is_real_dir(folder)) throw std::runtime_error("not a folder: " + folder);
        Names out;
        for (const auto& [path, node] : fs_.nodes)
            if (MemoryFs::parent(path) == folder) out.push_back(path.substr(folder.size() + 1));
        return out;
    }
    Names owned_entries(const std::string&) override { return owned; }
    void make_dir(const std::string& p) override {
        change("make " + p);
        if (fs_.has(p)) throw std::runtime_error("exists: " + p);
        fs_.add_dir(p);
    }
    void remove_dir(const std::string& p) override {
        change("remove " + p);
        if (!list(p).empty()) throw std::runtime_error("not empty: " + p);
        fs_.nodes.erase(p);
    }
    void delete_file(const std::string& p) override {
        change("delete " + p);
        fs_.nodes.erase(p);
    }
    void write_tag(const std::string& folder, bool replace) override {
        const std::string p = join_path(folder, STAGING_TAG);
        change("tag " + p);
        if (fs_.has(p) && !replace) throw std::runtime_error("exists: " + p);
        fs_.add_file(p);
    }
    void move(const std::string& src, const std::string& dst, int attempts) override {
        change("move " + src);
        fileops::rename(fs_, src, dst, attempts, 0.5);
    }
    // Fails as a system call would, with the call and both paths.
    void move_once(const std::string& src, const std::string& dst) override {
        try {
            fs_.rename(src, dst);
        } catch (const std::runtime_error& e) {
            ContextError failed(e.what());
            failed.context().call = "move_once";
            failed.context().path = src + " -> " + dst;
            throw failed;
        }
    }
    // A folder that stays says where, as the real removal does: the first
    // entry in it that is held.
    bool remove_own_sibling(const std::string& p, int attempts, FailureContext& why) override {
        why = {};
        if (fileops::rmtree(fs_, p, attempts, 0.5, STAGING_TAG)) return true;
        for (const auto& [path, node] : fs_.nodes) {
            if (node.locked && path.rfind(p + "\\", 0) == 0) {
                why.call = "open";
                why.path = path;
                why.code = 32;
                break;
            }
        }
        return false;
    }

private:
    void change(const std::string& what) {
        if (++changes != fail_at) return;
        // Like a failed system call: the call, the path and the code go with it.
        ContextError e("injected: " + what);
        e.context().call = what.substr(0, what.find(' '));
        e.context().path = what.substr(what.find(' ') + 1);
        e.context().code = 5;
        throw e;
    }
    MemoryFs& fs_;
};

using Tree = std::map<std::string, EntryKind>;

Tree tree_of(const MemoryFs& fs) {
    Tree t;
    for (const auto& [path, node] : fs.nodes) t[path] = node.kind;
    return t;
}

// The old version with a file of the user's beside it, or no installation;
// and the new version staged, tagged, beside it.
MemoryFs start(bool installed) {
    MemoryFs fs;
    fs.add_dir(ROOT);
    if (installed) {
        fs.add_file(TARGET + "\\" + EXE_NAME);
        fs.add_file(TARGET + "\\" + INTERNAL_DIR + "\\old.dll");
        fs.add_file(TARGET + "\\old_only.txt");
        fs.add_file(TARGET + "\\" + MARKER_NAME);
        fs.add_file(TARGET + "\\notes.txt");  // the user's
    }
    fs.add_file(STAGING + "\\" + STAGING_TAG);
    fs.add_file(STAGING + "\\" + EXE_NAME);
    fs.add_file(STAGING + "\\" + INTERNAL_DIR + "\\new.dll");
    fs.add_file(STAGING + "\\README.txt");
    fs.add_file(STAGING + "\\" + MARKER_NAME);
    return fs;
}

const Names OLD_OWNED{EXE_NAME, INTERNAL_DIR, "old_only.txt", UNINSTALL_EXE, MARKER_NAME};

Tree new_version(bool with_users_file) {
    Tree t{{"C:", EntryKind::dir},
           {ROOT, EntryKind::dir},
           {TARGET, EntryKind::dir},
           {TARGET + "\\" + EXE_NAME, EntryKind::file},
           {TARGET + "\\" + INTERNAL_DIR, EntryKind::dir},
           {TARGET + "\\" + INTERNAL_DIR + "\\new.dll", EntryKind::file},
           {TARGET + "\\README.txt", EntryKind::file},
           {TARGET + "\\" + MARKER_NAME, EntryKind::file}};
    if (with_users_file) t[TARGET + "\\notes.txt"] = EntryKind::file;
    return t;
}

int swap_error_code(MemorySwapFs& port, std::string* message = nullptr) {
    try {
        run_swap(port, STAGING, TARGET, BACKUP);
    } catch (const SetupError& e) {
        if (message) *message = e.what();
        return e.code;
    }
    return -1;
}

TEST(SwapSteps, FreshAndUpdateEndWithTheNewVersionAndNoSiblingFolder) {
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "update" : "fresh");
        MemoryFs fs = start(installed);
        MemorySwapFs port(fs);
        port.owned = OLD_OWNED;
        run_swap(port, STAGING, TARGET, BACKUP);
        EXPECT_EQ(tree_of(fs), new_version(installed));
        EXPECT_TRUE(fs.pauses.empty());
    }
    // An empty folder at the target is replaced by the staging folder.
    MemoryFs fs = start(false);
    fs.add_dir(TARGET);
    MemorySwapFs port(fs);
    run_swap(port, STAGING, TARGET, BACKUP);
    EXPECT_EQ(tree_of(fs), new_version(false));
}

// Every change the swap makes, made to fail in turn: the rollback, which is
// the list undoing itself, leaves exactly the tree it started from (the
// staging folder tagged again, an empty target made again, no backup).
TEST(SwapSteps, AFailureAtAnyStepLeavesTheTreeAsItWas) {
    struct Start {
        const char* title;
        bool installed;
        bool empty_target;
    };
    for (const Start s : {Start{"fresh", false, false}, Start{"fresh into an empty folder", false, true},
                          Start{"update", true, false}}) {
        auto fresh_start = [&] {
            MemoryFs fs = start(s.installed);
            if (s.empty_target) fs.add_dir(TARGET);
            return fs;
        };
        int total = 0;
        {
            MemoryFs fs = fresh_start();
            MemorySwapFs port(fs);
            port.owned = OLD_OWNED;
            run_swap(port, STAGING, TARGET, BACKUP);
            total = port.changes;
        }
        // fresh: untag, (remove the empty folder,) rename; update: backup and
        // its tag, 4 entries out, 4 in.
        EXPECT_EQ(total, s.installed ? 10 : s.empty_target ? 3 : 2) << s.title;
        for (int k = 1; k <= total; ++k) {
            SCOPED_TRACE(std::string(s.title) + ", failing change " + std::to_string(k));
            MemoryFs fs = fresh_start();
            const Tree before = tree_of(fs);
            MemorySwapFs port(fs);
            port.owned = OLD_OWNED;
            port.fail_at = k;
            std::string message;
            EXPECT_EQ(swap_error_code(port, &message), EXIT_RUNNING);
            EXPECT_NE(message.find("(injected: "), std::string::npos) << message;
            EXPECT_EQ(tree_of(fs), before);
        }
    }
}

// The failure that leaves the swap keeps where it happened: the step that
// failed, the call, the path and the code, for the log.
TEST(SwapSteps, AFailedMoveKeepsItsStepCallPathAndCode) {
    MemoryFs fs = start(true);
    MemorySwapFs port(fs);
    port.owned = OLD_OWNED;
    port.fail_at = 3;  // backup made and tagged; the first entry going out fails
    try {
        run_swap(port, STAGING, TARGET, BACKUP);
        FAIL() << "the swap went through";
    } catch (const SetupError& e) {
        EXPECT_EQ(e.code, EXIT_RUNNING);
        const FailureContext& c = e.context();
        EXPECT_EQ(c.step.rfind("move out ", 0), 0u) << c.step;
        EXPECT_EQ(c.call, "move");
        EXPECT_EQ(c.path.rfind(TARGET + "\\", 0), 0u) << c.path;
        EXPECT_EQ(c.code, 5);
        EXPECT_EQ(c.log_suffix(), " [adım: " + c.step + "; çağrı: move; yol: " + c.path + "; kod: 5]");
    }
}

// A file of the user's holds the name of a new entry: its move is tried three
// times, then everything goes back (the user's file untouched, the new
// entries into the tagged staging folder, no backup), and the user is told
// the program or a file in the folder may be open, with the system's reason.
TEST(SwapSteps, ANewEntryWhoseNameTheUserHoldsRollsBackAfterThreeTries) {
    set_language("tr");
    MemoryFs fs = start(true);
    fs.add_file(TARGET + "\\README.txt");
    const Tree before = tree_of(fs);
    MemorySwapFs port(fs);
    port.owned = OLD_OWNED;
    std::string message;
    EXPECT_EQ(swap_error_code(port, &message), EXIT_RUNNING);
    EXPECT_EQ(message, "Eski sürümün dosyaları değiştirilemedi. Kestrune ya da klasördeki bir dosya açık olabilir; "
                       "kapatıp yeniden deneyin. (exists: " +
                           TARGET + "\\README.txt)");
    EXPECT_EQ(fs.pauses, std::vector<double>(3, 0.5));
    EXPECT_EQ(tree_of(fs), before);
}

// Entries that cannot go back stay where they are: the backup keeps its tag
// and the old entry, so that the next run recognises it and puts the old
// version back; everything else goes back. The log names each entry that
// stayed, with its step, the call and both paths, and the backup kept.
TEST(SwapSteps, AnEntryThatCannotGoBackKeepsTheTaggedBackup) {
    const std::string old_exe = BACKUP + "\\" + EXE_NAME, new_exe = TARGET + "\\" + EXE_NAME,
                      staged_exe = STAGING + "\\" + EXE_NAME;
    const std::string backup_kept =
        "geri alınamadı: make backup: yedek korunuyor, geri dönmeyen öğeler: ['" + EXE_NAME + "'] [yol: " + BACKUP + "]";
    struct Case {
        const char* title;
        std::string held;  // opened while README.txt fails to move in
        bool new_exe_stays;
        Names logged;
    };
    const Case cases[] = {
        {"the old executable, already in the backup, is held", old_exe, false,
         {"geri alınamadı: move out " + EXE_NAME + ": locked: " + old_exe + " [çağrı: move_once; yol: " + old_exe +
              " -> " + new_exe + "]",
          backup_kept}},
        {"the new executable, already moved in, is held: the old one cannot take its name", new_exe, true,
         {"geri alınamadı: move in " + EXE_NAME + ": locked: " + new_exe + " [çağrı: move_once; yol: " + new_exe +
              " -> " + staged_exe + "]",
          "geri alınamadı: move out " + EXE_NAME + ": exists: " + new_exe + " [çağrı: move_once; yol: " + old_exe +
              " -> " + new_exe + "]",
          backup_kept}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testing::LogCapture log;
        MemoryFs fs = start(true);
        fs.add_file(TARGET + "\\README.txt");  // makes the swap fail after the new executable moved in
        MemorySwapFs port(fs);
        port.owned = OLD_OWNED;
        fs.on_pause = [&](int n) {
            if (n == 1) fs.node(c.held).locked = true;
        };
        EXPECT_EQ(swap_error_code(port), EXIT_RUNNING);
        EXPECT_EQ(log.messages(), c.logged);
        EXPECT_EQ(port.list(BACKUP), (Names{STAGING_TAG, EXE_NAME}));
        EXPECT_EQ(fs.has(new_exe), c.new_exe_stays);
        EXPECT_EQ(fs.has(staged_exe), !c.new_exe_stays);
        for (const std::string& back : {TARGET + "\\" + INTERNAL_DIR + "\\old.dll", TARGET + "\\old_only.txt",
                                        TARGET + "\\" + MARKER_NAME, TARGET + "\\notes.txt", TARGET + "\\README.txt",
                                        STAGING + "\\" + STAGING_TAG, STAGING + "\\" + INTERNAL_DIR + "\\new.dll",
                                        STAGING + "\\README.txt", STAGING + "\\" + MARKER_NAME})
            EXPECT_TRUE(fs.has(back)) << back;
    }
}

// Once the new version is in place, a backup or staging folder that cannot be
// removed costs the update nothing: the swap succeeds, and the log names the
// step, the folder and where its removal failed. The folder keeps its tag, so
// the next run clears it.
TEST(SwapSteps, AFolderThatCannotBeRemovedAfterTheSwapIsLoggedAndTheUpdateStands) {
    struct Case {
        const char* title;
        std::string held;  // held from the first attempt to remove it on
        std::string logged;
    };
    const std::string held_old = BACKUP + "\\old_only.txt", held_tag = STAGING + "\\" + STAGING_TAG;
    const Case cases[] = {
        {"an old entry in the backup is held", held_old,
         "yedek klasörü silinemedi: " + BACKUP + " [adım: remove backup; çağrı: open; yol: " + held_old + "; kod: 32]"},
        {"the staging folder's tag is held", held_tag,
         "hazırlık klasörü silinemedi: " + STAGING + " [adım: remove staging; çağrı: open; yol: " + held_tag +
             "; kod: 32]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testing::LogCapture log;
        MemoryFs fs = start(true);
        fs.before_open = [&](const std::string& p) {
            if (p == c.held) fs.node(p).locked = true;
        };
        MemorySwapFs port(fs);
        port.owned = OLD_OWNED;
        EXPECT_NO_THROW(run_swap(port, STAGING, TARGET, BACKUP));
        EXPECT_EQ(log.messages(), Names{c.logged});
        Tree want = new_version(true);
        for (const std::string& stays : {c.held, MemoryFs::parent(c.held), MemoryFs::parent(c.held) + "\\" + STAGING_TAG})
            want[stays] = fs.kind(stays);
        EXPECT_EQ(tree_of(fs), want);
        EXPECT_TRUE(fs.has(MemoryFs::parent(c.held) + "\\" + STAGING_TAG)) << "the folder keeps its tag";
    }
}

// Each change of the swap is a step named after what it changes, and the
// steps that end at a crash point (crash_point.h) are named as its table
// says: the crash tests stop there by that name.
TEST(SwapSteps, EveryChangeIsAStepWhoseNameFindsItsCrashPoint) {
    using Seen = std::vector<std::pair<std::string, std::string>>;  // step, crash point
    const std::string moved_out = "swap.moved_out", moved_in = "swap.moved_in";
    struct Start {
        const char* title;
        bool installed;
        bool empty_target;
        Seen steps;
    };
    const Start starts[] = {
        {"fresh", false, false,
         {{"untag staging", "swap.fresh_untagged"}, {"rename staging to target", "swap.fresh_renamed"}}},
        {"fresh into an empty folder", false, true,
         {{"untag staging", "swap.fresh_untagged"},
          {"remove empty target", ""},
          {"rename staging to target", "swap.fresh_renamed"}}},
        {"update", true, false,
         {{"make backup", "swap.backup_created"},  // the folder, then its tag
          {"make backup", "swap.backup_created"},
          {"move out " + EXE_NAME, moved_out},
          {"move out " + INTERNAL_DIR, moved_out},
          {"move out old_only.txt", moved_out},
          {"move out " + MARKER_NAME, moved_out},
          {"move in " + EXE_NAME, moved_in},
          {"move in README.txt", moved_in},
          {"move in " + INTERNAL_DIR, moved_in},
          {"move in " + MARKER_NAME, moved_in}}},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.title);
        Seen seen;
        for (int k = 1;; ++k) {
            MemoryFs fs = start(s.installed);
            if (s.empty_target) fs.add_dir(TARGET);
            MemorySwapFs port(fs);
            port.owned = OLD_OWNED;
            port.fail_at = k;
            try {
                run_swap(port, STAGING, TARGET, BACKUP);
                break;  // no k-th change
            } catch (const SetupError& e) {
                const std::string& step = e.context().step;
                seen.emplace_back(step, std::string(step_crash_point(step)));
            }
        }
        EXPECT_EQ(seen, s.steps);
    }
    EXPECT_EQ(step_crash_point("remove backup"), "swap.backup_removed");
    EXPECT_EQ(step_crash_point("move outside"), "") << "a name covers others only up to its blank";
}

}  // namespace
}  // namespace kes
