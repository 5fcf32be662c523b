// Tests of the member-name policy: which names are refused, and the Windows
// path an accepted one becomes. (Hostile names inside real archives are
// tested with the reader, in zip_reader_test.cpp.)
#include "installer/engine/archive/zip_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kes {
namespace {

struct NameCase {
    const char* name;
    const char* expected;  // nullptr: refused
};

const NameCase NAME_CASES[] = {
    // Accepted, mapped to backslashes, a directory's trailing separator dropped.
    {"a.txt", "a.txt"},
    {"Kestrune.exe", "Kestrune.exe"},
    {"_internal/", "_internal"},
    {"_internal/python311.dll", "_internal\\python311.dll"},
    {"a/b/c/d.txt", "a\\b\\c\\d.txt"},
    {"a\\b.txt", "a\\b.txt"},
    {"dir\\", "dir"},
    {".hidden", ".hidden"},
    {"a..b", "a..b"},
    {"..a", "..a"},
    {"a/.b/c", "a\\.b\\c"},
    {" lead.txt", " lead.txt"},
    {"ünicode çalışma/İstanbul.txt", "ünicode çalışma\\İstanbul.txt"},
    {"emoji 😀.txt", "emoji 😀.txt"},
    {"CONSOLE.txt", "CONSOLE.txt"},
    {"COM10", "COM10"},
    {"LPT", "LPT"},
    {"COM", "COM"},
    {"xcon", "xcon"},
    {"con-fig.txt", "con-fig.txt"},
    {"nul_", "nul_"},
    {"COM⁴", "COM⁴"},  // only ¹ ² ³ are devices
    {"a#b$c%d&e'f(g)h+i,j;k=l@m[n]o^p`q{r}s~t.txt", "a#b$c%d&e'f(g)h+i,j;k=l@m[n]o^p`q{r}s~t.txt"},
    // Climbing out, absolute, drives, UNC.
    {"..", nullptr},
    {"../x", nullptr},
    {"..\\x", nullptr},
    {"a/../../x", nullptr},
    {"a/..", nullptr},
    {"a/../b", nullptr},  // stays inside, but refused all the same
    {".", nullptr},
    {"./x", nullptr},
    {"a/./b", nullptr},
    {"/x", nullptr},
    {"\\x", nullptr},
    {"/", nullptr},
    {"C:x", nullptr},
    {"C:\\x", nullptr},
    {"C:/x", nullptr},
    {"c:", nullptr},
    {"\\\\server\\share\\x", nullptr},
    {"//server/share/x", nullptr},
    {"\\\\?\\C:\\x", nullptr},
    {"\\\\.\\pipe\\x", nullptr},
    // Alternate data streams.
    {"a:b", nullptr},
    {"file.txt::$DATA", nullptr},
    {"dir/file.txt:zone", nullptr},
    // Device names, any case, any extension, any component.
    {"CON", nullptr},
    {"con", nullptr},
    {"Con.txt", nullptr},
    {"PRN", nullptr},
    {"aux.tar.gz", nullptr},
    {"NUL", nullptr},
    {"nul .txt", nullptr},
    {"COM0", nullptr},
    {"COM1", nullptr},
    {"com9.log", nullptr},
    {"LPT0", nullptr},
    {"lpt5", nullptr},
    {"LPT9.x", nullptr},
    {"COM¹", nullptr},
    {"com².txt", nullptr},
    {"LPT³", nullptr},
    {"CONIN$", nullptr},
    {"conout$.txt", nullptr},
    {"dir/con/x.txt", nullptr},
    {"dir/aux", nullptr},
    // Names Windows would change.
    {"x.", nullptr},
    {"x ", nullptr},
    {"dir./x", nullptr},
    {"dir /x", nullptr},
    {"x...", nullptr},
    // Characters Windows refuses.
    {"a<b", nullptr},
    {"a>b", nullptr},
    {"a\"b", nullptr},
    {"a|b", nullptr},
    {"a?b", nullptr},
    {"a*b", nullptr},
    {"a\tb", nullptr},
    {"a\x7f" "b", nullptr},
    {"a\xc2\x85" "b", nullptr},  // U+0085, a C1 control
    // Empty components.
    {"", nullptr},
    {"a//b", nullptr},
    {"a\\\\b", nullptr},
    {"a//", nullptr},
    {"a/\\", nullptr},
    // Not UTF-8.
    {"a\xff", nullptr},
    {"a\xc0\xaf", nullptr},  // overlong "/"
    {"\xed\xa0\x80", nullptr},  // a surrogate
};

TEST(SafeMemberPath, Table) {
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> got = safe_member_path(c.name);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << member_path_problem(c.name);
            EXPECT_EQ(*got, c.expected);
            EXPECT_EQ(member_path_problem(c.name), "");
            EXPECT_EQ(checked_member_path(c.name), c.expected);
        } else {
            EXPECT_FALSE(got.has_value()) << *got;
            EXPECT_NE(member_path_problem(c.name), "");
            EXPECT_THROW(checked_member_path(c.name), ZipError);
        }
    }
}

TEST(SafeMemberPath, EmbeddedNulIsRefused) {
    EXPECT_FALSE(safe_member_path(std::string_view("a\0b", 3)).has_value());
}

TEST(SafeMemberPath, ComponentLengthLimit) {
    EXPECT_TRUE(safe_member_path(std::string(255, 'a')).has_value());
    EXPECT_FALSE(safe_member_path(std::string(256, 'a')).has_value());
    std::string turkish;
    for (int i = 0; i < 255; ++i) turkish += "ş";  // one UTF-16 unit each
    EXPECT_TRUE(safe_member_path("dir/" + turkish).has_value());
    std::string emoji;
    for (int i = 0; i < 128; ++i) emoji += "😀";  // two units each: 256
    EXPECT_FALSE(safe_member_path(emoji).has_value());
}

TEST(SafeMemberPath, RefusalNamesTheMember) {
    try {
        checked_member_path("../evil\x01.txt");
        FAIL();
    } catch (const ZipError& e) {
        EXPECT_NE(std::string(e.what()).find("\"../evil\\x01.txt\""), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kes
