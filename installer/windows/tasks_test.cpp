/*
 * Tests the choice and removal of scheduled tasks without a real scheduler. FakeStore hands out a
 * prepared task list, throws where a test orders it to, and records each call, so the tests can
 * check the order of the steps as well as the returned names. LogCapture shows which failures were
 * logged, and text_inside replaces the file-system comparison with one on the path texts alone.
 */
#include "installer/windows/tasks.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "installer/base/path_text.h"
#include "installer/engine/core/validate.h"
#include "tests/support/log_capture.h"

namespace kes {
namespace {

using testing::LogCapture;

// Comparison of absolute path texts, as the comparable form compares them
// once nothing on the way is a link.
bool text_inside(const std::string& child, const std::string& parent) {
    // Both sides are folded first, so paths that differ just in letter case count as the same.
    return comparable_inside(fold_case(child), fold_case(parent));
}

// A scheduler folder in memory, with failures to order.
class FakeStore : public TaskStore {
public:
    bool folder_exists = true;
    std::vector<TaskInfo> tasks;
    bool list_fails = false;
    std::set<std::string> undeletable;
    bool folder_delete_fails = false;

    // Each method records its call before it may throw, so a failed attempt appears here as well.
    std::vector<std::string> calls;  // what was done, in order

    std::optional<std::vector<TaskInfo>> list_tasks() override {
        calls.push_back("list");
        if (list_fails) throw std::runtime_error("The RPC server is unavailable.");
        if (!folder_exists) return std::nullopt;
        return tasks;
    }
    // The task list itself is left unchanged. Tests judge deletions by the recorded calls and the
    // returned names, not by what tasks still holds.
    void delete_task(const std::string& name) override {
        calls.push_back("delete " + name);
        if (undeletable.count(name)) throw std::runtime_error("Access is denied.");
    }
    void delete_folder() override {
        calls.push_back("delete folder");
        if (folder_delete_fails) throw std::runtime_error("The directory is not empty.");
    }
};

const std::string DIR = "C:\\Users\\u\\AppData\\Local\\Programs\\Kestrune";
// The path list is always present here, even when empty, which means a task without a program to
// start. An unreadable definition has to be built as a TaskInfo with nullopt instead.
TaskInfo exec_task(std::string name, std::vector<std::string> paths) { return {std::move(name), std::move(paths)}; }

TEST(TaskRunsFrom, ByEachActionPath) {
    struct Case {
        std::vector<std::string> paths;
        bool ours;
    };
    // The sibling case turns the folder into "Kestrune2", which a plain prefix comparison would
    // accept. The case with two actions puts the foreign program first, so the check must go on
    // after a miss. In the last case the first path is empty and the second is nothing but quotes;
    // both are skipped before the comparison.
    const Case cases[] = {
        {{DIR + "\\Kestrune.exe"}, true},
        {{"\"" + DIR + "\\Kestrune.exe\""}, true},                  // quoted
        {{"\"\"" + DIR + "\\Kestrune.exe\""}, true},                // quotes stripped from both ends, however many
        {{"c:\\users\\U\\appdata\\local\\programs\\KESTRUNE\\_internal\\helper.exe"}, true},  // letter case
        {{DIR}, true},                                              // the folder itself
        {{"C:\\Other\\Kestrune\\Kestrune.exe"}, false},             // another installation
        {{DIR + "2\\Kestrune.exe"}, false},                         // a sibling whose name merely begins alike
        {{"C:\\Windows\\notepad.exe", DIR + "\\Kestrune.exe"}, true},  // one of two actions
        {{}, false},                                                // no executable action
        {{"", "\"\""}, false},                                      // empty paths, and quotes only
    };
    for (const auto& c : cases)
        EXPECT_EQ(task_runs_from(exec_task("t", c.paths), DIR, text_inside), c.ours)
            << (c.paths.empty() ? "(none)" : c.paths.back());
    // A definition that could not be read is not ours.
    EXPECT_FALSE(task_runs_from(TaskInfo{"t", std::nullopt}, DIR, text_inside));
}

TEST(RemoveScheduledTasks, NoFolderGivesNothingAndNoLogLine) {
    LogCapture cap;
    FakeStore store;
    store.folder_exists = false;
    EXPECT_TRUE(remove_scheduled_tasks(DIR, store, text_inside).empty());
    // A missing folder ends the run right after the listing: no attempt is made to delete it,
    // unlike the existing but empty folder further down.
    EXPECT_EQ(store.calls, std::vector<std::string>{"list"});
    EXPECT_TRUE(cap.messages().empty());
}

TEST(RemoveScheduledTasks, OursGoThenTheEmptiedFolder) {
    LogCapture cap;
    FakeStore store;
    store.tasks = {exec_task("Tarama 1", {"\"" + DIR + "\\Kestrune.exe\""}),
                   exec_task("Tarama 2 (hidden)", {DIR + "\\Kestrune.exe"})};
    EXPECT_EQ(remove_scheduled_tasks(DIR, store, text_inside),
              (std::vector<std::string>{"Tarama 1", "Tarama 2 (hidden)"}));
    // The folder may be deleted after the last task and not before, so the whole sequence is
    // compared.
    EXPECT_EQ(store.calls,
              (std::vector<std::string>{"list", "delete Tarama 1", "delete Tarama 2 (hidden)", "delete folder"}));
    EXPECT_TRUE(cap.messages().empty());
}

TEST(RemoveScheduledTasks, EmptyFolderIsDeleted) {
    // The folder exists by default and holds no tasks, so the list is present but empty. Nothing
    // remains, and the folder is deleted although no task was.
    FakeStore store;
    EXPECT_TRUE(remove_scheduled_tasks(DIR, store, text_inside).empty());
    EXPECT_EQ(store.calls, (std::vector<std::string>{"list", "delete folder"}));
}

TEST(RemoveScheduledTasks, AnyRemainingTaskKeepsTheFolder) {
    // Three different reasons to keep a task: its program lies elsewhere, it starts no program, or
    // its definition could not be read.
    const TaskInfo keepers[] = {
        exec_task("elsewhere", {"C:\\Copy\\Kestrune.exe"}),
        exec_task("no program", {}),
        TaskInfo{"unreadable", std::nullopt},
    };
    for (const auto& keeper : keepers) {
        // A fresh store for each keeper, so that each reason alone must be enough to keep the
        // folder. The recorded calls must end without "delete folder".
        FakeStore store;
        store.tasks = {exec_task("ours", {DIR + "\\Kestrune.exe"}), keeper};
        EXPECT_EQ(remove_scheduled_tasks(DIR, store, text_inside), std::vector<std::string>{"ours"});
        EXPECT_EQ(store.calls, (std::vector<std::string>{"list", "delete ours"})) << keeper.name;
    }
}

TEST(RemoveScheduledTasks, UndeletableTaskIsLoggedAndKeepsTheFolder) {
    LogCapture cap;
    FakeStore store;
    // The locked task comes first to show that its failure does not stop the loop: "free" is still
    // deleted. The locked one then counts as remaining, so the folder is not touched.
    store.tasks = {exec_task("locked", {DIR + "\\Kestrune.exe"}), exec_task("free", {DIR + "\\Kestrune.exe"})};
    store.undeletable = {"locked"};
    EXPECT_EQ(remove_scheduled_tasks(DIR, store, text_inside), std::vector<std::string>{"free"});
    EXPECT_EQ(store.calls, (std::vector<std::string>{"list", "delete locked", "delete free"}));
    EXPECT_EQ(cap.messages(), std::vector<std::string>{"görev silinemedi locked: Access is denied."});
}

TEST(RemoveScheduledTasks, FolderThatCannotGoIsLogged) {
    LogCapture cap;
    FakeStore store;
    store.tasks = {exec_task("ours", {DIR + "\\Kestrune.exe"})};
    store.folder_delete_fails = true;
    // The tasks are gone before the folder fails, so their names must still be returned.
    EXPECT_EQ(remove_scheduled_tasks(DIR, store, text_inside), std::vector<std::string>{"ours"});
    EXPECT_EQ(cap.messages(), std::vector<std::string>{"görev klasörü silinemedi: The directory is not empty."});
}

TEST(RemoveScheduledTasks, EnumerationFailureIsLoggedNeverThrown) {
    LogCapture cap;
    FakeStore store;
    store.list_fails = true;
    // The exception from list_tasks must end in one log line and an empty result. Should it
    // escape, the test would fail here.
    EXPECT_TRUE(remove_scheduled_tasks(DIR, store, text_inside).empty());
    EXPECT_EQ(cap.messages(),
              std::vector<std::string>{"zamanlanmış görevler atlandı: The RPC server is unavailable."});
}

TEST(RemoveScheduledTasks, FailureMidwayKeepsWhatWasDeleted) {
    LogCapture cap;
    FakeStore store;
    store.tasks = {exec_task("first", {DIR + "\\Kestrune.exe"}), exec_task("second", {DIR + "\\Kestrune.exe"})};
    // The comparison itself failing stands for any unexpected failure on the way.
    int calls = 0;
    // Each task has one path and thus causes one comparison, so the second call belongs to the
    // second task. It throws outside the inner try block around delete_task and so reaches the
    // outer handler, which ends the run.
    auto failing_second = [&](const std::string& child, const std::string& parent) {
        if (++calls == 2) throw std::runtime_error("boom");
        return text_inside(child, parent);
    };
    // The first task was deleted before the failure and must still be reported.
    EXPECT_EQ(remove_scheduled_tasks(DIR, store, failing_second), std::vector<std::string>{"first"});
    EXPECT_EQ(cap.messages(), std::vector<std::string>{"zamanlanmış görevler atlandı: boom"});
}

}  // namespace
}  // namespace kes
