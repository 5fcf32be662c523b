// A legal document's Markdown as formatted blocks for the wizard's document
// view: headings, paragraphs, list items, quotes, each a list of runs (plain,
// bold, link). The blocks are read from the HTML that markdown_html makes, so
// the view and the browser page follow the very same Markdown rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kes {

struct DocRun {
    std::string text;
    bool bold = false;
    std::string link;  // the address of a link (http, https or mailto only), else empty
};

struct DocBlock {
    enum class Kind { heading, paragraph, bullet, numbered, quote };
    Kind kind = Kind::paragraph;
    int level = 0;   // heading: 2 for the body's top level, down to 6
    int number = 0;  // numbered item: its place in its list, from 1
    std::vector<DocRun> runs;
};

std::vector<DocBlock> markdown_blocks(std::string_view body);

}  // namespace kes
