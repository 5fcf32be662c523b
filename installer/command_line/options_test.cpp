/*
 * Pins down the command-line grammar by passing short argument lists to parse_args and comparing
 * the resulting Options fields. Flag names match without regard to case, values keep theirs, and a
 * value may follow as the next argument or after an equals sign. `unknown` is checked beside the
 * fields, because an argument that lands there sets no option.
 */
#include <gtest/gtest.h>

#include <utility>

#include "installer/command_line/options.h"

namespace kes {
namespace {

using Args = std::vector<std::string>;

// desktop and launch start as true, so a command line that says nothing about them means yes to
// both.
TEST(ParseArgs, NoArgumentsGiveDefaults) {
    Options o = parse_args({});
    EXPECT_FALSE(o.uninstall);
    EXPECT_FALSE(o.quiet);
    EXPECT_TRUE(o.desktop);
    EXPECT_TRUE(o.launch);
    EXPECT_TRUE(o.dir.empty());
    EXPECT_TRUE(o.unknown.empty());
    EXPECT_TRUE(o.wait_pids.empty());
}

TEST(ParseArgs, QuietAliasesInAnyCase) {
    for (const char* a : {"/S", "/s", "--quiet", "/Quiet", "--SILENT", "-Q", "-q"}) {
        Options o = parse_args({a});
        EXPECT_TRUE(o.quiet) << a;
        EXPECT_TRUE(o.unknown.empty()) << a;
    }
    EXPECT_TRUE(parse_args({"/UNINSTALL"}).uninstall);
}

TEST(ParseArgs, PassiveIsTheQuietRoadWithAWindow) {
    for (const char* a : {"--passive", "/passive", "/PASSIVE", "--Passive"}) {
        Options o = parse_args({a});
        EXPECT_TRUE(o.quiet) << a;
        EXPECT_TRUE(o.passive) << a;
        EXPECT_TRUE(o.unknown.empty()) << a;
    }
    EXPECT_FALSE(parse_args({"/S"}).passive);
    // A switch takes no value: with "=1" attached, the whole argument counts as unrecognised.
    EXPECT_EQ(parse_args({"--passive=1"}).unknown, Args{"--passive=1"});
}

TEST(ParseArgs, LogFileIsAValueFlagTakenLiterally) {
    const std::pair<Args, std::string> cases[] = {
        {{"--log", "C:\\Deploy Logs\\k.log"}, "C:\\Deploy Logs\\k.log"},
        {{"--LOG=\"C:\\Logs\\k.log\""}, "C:\\Logs\\k.log"},
        {{"--log=%TEMP%\\k.log"}, "%TEMP%\\k.log"},  // no expansion: the shell has done its part
        {{"--log="}, ""},
    };
    for (const auto& [args, file] : cases) {
        Options o = parse_args(args);
        EXPECT_EQ(o.log_file, file) << args[0];
        EXPECT_TRUE(o.unknown.empty()) << args[0];
    }
}

struct ValueCase {
    Args args;
    std::string dir;
    bool quiet;
    Args unknown;
};

TEST(ParseArgs, ValueFlags) {
    // A bare "--dir" takes the next argument whatever it looks like, so "--quiet" becomes the
    // directory and quiet stays false. "--dir=" already has its value, an empty one, so the
    // "--quiet" after it is read as a switch. The first equals sign splits, outer blanks and
    // quotes go even when the closing quote is missing, and the last of two directories wins.
    const ValueCase cases[] = {
        {{"--dir", "C:\\Apps\\K"}, "C:\\Apps\\K", false, {}},
        {{"--dir"}, "", false, {}},
        {{"--dir", "--quiet"}, "--quiet", false, {}},
        {{"--dir=", "--quiet"}, "", true, {}},
        {{"--Dir=C:\\a=b"}, "C:\\a=b", false, {}},
        {{"--dir", "  \"C:\\Program Files\\K\"  "}, "C:\\Program Files\\K", false, {}},
        {{"--dir=\"C:\\K"}, "C:\\K", false, {}},
        {{"--dir", "C:\\a", "--DIR", "C:\\b"}, "C:\\b", false, {}},
    };
    for (const auto& c : cases) {
        Options o = parse_args(c.args);
        EXPECT_EQ(o.dir, c.dir) << c.args[0];
        EXPECT_EQ(o.quiet, c.quiet) << c.args[0];
        EXPECT_EQ(o.unknown, c.unknown) << c.args[0];
    }
}

TEST(ParseArgs, WaitPidKeepsOnlyPositiveNumbers) {
    // Two entries of 12 are expected, one from each spelling, since duplicates are kept. Zero,
    // negative, non-numeric, empty and too large values (99999999999 exceeds 32 bits) are dropped
    // without landing in `unknown`.
    Options o = parse_args({"--wait-pid=0", "--wait-pid=-3", "--wait-pid=x", "--wait-pid=12", "--wait-pid", "12",
                            "--wait-pid=", "--wait-pid=99999999999"});
    EXPECT_EQ(o.wait_pids, (std::vector<unsigned long>{12, 12}));
    EXPECT_TRUE(o.unknown.empty());
}

TEST(ParseArgs, UnrecognisedArgumentsKeptAsTyped) {
    Options o = parse_args({"--quiet=1", "--no-desktop=yes", "word", "", "--Bogus"});
    EXPECT_EQ(o.unknown, (Args{"--quiet=1", "--no-desktop=yes", "word", "", "--Bogus"}));
    EXPECT_FALSE(o.quiet);
    EXPECT_TRUE(o.desktop);
}

TEST(ParseArgs, SwitchesAndValuesKeepTheirCase) {
    Options o = parse_args({"--NO-DESKTOP", "--no-launch", "--no-shortcuts", "--no-registry", "--no-tasks",
                            "--delete-user-data", "--from-temp", "--keep-previous", "--accept-terms",
                            "--map-services", "--lang=DE", "--result-file", "C:\\T\\r.txt", "--no-desktop"});
    EXPECT_FALSE(o.desktop);
    EXPECT_FALSE(o.launch);
    EXPECT_TRUE(o.no_shortcuts && o.no_registry && o.no_tasks && o.delete_user_data && o.from_temp &&
                o.keep_previous && o.accept_terms && o.map_services);
    EXPECT_EQ(o.lang, "DE");
    EXPECT_EQ(o.result_file, "C:\\T\\r.txt");
    EXPECT_TRUE(o.unknown.empty());
}

}  // namespace
}  // namespace kes
