#include <gtest/gtest.h>
#include <windows.h>

#include "installer/base/fs_win.h"
#include "installer/base/path_text.h"
#include "installer/foundation/overlay.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kes {
namespace {

// Stands in for the program's link-safe tree removal: the data folders of
// this test hold plain files only.
bool remove_flat_folder(const std::string& dir) {
    for (const std::string& name : win::list_dir(dir)) {
        const std::string path = join_path(dir, name);
        SetFileAttributesW(win::long_path(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(win::long_path(path).c_str());
    }
    return RemoveDirectoryW(win::long_path(dir).c_str()) != 0;
}

// Data folders of other runs: one whose owner is gone goes, a live one stays,
// and one that another setup has only just made (no lock file yet) stays too.
TEST(DataFolders, StaleOnesAreRemovedLiveAndNewOnesStay) {
    const testing::TempDir scratch_dir("kes-datafolders");
    const std::string& scratch = scratch_dir.root();
    testing::ScopedEnv env;
    env.set("TMP", scratch);
    env.set("TEMP", scratch);

    auto make = [&](const std::string& name, bool with_lock) {
        std::string dir = join_path(scratch, name);
        win::create_dirs(dir);
        win::write_file(join_path(dir, "payload.json"), "{}");
        if (with_lock) win::write_file(join_path(dir, ".lock"), "");
        return dir;
    };
    const std::string gone_owner = make("Kestrune-data-gone", true);
    const std::string just_made = make("Kestrune-data-new", false);
    const std::string old_unlocked = make("Kestrune-data-old", false);
    const std::string live = make("Kestrune-data-live", true);
    HANDLE held = CreateFileW(win::long_path(join_path(live, ".lock")).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        HANDLE h = CreateFileW(win::long_path(old_unlocked).c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FILETIME long_ago{0, 0x01D00000};  // around 2014
        SetFileTime(h, nullptr, nullptr, &long_ago);
        CloseHandle(h);
    }

    // Without a removal that is known not to follow links, nothing goes.
    set_data_dir_remover(nullptr);
    cleanup_stale_resource_dirs();
    EXPECT_TRUE(win::exists(join_path(gone_owner, "payload.json")));

    set_data_dir_remover(&remove_flat_folder);
    cleanup_stale_resource_dirs();
    set_data_dir_remover(nullptr);

    EXPECT_FALSE(win::exists(gone_owner));
    EXPECT_FALSE(win::exists(old_unlocked));
    EXPECT_TRUE(win::exists(join_path(just_made, "payload.json")));
    EXPECT_TRUE(win::exists(join_path(live, "payload.json")));
    CloseHandle(held);
}

}  // namespace
}  // namespace kes
