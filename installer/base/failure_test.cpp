#include <gtest/gtest.h>

#include "installer/base/failure.h"

namespace kes {
namespace {

// The log's account of where a failure happened names only what is known.
TEST(Failure, LogSuffixNamesWhatIsKnown) {
    struct Case {
        FailureContext context;
        const char* suffix;
    };
    const Case cases[] = {
        {{}, ""},
        {{.step = "swap/move out a"}, " [adım: swap/move out a]"},
        {{.call = "CreateFileW", .code = 32}, " [çağrı: CreateFileW; kod: 32]"},
        {{.step = "s", .call = "c", .path = "C:\\p", .code = 5}, " [adım: s; çağrı: c; yol: C:\\p; kod: 5]"},
        // An NTSTATUS in hexadecimal, however it was stored (negative as NTSTATUS is signed, or not).
        {{.call = "BCryptHashData", .code = -1073741515, .code_is_status = true},
         " [çağrı: BCryptHashData; kod: 0xC0000135]"},
        {{.call = "NtReadFile", .code = 0xC0000011, .code_is_status = true}, " [çağrı: NtReadFile; kod: 0xC0000011]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.context.log_suffix(), c.suffix);
}

TEST(Failure, TextLosesSurroundingBlanksAndContextSurvivesAStep) {
    EXPECT_EQ(failure_text(std::runtime_error(" Access is denied.\r\n")), "Access is denied.");
    EXPECT_EQ(failure_text(std::runtime_error("\r\n")), "");
    std::runtime_error plain("x");
    add_step(plain, "swap");  // no context to add to: unchanged, no failure
    EXPECT_TRUE(context_of(plain).empty());
    ContextError e("y");
    add_step(e, "inner");
    add_step(e, "outer");
    EXPECT_EQ(context_of(e).step, "outer/inner");
}

}  // namespace
}  // namespace kes
