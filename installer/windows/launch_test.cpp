/*
 * Pins the exact text that the environment and command line helpers produce from literal input.
 * The environment map is checked in both directions, round trip included, and clean_child_env() is
 * checked against variables first put into this process's own environment.
 */
#include "installer/windows/launch.h"

#include <gtest/gtest.h>

#include "installer/base/env.h"
#include "installer/base/utf.h"
#include "tests/support/scoped_env.h"

namespace kes {
namespace {

using namespace std::string_literals;

TEST(EnvironmentBlock, ParsesEntriesIncludingHiddenDriveFolders) {
    // The s suffix takes the length from the literal, so the NULs inside it survive; as a plain
    // pointer the text would stop after the first entry.
    const std::wstring block = L"=C:=C:\\work\0ALLUSERSPROFILE=C:\\ProgramData\0Path=C:\\a;C:\\b\0X=\0EQ=a=b\0\0"s;
    const ChildEnv env = parse_environment_block(block);
    const ChildEnv expected{
        {"=C:", "C:\\work"}, {"ALLUSERSPROFILE", "C:\\ProgramData"}, {"Path", "C:\\a;C:\\b"}, {"X", ""}, {"EQ", "a=b"}};
    EXPECT_EQ(env, expected);
    // Names are found whatever their letter case, as Windows finds them.
    EXPECT_EQ(env.at("PATH"), "C:\\a;C:\\b");
}

TEST(EnvironmentBlock, SortedCaseInsensitivelyAndDoublyTerminated) {
    ChildEnv env{{"b_x", "1"}, {"Path", "p"}, {"A", "ä"}, {"BA", "2"}, {"=D:", "D:\\"}};
    // Upper-cased, "_" (0x5F) sorts after the letters: BA before B_X.
    EXPECT_EQ(environment_block(env), widen("=D:=D:\\"s + '\0' + "A=ä" + '\0' + "BA=2" + '\0' + "b_x=1" + '\0' +
                                            "Path=p" + '\0' + '\0'));
    EXPECT_EQ(environment_block({}), std::wstring(2, L'\0'));
    // What is written reads back the same.
    EXPECT_EQ(parse_environment_block(environment_block(env)), env);
}

TEST(CommandLine, QuotedOnlyWithBlankOrTab) {
    EXPECT_EQ(command_line_for("C:\\Apps\\Kestrune\\Kestrune.exe"), "C:\\Apps\\Kestrune\\Kestrune.exe");
    EXPECT_EQ(command_line_for("C:\\My Apps\\Kestrune.exe"), "\"C:\\My Apps\\Kestrune.exe\"");
    // The \t here is a real tab inside the folder name, not a separator followed by a "t".
    EXPECT_EQ(command_line_for("C:\\Tab\there\\Kestrune.exe"), "\"C:\\Tab\there\\Kestrune.exe\"");
}

TEST(CleanChildEnv, CopiesEveryVariableIncludingTheProductsOwn) {
    ChildEnv env;
    {
        testing::ScopedEnv vars;
        vars.set("KES_TEST_USER_VARIABLE", "değer 1");
        vars.set("BRENVOLL_SETUP_RESOURCES", "C:\\stage");
        // Copied while the variables are set. The map owns its strings, so the checks can run
        // after vars is gone.
        env = clean_child_env();
    }
    EXPECT_EQ(env.at("KES_TEST_USER_VARIABLE"), "değer 1");
    EXPECT_EQ(env.at("BRENVOLL_SETUP_RESOURCES"), "C:\\stage");
    EXPECT_EQ(env.count("PATH"), 1u);
}

}  // namespace
}  // namespace kes
