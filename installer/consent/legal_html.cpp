/*
 * Builds a browser page from a legal document's metadata and Markdown, saves it, and forms the web
 * and file addresses for opening it. write_legal_html fetches the document through legal_source
 * and hands it to legal_html, which writes the page frame and passes the body to markdown_html.
 * There each line is classified and given to a BlockWriter, which holds paragraph lines and list
 * items back until their block ends and then runs their text through markdown_inline. Nothing is
 * kept between calls.
 */
#include "installer/consent/legal_html.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "config/brand.h"
#include "installer/base/path_text.h"
#include "installer/consent/text_scan.h"
#include "installer/i18n/i18n.h"

namespace kes {

const std::string_view HTML_STYLE =
    "body{margin:0;background:#FBFAF7;color:#1C1B19;font:16px/1.65 'Segoe UI',Tahoma,Arial,sans-serif}"
    "main{max-width:46rem;margin:0 auto;padding:2rem 1.25rem 4rem}"
    "h1{font-size:1.6rem;line-height:1.3;margin:0 0 .25rem}"
    "h2{font-size:1.2rem;margin:2rem 0 .5rem}"
    "h3,h4,h5,h6{font-size:1.05rem;margin:1.5rem 0 .5rem}"
    ".meta{color:#6B675F;margin:0 0 1.5rem}"
    "blockquote{margin:1rem 0;padding:.5rem 1rem;border-inline-start:3px solid #D8D3C8;color:#4A463F}"
    "a{color:#1F5FBF}"
    "li{margin:.25rem 0}";

namespace {

constexpr auto npos = std::string_view::npos;

// Position after the run of white space starting at i.
std::size_t skip_space(std::string_view s, std::size_t i) {
    // White space is judged per decoded character, so i moves by c.len. A result equal to i tells
    // match_heading and match_item that the required space is missing.
    while (i < s.size()) {
        const auto c = text::decode_at(s, i);
        if (!text::is_space(c.cp)) break;
        i += c.len;
    }
    return i;
}

// **inner** or __inner__: the inner text has at least one character, no LF,
// and ends at the first closing marker (as few characters as possible).
std::string replace_bold(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (i + 1 < s.size() && (s[i] == '*' || s[i] == '_') && s[i + 1] == s[i]) {
            const std::string_view marker = s.substr(i, 2);
            const std::size_t inner = i + 2;
            std::size_t close = npos;
            if (inner < s.size() && s[inner] != '\n') {
                // Starting one past inner keeps the inner text from being empty. In "*****" inner
                // is 2 and the marker at 3 closes it, giving a bold "*"; in "****" no marker fits
                // from 3 on, so the text stays as it is.
                for (std::size_t k = inner + 1; k + 1 < s.size(); ++k) {
                    if (s.compare(k, 2, marker) == 0) {
                        close = k;
                        break;
                    }
                    if (s[k] == '\n') break;
                }
            }
            if (close != npos) {
                out += "<strong>";
                out += s.substr(inner, close - inner);
                out += "</strong>";
                i = close + 2;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

bool is_web_target(std::string_view target) {
    // The text is escaped before links are found, so a "<" or ">" here is a
    // tag of an emphasis that ran into the target: no address, no link.
    if (target.find_first_of("<>") != std::string_view::npos) return false;
    const std::string lower = text::ascii_lower(target.substr(0, 8));
    for (std::string_view scheme : {"https://", "http://", "mailto:"})
        if (lower.compare(0, scheme.size(), scheme) == 0) return true;
    return false;
}

// [label](target): the label is one or more characters other than "]", the
// target one or more characters that are neither ")" nor white space.
std::string replace_links(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Every "[" before the same "]" shares that "]" and its target, so both
    // are looked up once per "]", which keeps long lines linear.
    std::size_t close = npos;     // first "]" after the last "[" looked at
    // Tells "not searched yet" from "searched, and no ']' is left"; in the second case later "["
    // characters cause no new search.
    bool close_known = false;
    std::size_t target_end = npos;  // the ")" of close's target, or npos
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '[') {
            if (!close_known || (close != npos && close <= i)) {
                close = s.find(']', i + 1);
                close_known = true;
                target_end = npos;
                if (close != npos && close + 1 < s.size() && s[close + 1] == '(') {
                    std::size_t e = close + 2;
                    while (e < s.size() && s[e] != ')') {
                        const auto c = text::decode_at(s, e);
                        if (text::is_space(c.cp)) break;
                        e += c.len;
                    }
                    if (e > close + 2 && e < s.size() && s[e] == ')') target_end = e;
                }
            }
            if (close != npos && close > i + 1 && target_end != npos) {
                const std::string_view label = s.substr(i + 1, close - i - 1);
                const std::string_view target = s.substr(close + 2, target_end - close - 2);
                if (is_web_target(target)) {
                    out += "<a href=\"";
                    // The target was escaped by markdown_inline, so a quote in it cannot end the
                    // attribute. Escaping again here would spoil "&amp;".
                    out += target;
                    out += "\">";
                    out += label;
                    out += "</a>";
                } else {
                    // The target ends at the first ")", so "[js](javascript:alert(1))" leaves "js"
                    // followed by the last ")".
                    out += label;
                }
                i = target_end + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

struct Heading {
    std::size_t hashes;
    std::string_view text;
};

// 1 to 6 "#", at least one white-space character, the rest of the line.
std::optional<Heading> match_heading(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == '#') ++n;
    if (n < 1 || n > 6 || n == line.size()) return std::nullopt;
    const std::size_t rest = skip_space(line, n);
    if (rest == n) return std::nullopt;
    return Heading{n, line.substr(rest)};
}

enum class ListKind { none, bullet, numbered };

struct Item {
    ListKind kind;
    std::string_view text;
};

// Optional white space, then "-", "*" or "+" (bulleted) or digits and "."
// (numbered), at least one white-space character, the item text.
std::optional<Item> match_item(std::string_view line) {
    std::size_t i = skip_space(line, 0);
    if (i >= line.size()) return std::nullopt;
    ListKind kind;
    if (line[i] == '-' || line[i] == '*' || line[i] == '+') {
        kind = ListKind::bullet;
        ++i;
    } else {
        // Digits are decoded characters, so Arabic-Indic numerals count as well. The number is
        // checked but not kept: the ol element counts from one whatever the source says.
        const std::size_t digits = i;
        while (i < line.size()) {
            const auto c = text::decode_at(line, i);
            if (!text::is_digit(c.cp)) break;
            i += c.len;
        }
        if (i == digits || i >= line.size() || line[i] != '.') return std::nullopt;
        kind = ListKind::numbered;
        ++i;
    }
    const std::size_t rest = skip_space(line, i);
    if (rest == i) return std::nullopt;
    return Item{kind, line.substr(rest)};
}

// Gathers lines into blocks and appends the finished HTML to out_. At most one of paragraph_ and
// items_ is filled at a time, because item and paragraph_line flush the other first. paragraph_
// holds views, so the body text must live until the block is flushed.
class BlockWriter {
public:
    void blank() { flush(); }

    void heading(int level, std::string_view heading_text) {
        flush();
        const std::string n = std::to_string(level);
        emit("<h" + n + ">" + markdown_inline(text::trim(heading_text)) + "</h" + n + ">");
    }

    void quote(std::string_view quoted) {
        flush();
        emit("<blockquote>" + markdown_inline(text::trim(quoted)) + "</blockquote>");
    }

    void item(const Item& it) {
        // A change of kind closes the list: "- b" followed by "1. c" gives a ul and then an ol.
        // "-", "*" and "+" are one kind.
        if (!paragraph_.empty() || (!items_.empty() && kind_ != it.kind)) flush();
        kind_ = it.kind;
        items_.emplace_back(it.text);
    }

    bool in_list() const { return !items_.empty(); }

    // Needs in_list() to be true, since back() requires an item. The raw text is joined before any
    // formatting, so bold may start on one line and end on the next.
    void continue_item(std::string_view line) {
        items_.back() += ' ';
        items_.back() += text::trim(line);
    }

    void paragraph_line(std::string_view line) {
        if (!items_.empty()) flush();
        paragraph_.emplace_back(text::trim(line));
    }

    // Closes the last open block and moves the text out, so the writer is finished after this
    // call.
    std::string finish() {
        flush();
        return std::move(out_);
    }

private:
    void emit(const std::string& block) {
        if (!first_) out_ += '\n';
        out_ += block;
        first_ = false;
    }

    void flush() {
        if (!paragraph_.empty()) {
            std::string p = "<p>";
            for (std::size_t i = 0; i < paragraph_.size(); ++i) {
                if (i) p += ' ';
                // Each line is formatted by itself, so "**" on one paragraph line does not pair
                // with "**" on the next, unlike in a continued list item.
                p += markdown_inline(paragraph_[i]);
            }
            emit(p + "</p>");
        }
        if (!items_.empty()) {
            const char* tag = kind_ == ListKind::numbered ? "ol" : "ul";
            std::string l = std::string("<") + tag + ">";
            for (const auto& it : items_) l += "<li>" + markdown_inline(it) + "</li>";
            emit(l + "</" + tag + ">");
        }
        paragraph_.clear();
        items_.clear();
        kind_ = ListKind::none;
    }

    std::string out_;
    bool first_ = true;
    std::vector<std::string_view> paragraph_;
    std::vector<std::string> items_;
    ListKind kind_ = ListKind::none;
};

std::string percent_encode(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte of a UTF-8 character gets its own escape: "ş" becomes "%C5%9F". The unsigned type
    // keeps c >> 4 a valid index for bytes above 127.
    for (unsigned char c : s) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Expects LF line ends; a CR LF in the input would come out as CR CR LF.
std::string crlf(std::string_view lf_text) {
    std::string out;
    out.reserve(lf_text.size() + lf_text.size() / 16);
    for (char c : lf_text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string meta_value(const LegalMeta& meta, std::string_view key) {
    const auto it = meta.find(key);
    return it == meta.end() ? std::string() : it->second;
}

}  // namespace

// A single pass, so the "&" of an inserted reference is not escaped again. With quotes covered,
// the result also fits inside a quoted attribute.
std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

// Escaping has to come first, or it would turn the inserted strong and a tags into visible text.
// Links come last, so a label can already contain bold markup.
std::string markdown_inline(std::string_view text) { return replace_links(replace_bold(html_escape(text))); }

std::string markdown_html(std::string_view body) {
    const auto lines = text::split_lines(body);

    std::size_t top = 0;
    for (auto line : lines)
        if (auto h = match_heading(text::trim(line)); h && (top == 0 || h->hashes < top)) top = h->hashes;
    if (top == 0) top = 1;

    BlockWriter w;
    for (const std::string_view raw : lines) {
        // A line that is not empty after this trim has a visible character, so ltrim below leaves
        // something and lead.front() is valid.
        const std::string_view line = text::rtrim(raw);
        if (line.empty()) {
            w.blank();
        } else if (auto h = match_heading(text::trim(line))) {
            // With top 2, "###" gives 3 - 2 + 2 = 3. With top 1, "######" gives 7, which the clamp
            // brings back to 6, the deepest heading HTML has.
            const int level = static_cast<int>(h->hashes) - static_cast<int>(top) + 2;
            w.heading(std::clamp(level, 2, 6), h->text);
        } else if (const auto lead = text::ltrim(line); lead.front() == '>') {
            w.quote(lead.substr(1));
        } else if (auto item = match_item(line)) {
            // Items are tested before continuation lines, so an indented "- x" starts a new item
            // in the same flat list instead of extending the previous one.
            w.item(*item);
        } else if (w.in_list() && (raw.front() == ' ' || raw.front() == '\t')) {
            w.continue_item(line);
        } else {
            w.paragraph_line(line);
        }
    }
    return w.finish();
}

std::string legal_html(const LegalMeta& meta, std::string_view markdown, std::string_view lang) {
    std::string page_lang;
    if (lang.empty()) {
        page_lang = "en";
    } else {
        std::size_t end = 0;
        // Counts decoded characters, not bytes, and stops early when the code is shorter than two.
        for (int n = 0; n < 2 && end < lang.size(); ++n) end += text::decode_at(lang, end).len;
        page_lang = std::string(lang.substr(0, end));
    }
    // is_rtl is asked only about a code that normalize returns unchanged. A code it would replace
    // still appears in the lang attribute but is laid out left to right.
    const bool rtl = normalize(page_lang) == page_lang && is_rtl(page_lang);
    const std::string title = meta_value(meta, "title");

    // The page shows the title once: a first heading repeating it is dropped.
    auto lines = text::split_lines(markdown);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (text::trim(lines[i]).empty()) continue;
        const auto h = match_heading(text::trim(lines[i]));
        // Only the first line that is not blank can be dropped, and case must match. It goes
        // before markdown_html sees the body, so it does not count towards the top level: "## A"
        // under a dropped "# Title" becomes h2.
        if (h && text::trim(h->text) == text::trim(title)) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) body += '\n';
        body += lines[i];
    }

    std::string stamp;
    for (std::string_view key : {"version", "updated"}) {
        const std::string v = meta_value(meta, key);
        if (v.empty()) continue;
        if (!stamp.empty()) stamp += " \xC2\xB7 ";
        // bdi isolates each value, so a Latin version or date does not reorder its surroundings on
        // a right-to-left page.
        stamp += "<bdi>" + html_escape(v) + "</bdi>";
    }

    std::string page;
    auto line = [&page](std::string_view l) {
        page += l;
        page += '\n';
    };
    line("<!doctype html>");
    line("<html lang=\"" + html_escape(page_lang) + "\" dir=\"" + (rtl ? "rtl" : "ltr") + "\">");
    line("<head>");
    line("<meta charset=\"utf-8\">");
    line("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
    line("<title>" + html_escape(title) + "</title>");
    line("<style>" + std::string(HTML_STYLE) + "</style>");
    line("</head>");
    line("<body>");
    line("<main>");
    line("<h1>" + html_escape(title) + "</h1>");
    if (!stamp.empty()) line("<p class=\"meta\">" + stamp + "</p>");
    if (const std::string blocks = markdown_html(body); !blocks.empty()) line(blocks);
    line("</main>");
    line("</body>");
    line("</html>");
    return page;
}

std::string legal_url(std::string_view doc, std::string_view lang) {
    std::string_view site = brand::APP_WEBSITE;
    while (!site.empty() && site.back() == '/') site.remove_suffix(1);
    std::string code = normalize(lang);
    if (code.empty()) code = "en";
    return std::string(site) + "/" + code + "/legal/" + std::string(doc) + "/";
}

std::string file_uri(std::string_view path) {
    std::string p;
    // The longer prefix is tested first because it also begins with "\\?\". "\\?\UNC\server\share"
    // becomes the plain form "\\server\share".
    if (path.substr(0, 8) == "\\\\?\\UNC\\") {
        p = "\\\\" + std::string(path.substr(8));
    } else if (path.substr(0, 4) == "\\\\?\\") {
        p = std::string(path.substr(4));
    } else {
        p = std::string(path);
    }
    for (char& c : p)
        if (c == '\\') c = '/';
    const bool drive = p.size() >= 2 && p[1] == ':' &&
                       ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
    // The drive and its colon bypass percent_encode, which would turn ":" into "%3A".
    if (drive) return "file:///" + p.substr(0, 2) + percent_encode(std::string_view(p).substr(2));
    // A UNC path already starts with the two slashes that introduce the host, so the scheme alone
    // is put in front.
    if (p.substr(0, 2) == "//") return "file:" + percent_encode(p);
    return "file:///" + percent_encode(std::string_view(p).substr(!p.empty() && p.front() == '/' ? 1 : 0));
}

std::optional<std::string> write_legal_html(const FileAccess& files, const Logger& log, std::string_view doc,
                                            std::string_view lang, std::string_view folder,
                                            std::string_view out_dir) {
    LegalDoc d = legal_source(files, doc, lang, folder);
    // Empty metadata is how legal_source reports a document it could not find or read. This exit
    // writes no log line.
    if (d.meta.empty() || d.body.empty()) return std::nullopt;
    // The language of the file actually read, which can differ from lang after the fallback. File
    // name, lang attribute and direction follow it.
    std::string code = meta_value(d.meta, "lang");
    if (code.empty()) code = "en";
    if (meta_value(d.meta, "title").empty()) d.meta["title"] = std::string(doc);

    const std::string target = join_path(out_dir, std::string(doc) + "." + code + ".html");
    // Creating the folder and writing the file share one handler, so a failure in either is logged
    // and becomes nullopt.
    try {
        files.create_dirs(std::string(out_dir));
        files.write(target, crlf(legal_html(d.meta, d.body, code)));
    } catch (const std::exception& e) {
        if (log) log(std::string("hukuki metin sayfası yazılamadı: ") + e.what());
        return std::nullopt;
    }
    return target;
}

std::string open_first(const std::vector<std::string>& addresses, const UrlOpener& opener, const Logger& log) {
    for (const auto& address : addresses) {
        try {
            // A refusal moves on without a log line. If no address is accepted, or the list is
            // empty, the empty string below is returned.
            if (opener(address)) return address;
        } catch (const std::exception& e) {
            if (log) log("tarayıcı açılamadı (" + address + "): " + e.what());
        }
    }
    return {};
}

}  // namespace kes
