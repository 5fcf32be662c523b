// Showing a legal document in the user's default browser: the carried
// Markdown document rendered to a page in the temporary folder, or the
// document's page on the vendor website when no local page can be shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "installer/consent/legal_html.h"

namespace kes {

// The folder of the rendered pages: Kestrune-legal-<random> in the temporary
// folder, made by this process (once per temporary folder). Throws OsError.
std::string legal_pages_dir();

// Writes <doc>.<lang>.html (lang of the document actually read) into
// `out_dir`, by default legal_pages_dir(); `folder` holds the "legal" folder,
// by default resource_dir() -> the page's path, or nullopt.
std::optional<std::string> write_legal_html(std::string_view doc, std::string_view lang,
                                            std::string_view folder = {}, std::string_view out_dir = {});

// Opens an address with the shell's "open" verb (the default browser for web
// addresses and .html files). Throws win::OsError when the shell refuses.
bool shell_open(const std::string& address);

// The full path with links resolved, or the absolute path when that fails.
std::string resolved_path(std::string_view path);

// Opens the local page as a file URI, else the website page -> the address
// opened, or "" when none could be opened.
std::string open_legal_in_browser(std::string_view doc, std::string_view lang, std::string_view folder = {},
                                  const UrlOpener& opener = shell_open);

}  // namespace kes
