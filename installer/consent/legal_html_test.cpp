/*
 * Checks the Markdown conversion, the finished page, its file on disk and the addresses built for
 * it. Inline and block conversion run through tables of input and expected HTML, while the page as
 * a whole is compared with a stored golden file. The disk test uses the real file system inside a
 * temporary folder, and collected log lines show which failures are reported and which stay
 * silent.
 */
#include "installer/consent/legal_html.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/brand.h"
#include "installer/consent/testing/consent_testing.h"
#include "tests/support/temp_dir.h"

namespace kes {
namespace {

using testing::TempDir;

TEST(MdInline, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"<b>x</b> & \"q\" 'a'", "&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot; &#x27;a&#x27;"},
        {"**kalın** ve __da__", "<strong>kalın</strong> ve <strong>da</strong>"},
        {"**açık kaldı", "**açık kaldı"},
        {"****", "****"},
        {"*****", "<strong>*</strong>"},
        {"**a\nb**", "**a\nb**"},
        {"[site](https://k.example/a?x=1&y=2)", "<a href=\"https://k.example/a?x=1&amp;y=2\">site</a>"},
        {"[posta](MAILTO:info@k.example)", "<a href=\"MAILTO:info@k.example\">posta</a>"},
        {"[eski](http://k.example)", "<a href=\"http://k.example\">eski</a>"},
        {"[göreli](docs/x.md) [js](javascript:alert(1)) [ftp](ftp://h/x)", "göreli js) ftp"},
        {"[boşluklu](https://k.example/a b)", "[boşluklu](https://k.example/a b)"},
        {"[](https://k.example) [x]()", "[](https://k.example) [x]()"},
        {"[a [b](https://k.example)", "<a href=\"https://k.example\">a [b</a>"},
        {"[**kalın** etiket](https://k.example)", "<a href=\"https://k.example\"><strong>kalın</strong> etiket</a>"},
        {"[x](https://k.example/**a**)", "x"},  // emphasis never reaches into an address
        {"[x](https://k.example/\"onmouseover=\"a)", "<a href=\"https://k.example/&quot;onmouseover=&quot;a\">x</a>"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(markdown_inline(in), out) << in;
}

TEST(MarkdownHtml, Table) {
    // Bold across a line break works in a continued list item but not in a paragraph, and both are
    // covered. "- " loses its trailing space before matching, so it is no longer an item and joins
    // "-nospace" in one paragraph. Blank lines split a list even when the marker kind stays the
    // same.
    const std::pair<std::string, std::string> cases[] = {
        // Top level two: ## -> h2, ### -> h3.
        {"## A\n### B", "<h2>A</h2>\n<h3>B</h3>"},
        // Top level one: # -> h2, ###### stays h6.
        {"# A\n###### F", "<h2>A</h2>\n<h6>F</h6>"},
        {"####### seven\n#nospace", "<p>####### seven #nospace</p>"},
        {"- a\n- b\n1. c\n2. d", "<ul><li>a</li><li>b</li></ul>\n<ol><li>c</li><li>d</li></ol>"},
        {"- a\nparagraph", "<ul><li>a</li></ul>\n<p>paragraph</p>"},
        {"- a\n  **devam\n\tsürer**", "<ul><li>a <strong>devam sürer</strong></li></ul>"},
        {"  girintili\nsatır", "<p>girintili satır</p>"},
        {"**iki\nsatır**", "<p>**iki satır**</p>"},
        {">\n> alıntı\n  > ikinci", "<blockquote></blockquote>\n<blockquote>alıntı</blockquote>\n"
                                   "<blockquote>ikinci</blockquote>"},
        {"para\n- item", "<p>para</p>\n<ul><li>item</li></ul>"},
        {"\xD9\xA1. \xD8\xA8\xD9\x86\xD8\xAF\n1) no", "<ol><li>\xD8\xA8\xD9\x86\xD8\xAF</li></ol>\n<p>1) no</p>"},
        {"+ a\n* b\n\n\n- c", "<ul><li>a</li><li>b</li></ul>\n<ul><li>c</li></ul>"},
        {"-nospace\n- ", "<p>-nospace -</p>"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(markdown_html(in), out) << in;
}

TEST(LegalHtml, GoldenPage) {
    const auto [meta, body] = parse_front_matter(testing::golden("legal_page.md"));
    // Compares the whole page exactly, so a change to the style sheet or the page frame also needs
    // a new golden file.
    EXPECT_EQ(legal_html(meta, body, "tr"), testing::golden("legal_page.html"));
}

TEST(LegalHtml, LanguageDirectionTitleAndStamp) {
    // The heading equals the title and is removed, which leaves no h2. With neither version nor
    // date there is no stamp paragraph.
    const std::string ar = legal_html({{"title", "اتفاقية"}}, "# اتفاقية\n\nنص", "ar");
    EXPECT_NE(ar.find("<html lang=\"ar\" dir=\"rtl\">\n"), std::string::npos);
    EXPECT_EQ(ar.find("<h2>"), std::string::npos);  // the title heading is not repeated
    EXPECT_EQ(ar.find("class=\"meta\""), std::string::npos);

    // The leading LF shows that blank lines are skipped in the search for the first heading. An
    // empty language gives "en".
    const std::string en = legal_html({{"title", "Licence"}, {"updated", "2026-01-15"}}, "\n# licence\ntext", "");
    EXPECT_NE(en.find("<html lang=\"en\" dir=\"ltr\">\n"), std::string::npos);
    EXPECT_NE(en.find("<h2>licence</h2>"), std::string::npos);  // differs in case: kept
    EXPECT_NE(en.find("<p class=\"meta\"><bdi>2026-01-15</bdi></p>\n"), std::string::npos);

    // A regional code keeps its first two characters.
    EXPECT_NE(legal_html({}, "", "ar-EG").find("<html lang=\"ar\" dir=\"rtl\">"), std::string::npos);
}

TEST(LegalHtml, WritePageWithCrLf) {
    TempDir dir;
    // Only an English file exists, so the request for "ar" below falls back to it, and the page is
    // named after "en".
    dir.write("legal\\eula.en.md", "---\nversion: EULA-3\n---\nText & more\n");
    testing::LogLines log;
    const auto page = write_legal_html(system_files(), log.logger(), "eula", "ar", dir.root(), dir / "out\\pages");
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, dir / "out\\pages\\eula.en.html");  // the language actually read
    const std::string bytes = system_files().read(*page).value();
    // No title in the document: its identifier is the title.
    const std::string expected_lf = legal_html({{"title", "eula"}, {"version", "EULA-3"}}, "Text & more", "en");
    std::string expected;
    // The line ends are expanded here by hand, so the expected bytes do not depend on the
    // converter being tested.
    for (char c : expected_lf) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(bytes, expected);
    EXPECT_NE(bytes.find("<title>eula</title>\r\n"), std::string::npos);
    EXPECT_TRUE(log.lines.empty());

    // Unreadable document: no page.
    EXPECT_FALSE(write_legal_html(system_files(), log.logger(), "aup", "en", dir.root(), dir / "out"));
    // Output folder that cannot be created (a file is in the way): logged.
    dir.write("blocker", "x");
    EXPECT_FALSE(write_legal_html(system_files(), log.logger(), "eula", "en", dir.root(), dir / "blocker\\sub"));
    // Exactly one line also proves that the missing "aup" document above was not logged.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("hukuki metin sayfası yazılamadı: ", 0), 0u) << log.lines[0];
}

TEST(LegalHtml, OpenFirstTriesTheNextAddress) {
    testing::LogLines log;
    std::vector<std::string> tried;
    // Covers the three outcomes in order: the first address throws, the second is refused, the
    // third is accepted.
    const UrlOpener refuse_local = [&](const std::string& a) {
        tried.push_back(a);
        if (a == "file:///C:/x.html") throw std::runtime_error("no handler");
        return a != "file:///D:/y.html";
    };
    EXPECT_EQ(open_first({"file:///C:/x.html", "file:///D:/y.html", "https://site/"}, refuse_local, log.logger()),
              "https://site/");
    EXPECT_EQ(tried.size(), 3u);
    // The refused second address leaves no log line; the thrown error does.
    EXPECT_EQ(log.lines, std::vector<std::string>{"tarayıcı açılamadı (file:///C:/x.html): no handler"});

    EXPECT_EQ(open_first({"a", "b"}, [](const std::string&) { return false; }, log.logger()), "");
}

TEST(LegalHtml, Addresses) {
    // Trailing slashes are removed as in legal_url, so the test holds whether or not the brand
    // value ends in one.
    std::string site(brand::APP_WEBSITE);
    while (!site.empty() && site.back() == '/') site.pop_back();
    EXPECT_EQ(legal_url("eula", "ar"), site + "/ar/legal/eula/");
    EXPECT_EQ(legal_url("aup", "DE-de"), site + "/de/legal/aup/");
    EXPECT_EQ(legal_url("privacy", "pt"), site + "/en/legal/privacy/");

    // "#" and "%" have to be encoded, because a URI would read them as the start of a fragment or
    // an escape. Both extended prefixes must disappear from the result.
    const std::pair<std::string, std::string> uris[] = {
        {"C:\\Users\\Ayşe Y\\AppData\\Local\\Temp\\Kestrune-legal\\eula.tr.html",
         "file:///C:/Users/Ay%C5%9Fe%20Y/AppData/Local/Temp/Kestrune-legal/eula.tr.html"},
        {"\\\\?\\C:\\a#b\\%.html", "file:///C:/a%23b/%25.html"},
        {"\\\\?\\UNC\\server\\share\\x y.html", "file://server/share/x%20y.html"},
        {"\\\\server\\share\\z.html", "file://server/share/z.html"},
    };
    for (const auto& [path, uri] : uris) EXPECT_EQ(file_uri(path), uri) << path;
}

}  // namespace
}  // namespace kes
