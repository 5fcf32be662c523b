// The legal documents as self-contained HTML pages for the browser, with the
// right lang and dir attributes, so that Arabic text is laid out properly.
// The converter knows the small Markdown subset the documents use (headings,
// paragraphs, bulleted and numbered lists, quotes, bold, links) and escapes
// everything else.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/consent/file_access.h"
#include "installer/consent/legal_store.h"

namespace kes {

// Written into every page unchanged; the colours are the wizard window's.
extern const std::string_view HTML_STYLE;

// & < > " ' as character references; nothing else changes.
std::string html_escape(std::string_view text);
// One line of Markdown -> safe HTML: escaped, then **bold** / __bold__, then
// [label](target) links. Only http, https and mailto targets become links;
// any other link shows its label alone.
std::string markdown_inline(std::string_view text);
// Markdown body -> one HTML block per line, joined with LF. Headings are
// shifted so that the body's top level becomes h2 (h1 is the page title).
std::string markdown_html(std::string_view body);
// The whole page, lines joined with LF and a final LF (the file gets CR LF).
std::string legal_html(const LegalMeta& meta, std::string_view markdown, std::string_view lang);
// The document's page on the vendor website, in the language asked for.
std::string legal_url(std::string_view doc, std::string_view lang);

// "file:///C:/a%20b/x.html" for "C:\a b\x.html" (also "\\?\" forms and UNC).
std::string file_uri(std::string_view windows_path);

// Writes the page of `doc` into `out_dir` as <doc>.<lang>.html, with CR LF
// line breaks -> the page's path, or nullopt when the document cannot be read
// or the page cannot be written (logged).
std::optional<std::string> write_legal_html(const FileAccess& files, const Logger& log, std::string_view doc,
                                            std::string_view lang, std::string_view folder,
                                            std::string_view out_dir);

// Opens an address; false means "not opened". It may also throw.
using UrlOpener = std::function<bool(const std::string& address)>;
// Tries the addresses in order -> the first one the opener accepted, or "".
// A throwing opener is logged and the next address is tried.
std::string open_first(const std::vector<std::string>& addresses, const UrlOpener& opener, const Logger& log);

}  // namespace kes
