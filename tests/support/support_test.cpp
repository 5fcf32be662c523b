// The promises the other tests rely on: the environment comes back exactly
// (absence included), a temporary folder goes even where a plain removal
// would stop, and a log record keeps a line break of its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "installer/base/env.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <filesystem>
#endif

namespace kes::testing {
namespace {

TEST(ScopedEnv, PutsBackTheValueOrTheAbsence) {
    const struct {
        const char* name;
        std::optional<std::string> before;
    } cases[] = {{"KES_SUPPORT_TEST_ABSENT", std::nullopt},
                 {"KES_SUPPORT_TEST_EMPTY", std::string()},
                 {"KES_SUPPORT_TEST_SET", std::string("değer")}};
    for (const auto& c : cases) {
        env_set(c.name, c.before);
        {
            ScopedEnv env;
            env.set(c.name, std::string("first"));
            env.set(c.name, std::nullopt);
            env.set(c.name, std::string("second"));
            EXPECT_EQ(env_get(c.name), "second");
        }
        EXPECT_EQ(env_get(c.name), c.before) << c.name;
        env_set(c.name, std::nullopt);
    }
}

TEST(LogCapture, ReadsTheRecordsOfTheLogWrittenIntoTemp) {
    LogCapture cap;
    EXPECT_EQ(env_get("TEMP"), cap.dir());
    EXPECT_TRUE(cap.messages().empty());
    EXPECT_EQ(log_messages("[2026-01-02 03:04:05 12] bir\r\n[2026-01-02 03:04:05 12] iki\nsatır\r\nno prefix"),
              (std::vector<std::string>{"bir", "iki\nsatır", "no prefix"}));
}

#ifndef _WIN32
// A read-only folder keeps its entries from a plain removal on Linux; a link
// inside is removed as a link and what it points at stays.
TEST(TempDir, GoesWithReadOnlyFoldersButNotThroughLinks) {
    namespace fs = std::filesystem;
    TempDir outside;
    outside.write("kept.txt", "x");
    std::string root;
    {
        TempDir dir;
        root = dir.root();
        std::string deep = "d";
        while (dir.path(deep).size() < 300) deep += "\\a-rather-long-folder-name";
        dir.write(deep + "\\file.txt", "bytes");
        fs::permissions(fs::path(dir.root()) / "d", fs::perms::owner_read | fs::perms::owner_exec);
        fs::create_directory_symlink(outside.root(), fs::path(dir.root()) / "link");
        ASSERT_TRUE(dir.exists("link\\kept.txt"));
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"d", "link"}));
    }
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(outside.exists("kept.txt"));
}
#endif

}  // namespace
}  // namespace kes::testing
