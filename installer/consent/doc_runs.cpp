/*
 * Turns a Markdown body into blocks by making its HTML once and reading that back line by line.
 * The outer tags of a line fix the kind, level or number, and the text between them goes to
 * inline_runs, which cuts it into styled runs and decodes character references. The parsing
 * depends on the exact shape of what markdown_html writes: one block to a line, block tags without
 * attributes, and a list with its items on a single line. A line of another shape is dropped
 * without an error, so a change to that HTML needs a matching change here.
 */
#include "installer/consent/doc_runs.h"

#include "installer/consent/legal_html.h"

namespace kes {

namespace {

// substr shortens the count to what is there, so a text shorter than the prefix compares unequal
// and nothing is read past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The five character references html_escape writes, back to their characters.
std::string unescape(std::string_view s) {
    static constexpr std::pair<std::string_view, char> REFS[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#x27;", '\''}};
    std::string out;
    out.reserve(s.size());
    // A single pass that never looks at its own output again, so a reference is decoded once:
    // "&amp;lt;" becomes "&lt;" and stays that way.
    for (std::size_t i = 0; i < s.size();) {
        bool matched = false;
        if (s[i] == '&')
            for (const auto& [ref, c] : REFS)
                if (s.compare(i, ref.size(), ref) == 0) {
                    out += c;
                    i += ref.size();
                    matched = true;
                    break;
                }
        // An ampersand that starts none of the five references is ordinary text and is copied.
        if (!matched) out += s[i++];
    }
    return out;
}

// Inline HTML of markdown_html (text, <strong>, <a href="...">) as runs.
std::vector<DocRun> inline_runs(std::string_view html) {
    std::vector<DocRun> runs;
    DocRun current;
    // Ends the current run but clears just its text. Bold and link carry over to the next run,
    // which is how a link inside bold text gets both. Empty text makes no run.
    auto cut = [&] {
        if (!current.text.empty()) runs.push_back(current);
        current.text.clear();
    };
    // Text since the last tag, still escaped. It is decoded as a whole because a reference spans
    // several characters.
    std::string pending;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            std::size_t close = html.find('>', i);
            // A tag that is never closed ends the scan. The text before it is still added after
            // the loop, the rest is dropped.
            if (close == std::string_view::npos) break;
            std::string_view tag = html.substr(i, close - i + 1);
            // The collected text belongs to the style before this tag, so it is closed off before
            // bold or link changes.
            current.text += unescape(pending);
            pending.clear();
            cut();
            if (tag == "<strong>") current.bold = true;
            else if (tag == "</strong>") current.bold = false;
            else if (starts_with(tag, "<a href=\"")) current.link = unescape(tag.substr(9, tag.size() - 11));
            else if (tag == "</a>") current.link.clear();
            i = close + 1;
            continue;
        }
        pending += html[i++];
    }
    current.text += unescape(pending);
    cut();
    return runs;
}

// "<tag>inner</tag>" -> inner, when the line is exactly that.
bool unwrap(std::string_view line, std::string_view open, std::string_view close, std::string_view& inner) {
    // The length check keeps the opening and closing tags from overlapping, which would make the
    // inner length below wrap round to a huge number.
    if (!starts_with(line, open) || line.size() < open.size() + close.size() ||
        line.substr(line.size() - close.size()) != close)
        return false;
    inner = line.substr(open.size(), line.size() - open.size() - close.size());
    return true;
}

}  // namespace

std::vector<DocBlock> markdown_blocks(std::string_view body) {
    const std::string html = markdown_html(body);
    std::vector<DocBlock> blocks;
    // rest, line and inner are views into html, so html must outlive the loop. The runs own their
    // text.
    std::string_view rest = html;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        std::string_view inner;
        DocBlock b;
        // The size is tested first, which keeps the four index reads in range.
        if (line.size() > 4 && line[0] == '<' && line[1] == 'h' && line[2] >= '2' && line[2] <= '6' &&
            line[3] == '>') {
            const std::string open(line.substr(0, 4));
            const std::string close = "</h" + std::string(1, line[2]) + ">";
            if (!unwrap(line, open, close, inner)) continue;
            b.kind = DocBlock::Kind::heading;
            b.level = line[2] - '0';
        } else if (unwrap(line, "<p>", "</p>", inner)) {
            b.kind = DocBlock::Kind::paragraph;
        } else if (unwrap(line, "<blockquote>", "</blockquote>", inner)) {
            b.kind = DocBlock::Kind::quote;
        } else if (unwrap(line, "<ul>", "</ul>", inner) || unwrap(line, "<ol>", "</ol>", inner)) {
            const bool numbered = starts_with(line, "<ol>");
            // Counting starts again with each list.
            int number = 0;
            // An item ends at the first closing tag after it, so nested lists are not handled. For
            // an item "a" at 0 the closing tag is at 5, the inner text is 1 character from 4, and
            // the search goes on at 10.
            for (std::size_t at = 0; (at = inner.find("<li>", at)) != std::string_view::npos;) {
                std::size_t end = inner.find("</li>", at);
                if (end == std::string_view::npos) break;
                DocBlock item;
                item.kind = numbered ? DocBlock::Kind::numbered : DocBlock::Kind::bullet;
                item.number = numbered ? ++number : 0;
                item.runs = inline_runs(inner.substr(at + 4, end - at - 4));
                blocks.push_back(std::move(item));
                at = end + 5;
            }
            continue;
        } else {
            continue;
        }
        b.runs = inline_runs(inner);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

}  // namespace kes
