// Sibling names and where package members land (portable rules).
#include <gtest/gtest.h>

#include "installer/engine/ops/crash_point.h"
#include "installer/engine/ops/staging.h"

namespace kes {
namespace {

TEST(Sibling, IsTheFolderNameWithTheSuffixInTheSameParent) {
    EXPECT_EQ(sibling("C:\\Apps\\Kestrune", ".~kesetup-old"), "C:\\Apps\\Kestrune.~kesetup-old");
    // A trailing backslash is dropped before the suffix is added; kept, it would give
    // C:\Apps\Kestrune\.~kesetup-new, an entry inside the folder instead of one beside it.
    EXPECT_EQ(sibling("C:\\Apps\\Kestrune\\", ".~kesetup-new"), "C:\\Apps\\Kestrune.~kesetup-new");
    EXPECT_EQ(sibling("\\\\srv\\share\\K", ".~kesetup-new"), "\\\\srv\\share\\K.~kesetup-new");
}

TEST(SwapPlace, BesideTheFolderALinkResolvesTo) {
    struct Case {
        const char* install_dir;
        // nullopt stands for a folder that is not a link; an empty target also falls back to
        // install_dir, as the third case checks.
        std::optional<std::string> link_target;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Apps\\Kestrune", std::nullopt, "C:\\Apps\\Kestrune"},
        // A junction on C: leading to D:: every move happens on D:, beside the target.
        {"C:\\Apps\\Kestrune", std::string("D:\\Real\\Kestrune"), "D:\\Real\\Kestrune"},
        {"C:\\Apps\\Kestrune", std::string(""), "C:\\Apps\\Kestrune"},
    };
    for (const auto& c : cases) {
        SwapPlace p = swap_place(c.install_dir, c.link_target);
        EXPECT_EQ(p.folder, c.folder);
        // Both siblings derive from the resolved folder, so the junction case expects
        // D:\Real\Kestrune.~kesetup-new and nothing beside the link on C:.
        EXPECT_EQ(p.staging, std::string(c.folder) + ".~kesetup-new");
        EXPECT_EQ(p.backup, std::string(c.folder) + ".~kesetup-old");
    }
}

TEST(MemberDestination, OrdinaryNamesLandAtTheirRelativePaths) {
    const std::string root = "C:\\Apps\\Kestrune.~kesetup-new";
    EXPECT_EQ(member_destination(root, "Kestrune.exe"), root + "\\Kestrune.exe");
    EXPECT_EQ(member_destination(root, "_internal/sub/a.dll"), root + "\\_internal\\sub\\a.dll");
    // The closing slash marks a folder member; its destination carries no trailing separator.
    EXPECT_EQ(member_destination(root, "_internal/"), root + "\\_internal");
    EXPECT_EQ(member_destination(root, "ünïcode/ağaç.txt"), root + "\\ünïcode\\ağaç.txt");
}

TEST(MemberDestination, NamesThatCouldLeaveTheFolderAreRefused) {
    const std::string root = "C:\\Apps\\Kestrune.~kesetup-new";
    // Besides climbing and absolute paths, this covers stream names, reserved devices even with an
    // extension, and a final dot or space, which Win32 normally strips, so "x." could land on "x".
    // One nullopt makes extract_payload reject the package before it writes any member.
    for (const char* name :
         {"../x.txt", "..\\x.txt", "a/../../x.txt", "/abs.txt", "\\abs.txt", "C:x.txt", "C:/x.txt", "C:\\x.txt",
          "//server/share/x", "\\\\server\\share\\x", "\\\\?\\C:\\x", "a:b", "a/b:stream", "CON", "sub/nul.txt",
          "x.", "x ", "a/./b", "", "/"}) {
        EXPECT_FALSE(member_destination(root, name).has_value()) << name;
    }
}

TEST(CrashSpec, NamesOnePointAndOneOccurrence) {
    // Without a number the spec means the first occurrence; ":3" selects the third alone.
    EXPECT_TRUE(crash_spec_matches("swap.done", "swap.done", 1));
    EXPECT_FALSE(crash_spec_matches("swap.done", "swap.done", 2));
    EXPECT_TRUE(crash_spec_matches("swap.moved_out:3", "swap.moved_out", 3));
    EXPECT_FALSE(crash_spec_matches("swap.moved_out:3", "swap.moved_out", 2));
    // The point name must match whole, not as a prefix.
    EXPECT_FALSE(crash_spec_matches("swap.moved", "swap.moved_out", 1));
    // Text after the number voids the spec; it is not read as 3.
    EXPECT_FALSE(crash_spec_matches("swap.moved_out:3x", "swap.moved_out", 3));
    EXPECT_FALSE(crash_spec_matches("", "swap.done", 1));
}

}  // namespace
}  // namespace kes
