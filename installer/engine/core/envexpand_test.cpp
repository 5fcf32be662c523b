/*
 * Pins the reference syntax with tables and a fake environment. The expansion table pairs an input
 * with its exact result, a counting lookup shows that empty names are not asked for, and the last
 * test sends paths through escape_env_refs and expand_env_refs and expects them back.
 */
#include "installer/engine/core/envexpand.h"

#include <gtest/gtest.h>

#include <map>

namespace kes {
namespace {

// The transparent std::less<> lets find take the string_view without building a string. "A B" and
// "ÜN" can be reached through the signs that enclose a name, not through a bare "$".
std::optional<std::string> fake_env(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> vars = {
        {"A", "x"},       {"HOME", "C:\\Users\\ayşe"}, {"EMPTY", ""}, {"A B", "sp"},
        {"ÜN", "u"},      {"REF", "%A%"},             {"A-B", "dash"}, {"_1", "one"},
    };
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

TEST(ExpandEnvRefs, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A bare name is read as far as it goes: "$_1x" asks for _1x and "a$Ab" for Ab, both unset,
    // although _1 and A are set.
    const Case cases[] = {
        {"", ""},
        {"C:\\Apps", "C:\\Apps"},
        // %NAME%
        {"%HOME%\\Kestrune", "C:\\Users\\ayşe\\Kestrune"},
        {"%A%%A%", "xx"},
        {"%EMPTY%x", "x"},
        {"%A B%", "sp"},
        {"%ÜN%", "u"},
        {"%UNSET%\\b", "%UNSET%\\b"},
        {"%%A%%", "%A%"},
        {"100%", "100%"},
        {"%A", "%A"},
        {"a%b%A%", "a%b%A%"},  // "b" unset stays, then "A%" has no closing sign
        {"%REF%", "%A%"},       // a value is never expanded again
        // $NAME
        {"$A\\b", "x\\b"},
        {"$A-B", "dash"},
        {"$_1x", "$_1x"},
        {"$ÜN", "$ÜN"},
        {"a$Ab", "a$Ab"},
        {"$", "$"},
        {"$\\x", "$\\x"},
        {"$$A", "$A"},
        // ${NAME}
        {"${A}b", "xb"},
        {"${A B}", "sp"},
        {"${UNSET}", "${UNSET}"},
        {"${}", "${}"},
        {"${A", "${A"},
        {"$${A}", "${A}"},
        // single quotes
        {"'%A%'", "'%A%'"},
        {"'$A'$A", "'$A'x"},
        {"'%A%", "'%A%"},
        {"it's %A%", "it's %A%"},
        {"''%A%", "''x"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_env_refs(c.in, fake_env), c.out) << c.in;
}

TEST(ExpandEnvRefs, EmptyNameIsNeverLookedUp) {
    int calls = 0;
    auto counting = [&](std::string_view) -> std::optional<std::string> {
        ++calls;
        return "!";
    };
    // Three empty names, one per form of "$". A lookup would show twice, as "!" in the result and
    // in the count.
    EXPECT_EQ(expand_env_refs("$ ${} $", counting), "$ ${} $");
    EXPECT_EQ(calls, 0);
}

TEST(EscapeEnvRefs, ARealPathComesBackUnchangedWhateverTheEnvironment) {
    // Every variable is set, so anything expanded by mistake would show.
    auto everything_set = [](std::string_view) -> std::optional<std::string> { return "Windows_NT"; };
    // In "a'b'c'$OS%OS%" the third quote opens again and nothing closes it, so neither function
    // touches the signs behind it. Outside quotes "$$" is escaped to four signs, which expand to
    // two.
    const char* const paths[] = {
        "D:\\Tools\\$OS\\Kestrune",
        "D:\\Tools\\%OS%\\Kestrune",
        "D:\\${OS}\\100%\\$$\\%%",
        "D:\\it's $OS\\%OS%",           // a quote opens literal text up to the next one
        "D:\\'$OS'\\$OS",
        "D:\\a'b'c'$OS%OS%",
        "C:\\Plain\\Path",
        "%",
        "$",
    };
    for (const char* p : paths) EXPECT_EQ(expand_env_refs(escape_env_refs(p), everything_set), p) << p;
}

}  // namespace
}  // namespace kes
