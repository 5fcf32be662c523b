// The legal documents carried with the setup: Markdown files with a short
// front matter, legal\<doc>.<lang>.md in the resource folder. Only these
// files are ever read, so the version recorded as accepted is always the
// version of the text that was shown. Nothing here raises or logs: an
// unreadable or undecodable file counts as absent.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/consent/file_access.h"

namespace kes {

// Front-matter fields by lower-case key, plus "lang" (the language of the
// file actually read). Values are texts as written.
using LegalMeta = std::map<std::string, std::string, std::less<>>;

struct LegalDoc {
    LegalMeta meta;    // empty when no document could be read
    std::string body;  // Markdown (legal_source) or plain text (legal_text)
};

// (fields, body after the closing "---"). Text without a complete front
// matter comes back whole (leading U+FEFF removed) with no fields.
std::pair<LegalMeta, std::string> parse_front_matter(std::string_view raw);

// Markdown simplified for a read-only text view: heading and quote marks at
// the start of a line and bold markers removed; lists and links as written.
std::string plain_markdown(std::string_view body);

// The language codes tried for `lang`, in order: its normalised form (or
// "en"), then "en", then "tr", without repeats.
std::vector<std::string> legal_lang_candidates(std::string_view lang);

// In every function below, `folder` holds the "legal" folder.
std::optional<std::string> legal_doc_path(const FileAccess& files, std::string_view doc, std::string_view lang,
                                          std::string_view folder);
LegalDoc legal_source(const FileAccess& files, std::string_view doc, std::string_view lang, std::string_view folder);
LegalDoc legal_text(const FileAccess& files, std::string_view doc, std::string_view lang, std::string_view folder);
// The consent documents (eula, privacy, aup, in order) with no text for `lang`.
std::vector<std::string> missing_legal_docs(const FileAccess& files, std::string_view lang, std::string_view folder);
// Consent document -> version to record: the shown file's "version", else
// the configured current version. In the order eula, privacy, aup.
std::vector<std::pair<std::string, std::string>> legal_versions(const FileAccess& files, std::string_view lang,
                                                                std::string_view folder);

// The same on the real file system; an empty `folder` means resource_dir().
std::optional<std::string> legal_doc_path(std::string_view doc, std::string_view lang, std::string_view folder = {});
LegalDoc legal_source(std::string_view doc, std::string_view lang, std::string_view folder = {});
LegalDoc legal_text(std::string_view doc, std::string_view lang, std::string_view folder = {});
std::vector<std::string> missing_legal_docs(std::string_view lang, std::string_view folder = {});
std::vector<std::pair<std::string, std::string>> legal_versions(std::string_view lang,
                                                                std::string_view folder = {});

}  // namespace kes
