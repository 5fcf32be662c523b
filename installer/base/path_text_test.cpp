/*
 * Pins down the path rules on literal paths, with no file system, so the tests run on any
 * platform. Folding and comparison come first, then the tables for absolute_form and plain_form,
 * then root detection and the splitting and joining functions. The tables hold input beside
 * expected output, so a new rule is usually one more row.
 */
#include <gtest/gtest.h>

#include "installer/base/path_text.h"

namespace kes {
namespace {

TEST(PathText, FoldCaseIsLocaleFree) {
    // A Turkish user name must fold the same way whatever the user's language.
    EXPECT_EQ(fold_case("C:/Users/İSMAİL/Desktop"), "c:\\users\\ismail\\desktop");
    EXPECT_EQ(fold_case("C:\\Users\\IŞIL"), "c:\\users\\işil");
    // Each letter is mapped by itself, so the last capital sigma becomes σ and not the word-final
    // ς.
    EXPECT_EQ(fold_case("ÄÖÜ ΣΑΣ ЖУК"), "äöü σασ жук");
    EXPECT_TRUE(same_text_ci("C:\\Apps\\Kestrune", "c:/APPS/kestrune"));
    EXPECT_FALSE(same_text_ci("C:\\Apps\\Kestrune", "C:\\Apps\\Kestrune2"));
}

// One row: path is resolved against cwd, which must itself be absolute.
struct AbsCase { const char* path; const char* cwd; const char* expected; };

// The cwd stays on D: so that the drive-relative rows differ: D:K lands in D:\w, while C:K falls
// back to the root of C:.
TEST(PathText, AbsoluteForm) {
    const AbsCase cases[] = {
        {"C:\\Apps\\K", "D:\\w", "C:\\Apps\\K"},
        {"C:/Apps//K/", "D:\\w", "C:\\Apps\\K"},
        {"C:\\Apps\\.\\x\\..\\K", "D:\\w", "C:\\Apps\\K"},
        {"C:\\..\\..", "D:\\w", "C:\\"},
        {"K", "D:\\w", "D:\\w\\K"},
        {"..\\K", "D:\\w\\sub", "D:\\w\\K"},
        {"\\K", "D:\\w", "D:\\K"},
        {"D:K", "D:\\w", "D:\\w\\K"},
        {"C:K", "D:\\w", "C:\\K"},
        {"\\\\server\\share\\a\\..\\b", "D:\\w", "\\\\server\\share\\b"},
        {"C:\\", "D:\\w", "C:\\"},
    };
    // EXPECT_EQ goes on after a failure, and the streamed path tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(absolute_form(c.path, c.cwd), c.expected) << c.path;
}

TEST(PathText, PlainForm) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\\\\?\\C:\\Users\\a\\Kestrune", "C:\\Users\\a\\Kestrune"},
        {"\\??\\D:\\Apps\\Kestrune", "D:\\Apps\\Kestrune"},
        {"\\\\?\\UNC\\server\\share\\Kestrune", "\\\\server\\share\\Kestrune"},
        {"\\??\\unc\\server\\share", "\\\\server\\share"},
        {"C:/Users/a/Kestrune", "C:\\Users\\a\\Kestrune"},
        {"C:\\plain", "C:\\plain"},
        // Device paths other than a drive or a share stay as they are, and are refused later.
        {"\\\\?\\Volume{0}\\x", "\\\\?\\Volume{0}\\x"},
        {"\\\\.\\C:\\x", "\\\\.\\C:\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_form(c.in), c.out) << c.in;
}

// A drive without a root, a root without a drive and a server without a share each lack a part, so
// none of them is absolute.
TEST(PathText, AbsoluteNeedsDriveAndRoot) {
    EXPECT_TRUE(is_absolute("C:\\Apps"));
    EXPECT_TRUE(is_absolute("c:/Apps"));
    EXPECT_TRUE(is_absolute("\\\\server\\share"));
    EXPECT_TRUE(is_absolute("\\\\?\\C:\\x"));
    EXPECT_FALSE(is_absolute("C:Apps"));
    EXPECT_FALSE(is_absolute("\\Apps"));
    EXPECT_FALSE(is_absolute("\\\\server"));
    EXPECT_FALSE(is_absolute("Kestrune"));
}

TEST(PathText, Components) {
    EXPECT_EQ(parent_path("C:\\a\\b"), "C:\\a");
    // The root keeps its separator, because C: alone would mean the current folder of that drive.
    EXPECT_EQ(parent_path("C:\\a"), "C:\\");
    EXPECT_EQ(parent_path("C:\\"), "C:\\");
    EXPECT_EQ(base_name("C:\\a\\Kestrune\\"), "Kestrune");
    EXPECT_EQ(base_name("C:\\"), "");
    EXPECT_EQ(join_path("C:\\a\\", "b"), "C:\\a\\b");
    EXPECT_EQ(join_path("C:\\a", "\\\\s\\h\\x"), "\\\\s\\h\\x");
    EXPECT_EQ(strip_trailing_seps("C:\\a\\\\"), "C:\\a");
    EXPECT_EQ(strip_trailing_seps("C:\\"), "C:\\");
    EXPECT_EQ(drive_of("c:\\x"), "c:");
    EXPECT_EQ(drive_of("\\\\srv\\share\\x"), "\\\\srv\\share");
}

}  // namespace
}  // namespace kes
