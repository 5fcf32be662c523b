/*
 * Exercises the legal document store at two levels: tables of input and expected output for the
 * pure text functions, then documents written to a temporary folder and read back through the real
 * file access. The folder tests build most files with doc(), on whose layout the expected bodies
 * and languages rely. The last test reads the source tree instead and ties its documents to the
 * configured languages and versions, so a version changed on one side alone makes it fail.
 */
#include "installer/consent/legal_store.h"

#include <gtest/gtest.h>

#include "config/legal.h"
#include "installer/consent/bidi.h"
#include "installer/consent/testing/consent_testing.h"
#include "tests/support/temp_dir.h"

namespace kes {
namespace {

using testing::TempDir;

struct FrontMatterCase {
    const char* name;
    std::string raw;
    LegalMeta meta;
    std::string body;
};

TEST(FrontMatter, Table) {
    // Serves as both input and expected body: without a closing delimiter the title and version
    // lines are no fields but stay part of the text.
    const std::string unclosed = "---\ntitle: Yarım\nversion: EULA-3\n# Başlık\nMetin";
    const FrontMatterCase cases[] = {
        {"bom and CR LF", "\xEF\xBB\xBF---\r\ntitle: Lisans\r\nversion: EULA-3\r\n---\r\n# Lisans\r\nMetin\r\n",
         {{"title", "Lisans"}, {"version", "EULA-3"}}, "# Lisans\nMetin"},
        {"never closed", unclosed, {}, unclosed},
        {"no front matter", "# Only\nbody", {}, "# Only\nbody"},
        {"empty", "", {}, ""},
        {"capital key, double quotes", "---\nTitle: \"Gizlilik\"\n---\nx", {{"title", "Gizlilik"}}, "x"},
        {"single inside double lose both", "---\ntitle: \"'Both'\"\n---\n", {{"title", "Both"}}, ""},
        {"double inside single stay", "---\ntitle: '\"Kept\"'\n---\n", {{"title", "\"Kept\""}}, ""},
        {"value keeps later colons", "---\nupdated: 2026-03-01 10:15:00\n---\n", {{"updated", "2026-03-01 10:15:00"}},
         ""},
        {"no colon, blank key, repeats", "---\nplain line\n : orphan\nversion: A\nversion: B\n---\nb",
         {{"version", "B"}}, "b"},
        {"delimiters with blanks", "  ---  \nlang: xx\n --- \nbody", {{"lang", "xx"}}, "body"},
        {"unicode line breaks", "---\xE2\x80\xA8title: T\xE2\x80\xA9---\x0C" "a\x1D" "b", {{"title", "T"}}, "a\nb"},
        {"first line not a delimiter", "\n---\ntitle: T\n---\n", {}, "\n---\ntitle: T\n---\n"},
    };
    for (const auto& c : cases) {
        const auto [meta, body] = parse_front_matter(c.raw);
        EXPECT_EQ(meta, c.meta) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
}

TEST(PlainMarkdown, Table) {
    // A mark counts only in the first column, so " # girintili" stays, and "#\tsekme" loses the
    // mark but keeps its tab. In "*__*" the underscores go and the two stars that then meet
    // remain: the result is not searched again.
    const std::pair<std::string, std::string> cases[] = {
        {"## Kapsam", "Kapsam"},
        {"> Not: önemli", "Not: önemli"},
        {"Bu **kalın** söz", "Bu kalın söz"},
        {"a\n # girintili\n> alıntı\nc", "a\n # girintili\nalıntı\nc"},
        {"a\n#\tsekme", "a\n\tsekme"},
        {"__a__ ve *__*", "a ve **"},
        {"- madde\n1. sayı [bağ](https://x.y)", "- madde\n1. sayı [bağ](https://x.y)"},
        {"\n\n# \n", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(plain_markdown(in), out) << in;
}

TEST(LegalStore, LanguageCandidates) {
    // " AR_eg " becomes ar once blanks, case and region are dropped; pt adds no code of its own,
    // so its list equals that for an empty text.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"de", {"de", "en", "tr"}}, {"tr", {"tr", "en"}},       {"en", {"en", "tr"}},
        {"pt", {"en", "tr"}},       {"", {"en", "tr"}},         {" AR_eg ", {"ar", "en", "tr"}},
    };
    for (const auto& [lang, codes] : cases) EXPECT_EQ(legal_lang_candidates(lang), codes) << lang;
}

// Builds a complete document. Its lang field is zz, which no test asks for, so the right lang in a
// result must come from the file chosen. The blank lines around the body have to be gone when it
// is read.
std::string doc(std::string_view title, std::string_view version, std::string_view body) {
    std::string s = "---\ntitle: " + std::string(title) + "\n";
    // An empty version leaves the field out, which makes the configured version apply.
    if (!version.empty()) s += "version: " + std::string(version) + "\n";
    return s + "updated: 2026-01-15\nlang: zz\n---\n\n" + std::string(body) + "\n\n";
}

TEST(LegalStore, FallbackReadsTheFirstExistingLanguage) {
    TempDir dir;
    dir.write("legal\\eula.de.md", doc("Lizenz", "EULA-3", "Deutsch"));
    dir.write("legal\\eula.en.md", doc("Licence", "EULA-3", "English"));
    dir.write("legal\\eula.tr.md", doc("Lisans", "EULA-3", "Türkçe"));
    // Only Turkish exists here, so a request for de has to pass over en before it finds a text.
    dir.write("legal\\privacy.tr.md", doc("Gizlilik", "PRIVACY-1", "Yalnız Türkçe"));
    const auto& fs = system_files();

    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"eula", "de", "de", "Deutsch"}, {"eula", "ar", "en", "English"},   {"eula", "xx", "en", "English"},
        {"eula", "tr", "tr", "Türkçe"},  {"privacy", "de", "tr", "Yalnız Türkçe"},
    };
    for (const auto& [id, lang, got_lang, body] : cases) {
        const LegalDoc d = legal_source(fs, id, lang, dir.root());
        EXPECT_EQ(d.meta.at("lang"), got_lang) << id << " " << lang;  // replaces the file's own lang field
        EXPECT_EQ(d.body, body) << id << " " << lang;
    }
    EXPECT_EQ(legal_doc_path(fs, "eula", "ar", dir.root()), dir / "legal\\eula.en.md");
    EXPECT_FALSE(legal_doc_path(fs, "aup", "en", dir.root()));
    EXPECT_TRUE(legal_source(fs, "aup", "en", dir.root()).meta.empty());
}

TEST(LegalStore, MissingDocumentsAndVersions) {
    TempDir dir;
    dir.write("legal\\eula.en.md", doc("Licence", "EULA-9", "**Text**"));
    // Invalid UTF-8 in the Arabic privacy notice: missing, although English exists.
    dir.write("legal\\privacy.en.md", doc("Privacy", "PRIVACY-7", "Text"));
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the file cannot be
    // decoded.
    dir.write("legal\\privacy.ar.md", doc("خصوصية", "PRIVACY-1", "\xC3\x28"));
    // Front matter only: missing.
    dir.write("legal\\aup.en.md", "---\ntitle: AUP\nversion: AUP-1\n---\n  \n");
    const auto& fs = system_files();

    // An existing file ends the search even when it cannot be decoded, so ar lacks privacy; eula
    // has no Arabic file and is found in English.
    EXPECT_EQ(missing_legal_docs(fs, "ar", dir.root()), (std::vector<std::string>{"privacy", "aup"}));
    EXPECT_EQ(missing_legal_docs(fs, "en", dir.root()), (std::vector<std::string>{"aup"}));

    const LegalDoc text = legal_text(fs, "eula", "ar", dir.root());
    EXPECT_EQ(text.body, "Text");
    EXPECT_EQ(text.meta.at("title"), "Licence");

    // The versions are those of the texts shown; without a version field (here
    // the unreadable Arabic file) the configured version is recorded.
    dir.write("legal\\aup.en.md", doc("AUP", "", "Rules"));
    // EULA-9 comes from the English file read in place of the absent Arabic one. PRIVACY-1 and
    // AUP-1 are the configured versions, so these two expectations change with the configuration.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"eula", "EULA-9"}, {"privacy", "PRIVACY-1"}, {"aup", "AUP-1"}};
    EXPECT_EQ(legal_versions(fs, "ar", dir.root()), expected);
}

TEST(LegalStore, ShippedDocumentsAreCompleteInEveryLanguage) {
    const std::string data = testing::source_path("data");
    const auto& fs = system_files();
    for (auto lang : legal::LEGAL_LANGS) {
        EXPECT_TRUE(missing_legal_docs(fs, lang, data).empty()) << lang;
        for (auto id : legal::CONSENT_DOCUMENTS) {
            const LegalDoc d = legal_source(fs, id, lang, data);
            // Has to stop the test on failure, because at() below would throw on empty fields.
            ASSERT_FALSE(d.meta.empty()) << id << "." << lang;
            EXPECT_EQ(d.meta.at("lang"), lang) << id << "." << lang;  // no fallback needed
            EXPECT_EQ(d.meta.at("version"), legal::document_version(id)) << id << "." << lang;
            EXPECT_FALSE(d.meta.at("title").empty()) << id << "." << lang;
            EXPECT_EQ(d.meta.at("updated").size(), 10u) << id << "." << lang;
            // Works in both directions: the Arabic text must hold right-to-left characters and the
            // other languages none, which can reveal a text saved under the wrong code.
            EXPECT_EQ(has_rtl_chars(d.body), lang == "ar") << id << "." << lang;
        }
    }
}

}  // namespace
}  // namespace kes
