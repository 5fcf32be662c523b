// Tests of the code page 437 table.
#include "installer/engine/archive/code_page.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kes {
namespace {

TEST(Cp437, FullTable) {
    EXPECT_EQ(cp437_to_utf8("Az09 ~"), "Az09 ~");
    EXPECT_EQ(cp437_to_utf8("\x80\x81\x82"), "Çüé");
    EXPECT_EQ(cp437_to_utf8("\x9e\x9f"), "₧ƒ");
    EXPECT_EQ(cp437_to_utf8("\xb0\xc5\xdb"), "░┼█");
    EXPECT_EQ(cp437_to_utf8("\xe1\xe3\xea"), "ßπΩ");
    EXPECT_EQ(cp437_to_utf8("\xfb\xfc\xfd\xfe\xff"), "√ⁿ²■\u00a0");
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    const std::string utf8 = cp437_to_utf8(all);
    // 128 ASCII bytes; the upper half: 1 two-byte... all are two or three bytes.
    EXPECT_GT(utf8.size(), 128u + 2 * 128u);
    std::set<std::string> distinct;
    for (int c = 128; c < 256; ++c) distinct.insert(cp437_to_utf8(std::string(1, static_cast<char>(c))));
    EXPECT_EQ(distinct.size(), 128u);
}

}  // namespace
}  // namespace kes
