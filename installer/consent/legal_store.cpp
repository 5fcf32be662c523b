/*
 * Finds a legal document on disk, splits it into front matter and body, and offers the body as
 * Markdown or as plain text. find_doc picks the first existing file among the candidate languages,
 * legal_source reads and parses it, and legal_text strips the Markdown marks on top of that. The
 * list of missing documents and the list of versions are both built from legal_text. A document
 * that cannot be read is reported as an empty LegalDoc, not as an exception raised here.
 */
#include "installer/consent/legal_store.h"

#include <algorithm>

#include "config/legal.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/consent/text_scan.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"

namespace kes {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Removes every copy of c at both ends and does not require them to pair up, so a lone opening
// quote goes too.
std::string_view strip_char(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::pair<LegalMeta, std::string> parse_front_matter(std::string_view raw) {
    std::string_view text = raw;
    while (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());

    const auto lines = text::split_lines(text);
    // Front matter has to open on the very first line; otherwise the whole text, without its BOM,
    // is the body.
    if (lines.empty() || text::trim(lines[0]) != "---") return {{}, std::string(text)};

    LegalMeta meta;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (text::trim(line) == "---") return {std::move(meta), join_lines(lines, i + 1)};
        // The first colon splits the line, so "title: A: B" keeps "A: B" as its value.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = text::trim(line.substr(0, colon));
        if (key.empty()) continue;
        std::string_view value = text::trim(line.substr(colon + 1));
        // Double quotes go first, then single ones. A value written as "'x'" loses both layers,
        // while '"x"' keeps the inner double quotes.
        value = strip_char(strip_char(value, '"'), '\'');
        // Keys are stored in lower case, and a repeated key keeps its last value.
        meta[text::ascii_lower(key)] = std::string(value);
    }
    // Never closed: this was no front matter after all.
    return {{}, std::string(text)};
}

std::string plain_markdown(std::string_view body) {
    std::string out;
    bool first = true;
    for (std::string_view line_view : text::split_lines(body)) {
        if (!line_view.empty() && (line_view.front() == '#' || line_view.front() == '>')) {
            // Removes a mixed run of marks and spaces, so "> # A" becomes "A". A line of marks
            // alone becomes empty but keeps its place.
            const auto keep = line_view.find_first_not_of("#> ");
            line_view = keep == std::string_view::npos ? std::string_view{} : line_view.substr(keep);
        }
        std::string line(line_view);
        // "**" first, then "__", as two separate passes.
        for (std::string_view marker : {std::string_view("**"), std::string_view("__")}) {
            // Markers are removed whether or not they pair up. The passes do not repeat: "*__*"
            // has no "**" in the first, and the "**" left by the second stays.
            std::string kept;
            for (std::size_t i = 0; i < line.size();) {
                if (line.compare(i, marker.size(), marker) == 0) {
                    i += marker.size();
                } else {
                    kept += line[i++];
                }
            }
            line = std::move(kept);
        }
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    return std::string(text::trim(out));
}

std::vector<std::string> legal_lang_candidates(std::string_view lang) {
    std::string first = normalize(lang);
    if (first.empty()) first = "en";
    std::vector<std::string> codes{first};
    // Adds the fallbacks without duplicates: "tr" gives tr, en and "en" gives en, tr.
    for (std::string code : {"en", "tr"})
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    return codes;
}

namespace {

struct Found {
    std::string path;
    std::string lang;  // the language of the file (after fallback)
};

std::optional<Found> find_doc(const FileAccess& files, std::string_view doc, std::string_view lang,
                              std::string_view folder) {
    const std::string dir = join_path(folder, LEGAL_SUBDIR);
    for (auto& code : legal_lang_candidates(lang)) {
        std::string path = join_path(dir, std::string(doc) + "." + code + ".md");
        // Only existence decides: an unreadable file is not passed over in
        // favour of another language.
        if (files.is_file(path)) return Found{std::move(path), std::move(code)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> legal_doc_path(const FileAccess& files, std::string_view doc, std::string_view lang,
                                          std::string_view folder) {
    auto found = find_doc(files, doc, lang, folder);
    if (!found) return std::nullopt;
    return std::move(found->path);
}

LegalDoc legal_source(const FileAccess& files, std::string_view doc, std::string_view lang,
                      std::string_view folder) {
    const auto found = find_doc(files, doc, lang, folder);
    if (!found) return {};
    const auto bytes = files.read(found->path);
    // Invalid UTF-8 counts as unreadable. The next candidate language is not tried, since find_doc
    // has already settled on this file.
    if (!bytes || !is_valid_utf8(*bytes)) return {};

    auto [meta, body] = parse_front_matter(text::normalize_newlines(*bytes));
    // Setting it here also guarantees that a document that was read has metadata, even without
    // front matter. legal_text and write_legal_html rely on this when they take empty metadata as
    // failure.
    meta["lang"] = found->lang;  // replaces a "lang" field of the file
    return {std::move(meta), std::string(text::trim(body))};
}

LegalDoc legal_text(const FileAccess& files, std::string_view doc, std::string_view lang, std::string_view folder) {
    LegalDoc d = legal_source(files, doc, lang, folder);
    if (d.meta.empty()) return {};
    d.body = plain_markdown(d.body);
    return d;
}

std::vector<std::string> missing_legal_docs(const FileAccess& files, std::string_view lang,
                                            std::string_view folder) {
    std::vector<std::string> missing;
    // A document counts as missing when its file is absent or unreadable, and also when nothing
    // but Markdown marks is in it.
    for (auto doc : legal::CONSENT_DOCUMENTS)
        if (text::trim(legal_text(files, doc, lang, folder).body).empty()) missing.emplace_back(doc);
    return missing;
}

std::vector<std::pair<std::string, std::string>> legal_versions(const FileAccess& files, std::string_view lang,
                                                                std::string_view folder) {
    std::vector<std::pair<std::string, std::string>> versions;
    for (auto doc : legal::CONSENT_DOCUMENTS) {
        const LegalDoc d = legal_text(files, doc, lang, folder);
        const auto it = d.meta.find("version");
        std::string version = it != d.meta.end() ? it->second : std::string();
        // The configured version steps in when the file gives none or cannot be read, so each
        // consent document gets an entry.
        if (version.empty()) version = legal::document_version(doc);
        versions.emplace_back(doc, std::move(version));
    }
    return versions;
}

}  // namespace kes
