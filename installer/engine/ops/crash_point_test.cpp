// How a crash point is named for a test run.
#include <gtest/gtest.h>

#include "installer/engine/ops/crash_point.h"

namespace kes {
namespace {

TEST(CrashSpec, NamesOnePointAndOneOccurrence) {
    EXPECT_TRUE(crash_spec_matches("swap.done", "swap.done", 1));
    EXPECT_FALSE(crash_spec_matches("swap.done", "swap.done", 2));
    EXPECT_TRUE(crash_spec_matches("swap.moved_out:3", "swap.moved_out", 3));
    EXPECT_FALSE(crash_spec_matches("swap.moved_out:3", "swap.moved_out", 2));
    EXPECT_FALSE(crash_spec_matches("swap.moved", "swap.moved_out", 1));
    EXPECT_FALSE(crash_spec_matches("swap.moved_out:3x", "swap.moved_out", 3));
    EXPECT_FALSE(crash_spec_matches("", "swap.done", 1));
}

}  // namespace
}  // namespace kes
