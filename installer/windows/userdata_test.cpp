/*
 * Checks the exact text of the settings file the setup writes and the language code it reads from
 * one. The writing tests compare whole strings, so indentation, CRLF breaks and member order all
 * count. The reading test runs a table of texts through ui_language_of(), where an empty code
 * means that nothing usable was found.
 */
#include "installer/windows/userdata.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

TEST(SettingsText, SeedIsThreeCrLfLinesWithoutFinalBreak) {
    EXPECT_EQ(settings_seed_text("de"), "{\r\n  \"ui_language\": \"de\"\r\n}");
}

TEST(SettingsText, FileFormKeepsOrderNonAsciiAndEscapedBreaks) {
    // The ordered type keeps "z" before "a"; the plain json type would sort them.
    nlohmann::ordered_json doc;
    // The line break inside the value must stay an escaped \n and not become a CRLF.
    doc["z"] = "Ayşe\nالعربية";
    doc["a"] = {{"list", {1, true}}, {"empty", nlohmann::ordered_json::object()}};
    EXPECT_EQ(json_file_text(doc),
              "{\r\n"
              "  \"z\": \"Ayşe\\nالعربية\",\r\n"
              "  \"a\": {\r\n"
              "    \"list\": [\r\n"
              "      1,\r\n"
              "      true\r\n"
              "    ],\r\n"
              "    \"empty\": {}\r\n"
              "  }\r\n"
              "}");
}

TEST(SettingsText, UiLanguageOfSettings) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"ui_language": "fr"})", "fr"},
        {R"({"theme": "dark", "ui_language": "DE-de"})", "de"},
        {R"({"ui_language": "ar_EG"})", "ar"},
        {R"({"ui_language": "pt"})", ""},     // unsupported
        {R"({"ui_language": 7})", ""},        // not a text
        {R"({"ui_language": null})", ""},
        {R"({"theme": "dark"})", ""},         // absent
        {R"(["ui_language", "fr"])", ""},     // not an object
        {R"("fr")", ""},
        {R"({"ui_language": "fr")", ""},      // invalid JSON
        {"", ""},
        {"{\"ui_language\": \"fr\xff\"}", ""},  // not UTF-8
    };
    for (auto [text, code] : cases) EXPECT_EQ(ui_language_of(text), code) << text;
}

}  // namespace
}  // namespace kes
