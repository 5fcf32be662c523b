/*
 * Checks the pure string functions behind the uninstaller's hand-off against literal expected
 * values, without starting a process or touching a file. The tests follow the hand-off's own path:
 * the arguments are built and quoted, read back by the copy's parser, and the exit code goes out
 * as text and is parsed again. The name checks and the logon command belong to the cleanup
 * afterwards, where a wrong answer would delete or leave the wrong files. The tests share no
 * state, so their order does not matter.
 */
#include "installer/program/handoff_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace kes {
namespace {

TEST(QuoteArg, Rules) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A backslash is doubled only when the run it belongs to ends at a double quote. In a\"b the
    // one backslash becomes two and the quote adds its own escape, giving three before it; two
    // trailing backslashes inside quotes become four.
    const Case cases[] = {
        {"--uninstall", "--uninstall"},
        {"C:\\plain\\path\\", "C:\\plain\\path\\"},  // no blank: no quotes, backslashes as they are
        {"", "\"\""},
        {"--dir=C:\\My Apps\\Kestrune", "\"--dir=C:\\My Apps\\Kestrune\""},
        {"--dir=C:\\My Apps\\Kestrune\\", "\"--dir=C:\\My Apps\\Kestrune\\\\\""},
        {"--dir=C:\\a b\\\\", "\"--dir=C:\\a b\\\\\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
        {"a\\\\b c", "\"a\\\\b c\""},  // backslashes not before a quote stay single
    };
    for (const auto& c : cases) EXPECT_EQ(quote_arg(c.in), c.out) << c.in;
}

TEST(JoinCommandLine, ProgramQuotedAsIs) {
    // The doubled backslash after A B matters to what follows: with a single one the closing quote
    // would be read as a literal quote, and --uninstall would be swallowed into the folder's
    // argument.
    EXPECT_EQ(join_command_line({"C:\\Temp Dir\\Kestrune-uninstall-7.exe", "--dir=C:\\A B\\", "--uninstall"}),
              "\"C:\\Temp Dir\\Kestrune-uninstall-7.exe\" \"--dir=C:\\A B\\\\\" --uninstall");
}

TEST(HandoffCommand, QuietCarriesResultFileAndSwitchesInOrder) {
    Options o;
    o.quiet = true;
    o.no_shortcuts = o.no_registry = o.no_tasks = o.delete_user_data = true;
    // relaunch_from_temp hands over only while this is false, so the --from-temp expected below
    // has to come from handoff_command itself and not from the options.
    o.from_temp = false;
    const auto args = handoff_command(o, "C:\\T\\Kestrune-uninstall-42.exe", "C:\\My Apps\\Kestrune", 42, "de",
                                      "C:\\T\\Kestrune-uninstall-42.result");
    const std::vector<std::string> expected{
        "C:\\T\\Kestrune-uninstall-42.exe",
        "--uninstall",
        "--from-temp",
        "--dir=C:\\My Apps\\Kestrune",
        "--wait-pid=42",
        "--lang=de",
        "--result-file=C:\\T\\Kestrune-uninstall-42.result",
        "--quiet",
        "--no-shortcuts",
        "--no-registry",
        "--no-tasks",
        "--delete-user-data",
    };
    EXPECT_EQ(args, expected);
}

TEST(HandoffCommand, WindowedHasNoResultFileAndOnlyItsOwnProcessToWaitFor) {
    Options o;  // no switches set
    // A result file name is passed in all the same; it must be dropped, since without quiet mode
    // no process waits to read it.
    const auto args = handoff_command(o, "C:\\T\\c.exe", "C:\\K", 7, "ar", "C:\\T\\r.result");
    const std::vector<std::string> expected{"C:\\T\\c.exe", "--uninstall", "--from-temp", "--dir=C:\\K",
                                            "--wait-pid=7", "--lang=ar"};
    EXPECT_EQ(args, expected);
}

// The copy reads its command line with the same parser as every run.
TEST(HandoffCommand, TheCopyParsesWhatWasMeant) {
    Options o = parse_args({"--passive"});  // the quiet road with the progress window
    o.delete_user_data = true;
    o.log_file = "C:\\Deploy Logs\\Gece çalışması\\k.log";
    // The value holds a blank, an equals sign and a trailing backslash. It comes back whole only
    // if the parser splits at the first equals sign.
    const std::string dir = "C:\\Users\\Ayşe Yılmaz\\Kestrune=test\\";
    auto args = handoff_command(o, "C:\\T\\c.exe", dir, 4242, "tr", "C:\\T\\Kestrune-uninstall-4242.result");
    // parse_args takes the arguments without the program. They go in as a list, so quoting plays
    // no part in this test.
    args.erase(args.begin());
    const Options parsed = parse_args(args);
    EXPECT_TRUE(parsed.uninstall);
    EXPECT_TRUE(parsed.from_temp);
    EXPECT_TRUE(parsed.quiet);
    EXPECT_TRUE(parsed.passive);
    EXPECT_EQ(parsed.log_file, o.log_file);
    EXPECT_TRUE(parsed.delete_user_data);
    EXPECT_FALSE(parsed.no_shortcuts || parsed.no_registry || parsed.no_tasks);
    EXPECT_EQ(parsed.dir, dir);
    EXPECT_EQ(parsed.lang, "tr");
    EXPECT_EQ(parsed.wait_pids, std::vector<unsigned long>{4242});
    EXPECT_EQ(parsed.result_file, "C:\\T\\Kestrune-uninstall-4242.result");
    EXPECT_TRUE(parsed.unknown.empty());
}

TEST(ResultText, WrittenAndRead) {
    EXPECT_EQ(result_text(0), "0");
    EXPECT_EQ(result_text(3), "3");
    EXPECT_EQ(result_text(-1), "-1");
    // INT_MIN is the hard one: its digits, 2147483648, do not fit a positive int, so a parser that
    // reads the digits into an int and then negates would fail here.
    for (int code : {0, 1, 5, -1, INT_MAX, INT_MIN}) EXPECT_EQ(parse_result_text(result_text(code)), code);
}

TEST(ParseResultText, Table) {
    struct Case {
        // A std::string, because the case with an embedded NUL has to keep its length of 2; as a
        // plain C string it would end after the 3 and pass as valid.
        std::string in;
        std::optional<int> out;
    };
    // The range depends on the sign: 2147483648 is refused, yet with a minus it is INT_MIN. A
    // refused text makes read_result return nothing, so wait_for_result keeps waiting or, once the
    // copy has ended, falls back on its exit code.
    const Case cases[] = {
        {"0", 0},
        {"3\n", 3},
        {"3\r\n", 3},
        {" \t5 ", 5},
        {"-1", -1},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"--1", std::nullopt},
        {"-", std::nullopt},
        {"+3", std::nullopt},
        {"1 2", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {std::string("3\0", 2), std::nullopt},
        {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE: not ASCII
        {"3\xc2\xa0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_result_text(c.in), c.out) << '"' << c.in << '"';
}

TEST(TempCopyNames, Table) {
    struct Case {
        const char* name;
        bool result;
        bool copy;
    };
    // The ending decides, not a match somewhere in the name: .result.tmp is the write file, which
    // cleanup may delete but which never counts as a result, and .result.bak is neither. Cleanup
    // deletes old files on the strength of the second answer, so a foreign name must give false.
    const Case cases[] = {
        {"Kestrune-uninstall-4242.result", true, true},
        {"kestrune-UNINSTALL-4242.Result", true, true},
        {"Kestrune-uninstall-4242.exe", false, true},
        {"Kestrune-uninstall-4242.result.tmp", false, true},
        {"Kestrune-uninstall-1.txt", false, false},
        {"Kestrune-uninstall-1.log", false, false},
        {"Kestrune-uninstall-1.result.bak", false, false},
        {"Other-uninstall-1.result", false, false},
        {"Kestrune-Setup.log", false, false},
        {"XKestrune-uninstall-1.exe", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_result_file_name(c.name), c.result) << c.name;
        EXPECT_EQ(is_temp_copy_name(c.name), c.copy) << c.name;
    }
}

TEST(LogonCleanupCommand, EmptiesAndRemovesOnlyThatFolder) {
    const std::string cmd = "C:\\windows\\system32\\cmd.exe";
    // rd comes without /s, so a folder that still holds a subfolder stays.
    EXPECT_EQ(logon_cleanup_command(cmd, "C:\\Users\\İlkay Işık\\Temp\\Kestrune-uninstall-42-ab12"),
              std::optional<std::string>(
                  "\"C:\\windows\\system32\\cmd.exe\" /d /c del /f /q /a \"C:\\Users\\İlkay "
                  "Işık\\Temp\\Kestrune-uninstall-42-ab12\\*\" && rd \"C:\\Users\\İlkay Işık\\Temp\\Kestrune-uninstall-42-ab12\""));
    // A folder given with a trailing separator or forward slashes is the same folder.
    EXPECT_EQ(logon_cleanup_command(cmd, "D:/Apps/Kestrune.~kesetup-del/"),
              logon_cleanup_command(cmd, "D:\\Apps\\Kestrune.~kesetup-del"));
    struct Case {
        std::string folder;
        const char* why;
    };
    const Case refused[] = {
        {"C:\\Temp\\100%\\Kestrune-uninstall-1-a", "% would be expanded by the interpreter"},
        {"C:\\Temp\\%TEMP%\\Kestrune-uninstall-1-a", "a variable reference"},
        {"C:\\Temp\\wow!\\Kestrune-uninstall-1-a", "! may be expanded"},
        {"C:\\", "a drive root has no folder to remove"},
        {"relative\\Kestrune-uninstall-1-a", "not absolute"},
        {"C:\\" + std::string(200, 'x') + "\\Kestrune-uninstall-1-a", "longer than a logon command may be"},
    };
    for (const auto& c : refused) EXPECT_EQ(logon_cleanup_command(cmd, c.folder), std::nullopt) << c.why;
    // The folder appears twice in the command, so each character of it costs two. Here it has 96
    // characters, and with 62 for the rest the command comes to 254 of the 259 allowed.
    const std::string longest = "C:\\" + std::string(70, 'x') + "\\Kestrune-uninstall-1-a";
    // ASSERT rather than EXPECT, as the next line dereferences the optional.
    ASSERT_TRUE(logon_cleanup_command(cmd, longest));
    EXPECT_LE(logon_cleanup_command(cmd, longest)->size(), RUN_ONCE_LIMIT);
}

TEST(DistinctPids, FirstAppearanceOrder) {
    EXPECT_EQ(distinct_pids({10, 10, 20}), (std::vector<unsigned long>{10, 20}));
    // Sorting would give 10 before 20; the order of appearance must survive. wait_for_pids gives
    // each id its own timeout, so a repeated id could cost a second full wait.
    EXPECT_EQ(distinct_pids({20, 10, 20, 10}), (std::vector<unsigned long>{20, 10}));
    EXPECT_TRUE(distinct_pids({}).empty());
}

}  // namespace
}  // namespace kes
