/*
 * Pins how lists, seconds and booleans are spelled in log text.
 */
#include <gtest/gtest.h>

#include "installer/foundation/log.h"

namespace kes {
namespace {

TEST(LogFormat, ValuesAsTheLogWritesThem) {
    EXPECT_EQ(log_list({}), "[]");
    EXPECT_EQ(log_list({"a", "b"}), "['a', 'b']");
    // 1.25 is an exact tie, expected to go to the even digit.
    EXPECT_EQ(log_seconds(1.25), "1.2");
    EXPECT_EQ(log_seconds(0.04), "0.0");
    EXPECT_EQ(log_bool(true), "True");
}

}  // namespace
}  // namespace kes
