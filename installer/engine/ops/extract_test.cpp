// Where package members land (portable rules).
#include <gtest/gtest.h>

#include "installer/engine/ops/extract.h"

namespace kes {
namespace {

TEST(MemberDestination, OrdinaryNamesLandAtTheirRelativePaths) {
    const std::string root = "C:\\Apps\\Kestrune.~kesetup-new";
    EXPECT_EQ(member_destination(root, "Kestrune.exe"), root + "\\Kestrune.exe");
    EXPECT_EQ(member_destination(root, "_internal/sub/a.dll"), root + "\\_internal\\sub\\a.dll");
    // The trailing slash that marks a folder member is gone from the result, so the path can be
    // handed on as a plain folder path.
    EXPECT_EQ(member_destination(root, "_internal/"), root + "\\_internal");
    EXPECT_EQ(member_destination(root, "ünïcode/ağaç.txt"), root + "\\ünïcode\\ağaç.txt");
}

TEST(MemberDestination, NamesThatCouldLeaveTheFolderAreRefused) {
    const std::string root = "C:\\Apps\\Kestrune.~kesetup-new";
    // Some of these would stay inside the folder: "a/./b" and "x." are refused for their form
    // alone. "a/../../x.txt" goes down one level and up two, ending beside the root.
    for (const char* name :
         {"../x.txt", "..\\x.txt", "a/../../x.txt", "/abs.txt", "\\abs.txt", "C:x.txt", "C:/x.txt", "C:\\x.txt",
          "//server/share/x", "\\\\server\\share\\x", "\\\\?\\C:\\x", "a:b", "a/b:stream", "CON", "sub/nul.txt",
          "x.", "x ", "a/./b", "", "/"}) {
        EXPECT_FALSE(member_destination(root, name).has_value()) << name;
    }
}

}  // namespace
}  // namespace kes
