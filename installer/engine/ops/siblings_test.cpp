// Where an install or update does its moves.
#include <gtest/gtest.h>

#include "installer/engine/ops/siblings.h"

namespace kes {
namespace {

TEST(SwapPlace, BesideTheFolderALinkResolvesTo) {
    struct Case {
        const char* install_dir;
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
        EXPECT_EQ(p.staging, std::string(c.folder) + ".~kesetup-new");
        EXPECT_EQ(p.backup, std::string(c.folder) + ".~kesetup-old");
    }
}

}  // namespace
}  // namespace kes
