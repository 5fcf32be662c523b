/*
 * Checks that conversions keep text within and beyond the basic plane, and that malformed UTF-8 is
 * detected and replaced.
 */
#include <gtest/gtest.h>

#include "installer/base/utf.h"

namespace kes {
namespace {

TEST(Utf, RoundTripsBeyondTheBasicPlane) {
    const std::string s = "Kestrune İı ş العربية 😀";
    EXPECT_EQ(from_utf16(to_utf16(s)), s);
    EXPECT_EQ(narrow(widen(s)), s);
    EXPECT_EQ(to_utf16("😀").size(), 2u);
}

TEST(Utf, InvalidInputBecomesReplacementAndIsDetected) {
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong "/"
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));   // truncated
    EXPECT_TRUE(is_valid_utf8("ğüşİ"));
    // The literals are split because the hex escape would otherwise take the b as another digit.
    EXPECT_EQ(from_utf16(to_utf16("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace kes
