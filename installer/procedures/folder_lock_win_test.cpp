/*
 * Checks the folder lock against real mutexes: the name it derives, the wait and refusal when
 * another holder exists, and the silent path when the folder is free. Holder plays the other run
 * by taking the lock on its own thread and keeping it until released. The contested test first
 * lets the timeout pass, then frees the lock during a second, longer wait. Messages are compared
 * word for word, so that test switches the language and sets it back at its end.
 */
#include "installer/procedures/folder_lock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "installer/base/fs_win.h"
#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace kes {
namespace {

TEST(FolderLock, OneNamePerFolderHoweverItIsWritten) {
    testing::TempDir dir;
    const std::string folder = dir.make_dir("Apps\\Kestrune");
    dir.make_dir("Apps\\sub");
    const std::string name = folder_lock_name(folder);
    EXPECT_EQ(name.rfind("Local\\Kestrune-setup-", 0), 0u) << name;
    for (const std::string& same : {folder + "\\", dir.path("APPS\\kestrune"), dir.path("Apps\\sub\\..\\Kestrune")})
        EXPECT_EQ(folder_lock_name(same), name) << same;
    EXPECT_NE(folder_lock_name(dir.path("Apps\\Kestrune2")), name);
    // A folder of 20,000 characters still gives a short name.
    std::string deep = dir.root();
    while (deep.size() < 20000) deep += "\\abcdefghij";
    // The length doesn't depend on the path: 21 characters of prefix and 32 hex digits make 53.
    EXPECT_LT(folder_lock_name(deep).size(), 64u);
}

// A thread of its own stands in for another run: a mutex belongs to a thread.
class Holder {
public:
    // Returns only after the thread has tried the lock, so held() is already settled. On the
    // test's own thread a second try would succeed at once, as a mutex lets its owner in again.
    explicit Holder(const std::string& folder) {
        thread_ = std::thread([this, folder] {
            FolderLock lock = try_lock_folder(folder, 0);
            held_ = lock.held();
            // Set after held_, because the constructor goes on as soon as it sees this.
            taken_ = true;
            while (!release_) Sleep(10);
        });
        while (!taken_) Sleep(10);
    }
    ~Holder() { release(); }
    // Once the join returns, the thread's FolderLock is destroyed and the folder free. A second
    // call, as from the destructor, finds nothing to join.
    void release() {
        release_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool held() const { return held_; }

private:
    std::atomic<bool> taken_{false}, held_{false}, release_{false};
    std::thread thread_;
};

TEST(FolderLock, ASecondRunWaitsThenGivesUpHavingChangedNothing) {
    set_language("en");
    testing::LogCapture log;
    testing::TempDir dir;
    const std::string folder = dir.make_dir("Kestrune");
    Holder other(folder);
    ASSERT_TRUE(other.held());
    std::vector<std::string> reported;
    const Progress progress = [&](double, const std::string& text) { reported.push_back(text); };
    int code = -1;
    try {
        lock_folder(folder, progress, 0.3);
    } catch (const SetupError& e) {
        code = e.code;
        EXPECT_STREQ(e.what(), "Another setup or uninstall is working on this folder; nothing was changed. Try again "
                               "in a moment.");
    }
    EXPECT_EQ(code, EXIT_RUNNING);
    EXPECT_EQ(reported, std::vector<std::string>{"Waiting for another setup or uninstall in this folder to finish…"});
    // The failed run logs once, before it waits; giving up adds no line.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "bu klasörde başka bir kurulum ya da kaldırma sürüyor; en çok 0 sn bekleniyor: " +
                                     folder);

    // Let go within the wait: the second run goes on.
    std::thread later([&other] {
        // Long enough for the call below to find the lock taken and start waiting, far below its
        // 20 seconds.
        Sleep(300);
        other.release();
    });
    EXPECT_TRUE(lock_folder(folder, progress, 20.0).held());
    // Must come before other goes out of scope, as this thread still uses it.
    later.join();
    set_language("tr");
}

TEST(FolderLock, NoWaitAndNoLineWhenFree) {
    testing::LogCapture log;
    testing::TempDir dir;
    int reports = 0;
    // Kept in a variable so it is still held when the other folder is tried below.
    FolderLock lock = lock_folder(dir.make_dir("Kestrune"), [&](double, const std::string&) { ++reports; });
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(log.messages().empty());
    // Another folder is another lock.
    EXPECT_TRUE(try_lock_folder(dir.make_dir("Other"), 0).held());
}

}  // namespace
}  // namespace kes
