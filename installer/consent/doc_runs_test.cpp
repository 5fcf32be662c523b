#include "installer/consent/doc_runs.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

using Kind = DocBlock::Kind;

// A block written compactly: kind, level or number, and its runs as
// "text" / "*bold*" / "text->address".
struct Expect {
    Kind kind;
    int level_or_number;
    std::vector<std::string> runs;
};

std::string describe(const DocRun& r) {
    std::string s = r.bold ? "*" + r.text + "*" : r.text;
    if (!r.link.empty()) s += "->" + r.link;
    return s;
}

void expect_blocks(const std::string& markdown, const std::vector<Expect>& want) {
    SCOPED_TRACE(markdown);
    std::vector<DocBlock> got = markdown_blocks(markdown);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].kind == Kind::heading ? got[i].level : got[i].number, want[i].level_or_number) << i;
        std::vector<std::string> runs;
        for (const DocRun& r : got[i].runs) runs.push_back(describe(r));
        EXPECT_EQ(runs, want[i].runs) << i;
    }
}

TEST(MarkdownBlocks, FollowTheBrowserPageRules) {
    struct Case {
        std::string markdown;
        std::vector<Expect> blocks;
    } cases[] = {
        // headings shift so that the body's top level is 2
        {"# Title\n\n## Part\n###### Deep",
         {{Kind::heading, 2, {"Title"}}, {Kind::heading, 3, {"Part"}}, {Kind::heading, 6, {"Deep"}}}},
        // a paragraph's lines join with one blank; bold and a safe link become runs
        {"Read **this** and\nsee [the site](https://www.kestrune.com).",
         {{Kind::paragraph, 0, {"Read ", "*this*", " and see ", "the site->https://www.kestrune.com", "."}}}},
        // links with another scheme keep only their label; written HTML stays text
        {"[x](javascript:void) <b>&amp;</b> [m](mailto:a@b.c)",
         {{Kind::paragraph, 0, {"x <b>&amp;</b> ", "m->mailto:a@b.c"}}}},
        // a target with an ampersand keeps it in the address
        {"[q](https://a.example/?x=1&y=2)", {{Kind::paragraph, 0, {"q->https://a.example/?x=1&y=2"}}}},
        // lists: bullets, numbers counted from 1 (the written numbers are not kept), continuation lines
        {"- one\n  more\n* two\n3. first\n7. second",
         {{Kind::bullet, 0, {"one more"}},
          {Kind::bullet, 0, {"two"}},
          {Kind::numbered, 1, {"first"}},
          {Kind::numbered, 2, {"second"}}}},
        // bold around a link: both
        {"> quoted **[k](http://k.example)**", {{Kind::quote, 0, {"quoted ", "*k*->http://k.example"}}}},
        {"", {}},
    };
    for (const Case& c : cases) expect_blocks(c.markdown, c.blocks);
}

}  // namespace
}  // namespace kes
