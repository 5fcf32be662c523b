// Legal identity and the current versions of the legal documents.
// Shared with the installed application.
#pragma once

#include <array>
#include <string_view>

#include "config/languages.h"

namespace legal {

struct Document {
    std::string_view id;
    std::string_view version;
    bool needs_postal_address;
};

inline constexpr std::array<Document, 6> DOCUMENTS = {{
    {"eula", "EULA-3", false},
    {"privacy", "PRIVACY-1", false},
    {"aup", "AUP-1", false},
    {"refund", "REFUND-1", false},
    {"preinfo", "PREINFO-1", false},
    {"imprint", "IMPRINT-1", true},
}};

// The documents the agreements page shows and whose versions a consent record carries.
inline constexpr std::array<std::string_view, 3> CONSENT_DOCUMENTS = {"eula", "privacy", "aup"};

// Languages in which the legal documents are written: the setup's own.
inline constexpr auto LEGAL_LANGS = languages::CODES;

// The current version of a document, or empty when the identifier is unknown.
constexpr std::string_view document_version(std::string_view id) {
    for (const auto& d : DOCUMENTS)
        if (d.id == id) return d.version;
    return {};
}

}  // namespace legal
