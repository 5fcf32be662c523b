// The legal document functions on the real file system, with the resource
// folder as the default document folder.
#include "installer/consent/consent_record.h"
#include "installer/consent/legal_store.h"
#include "installer/foundation/locations.h"

namespace kes {

namespace {

// An empty view, which is also what a defaulted folder argument gives, selects resource_dir(). Any
// other folder is copied as it stands, with no check here that it exists.
std::string doc_folder(std::string_view folder) { return folder.empty() ? resource_dir() : std::string(folder); }

}  // namespace

// The extra system_files() argument selects the overload that takes a FileAccess. Without it the
// call would match this function again and recurse without end; the other wrappers here rest on
// the same rule.
std::optional<std::string> legal_doc_path(std::string_view doc, std::string_view lang, std::string_view folder) {
    return legal_doc_path(system_files(), doc, lang, doc_folder(folder));
}

LegalDoc legal_source(std::string_view doc, std::string_view lang, std::string_view folder) {
    return legal_source(system_files(), doc, lang, doc_folder(folder));
}

LegalDoc legal_text(std::string_view doc, std::string_view lang, std::string_view folder) {
    return legal_text(system_files(), doc, lang, doc_folder(folder));
}

std::vector<std::string> missing_legal_docs(std::string_view lang, std::string_view folder) {
    return missing_legal_docs(system_files(), lang, doc_folder(folder));
}

std::vector<std::pair<std::string, std::string>> legal_versions(std::string_view lang, std::string_view folder) {
    return legal_versions(system_files(), lang, doc_folder(folder));
}

ordered_json build_consent(std::string_view lang, std::string_view app_version, std::string_view source,
                           const std::vector<std::string>& statements, std::string_view folder) {
    // The overload takes the folder before the statements, the reverse of this signature. Source
    // and folder are both text and stand side by side, so keep their order when editing.
    return build_consent(system_files(), lang, app_version, source, doc_folder(folder), statements);
}

}  // namespace kes
