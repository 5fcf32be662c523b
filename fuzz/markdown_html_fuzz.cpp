// The Markdown converter turns document text into a page that a browser
// opens from the disk: whatever the text, the page may carry no markup but the
// converter's own tags, and links only to web and mail addresses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/consent/legal_html.h"
#include "installer/consent/text_scan.h"

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Every "<" opens one of the converter's tags; quotes appear only around a
// link target, which is a web or mail address without quotes or brackets.
void check_markup(std::string_view html) {
    static constexpr std::string_view kTags[] = {
        "<p>", "</p>", "<ul>", "</ul>", "<ol>", "</ol>", "<li>", "</li>", "<blockquote>", "</blockquote>",
        "<strong>", "</strong>", "</a>", "<h2>", "</h2>", "<h3>", "</h3>", "<h4>", "</h4>", "<h5>", "</h5>",
        "<h6>", "</h6>"};
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '\'' || c == '"' || c == '>') __builtin_trap();
        if (c != '<') {
            ++i;
            continue;
        }
        const std::string_view rest = html.substr(i);
        bool known = false;
        for (auto tag : kTags)
            if (starts_with(rest, tag)) {
                i += tag.size();
                known = true;
                break;
            }
        if (known) continue;
        if (!starts_with(rest, "<a href=\"")) __builtin_trap();
        const std::size_t start = i + 9;
        const std::size_t end = html.find("\">", start);
        if (end == std::string_view::npos) __builtin_trap();
        const std::string_view target = html.substr(start, end - start);
        if (target.find_first_of("<>'\" \t") != std::string_view::npos) __builtin_trap();
        const std::string lower = kes::text::ascii_lower(target.substr(0, 8));
        if (!starts_with(lower, "https://") && !starts_with(lower, "http://") && !starts_with(lower, "mailto:"))
            __builtin_trap();
        i = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    check_markup(kes::markdown_inline(text.substr(0, text.find('\n'))));
    const std::string blocks = kes::markdown_html(text);
    for (const std::string_view line : kes::text::split_lines(blocks)) check_markup(line);

    // The title and stamp come from the same file: escaped wherever they land.
    const kes::LegalMeta meta = {{"title", std::string(text.substr(0, 64))},
                                 {"version", std::string(text.substr(0, 16))}};
    const std::string page = kes::legal_html(meta, text, text.substr(0, 5));
    if (page.rfind("<!doctype html>\n", 0) != 0 || page.size() < blocks.size()) __builtin_trap();
    return 0;
}
