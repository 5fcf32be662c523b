// Every name the setup derives from the product identity in config/brand.h.
#pragma once

#include <string>
#include <vector>

#include "config/brand.h"

namespace kes {

namespace detail {
// Works byte by byte and changes only A to Z, whatever the locale. The bytes of a non-ASCII UTF-8
// character pass through untouched, so the length stays the same.
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
// Current and legacy markers both take their form from here, so a change to it alters MARKER_NAME
// and LEGACY_MARKER_NAMES together. The id "Kestrune" gives ".kestrune-install.json".
inline std::string marker_name_for(std::string_view app_id) {
    std::string out(1, '.');
    out += ascii_lower(app_id);
    out += "-install.json";
    return out;
}
// Keeps the order of brand::LEGACY_APP_IDS, as legacy_exe_names does, so the same index in both
// lists belongs to the same id.
inline std::vector<std::string> legacy_marker_names() {
    std::vector<std::string> out;
    for (auto id : brand::LEGACY_APP_IDS) out.push_back(marker_name_for(id));
    return out;
}
// The id keeps its capitals here, unlike in the marker: "Brenvoll" gives "Brenvoll.exe" but
// ".brenvoll-install.json".
inline std::vector<std::string> legacy_exe_names() {
    std::vector<std::string> out;
    for (auto id : brand::LEGACY_APP_IDS) out.push_back(std::string(id) + ".exe");
    return out;
}
}  // namespace detail

// The initializers from here on use brand values, literals and the detail helpers, not one
// another, so their order doesn't matter.
inline const std::string APP_NAME{brand::APP_NAME};
inline const std::string APP_ID{brand::APP_ID};
// Built from DIST_NAME, while the legacy names are built from the app ids.
inline const std::string EXE_NAME = std::string(brand::DIST_NAME) + ".exe";
inline const std::string UNINSTALL_EXE = "uninstall.exe";
inline const std::string INTERNAL_DIR = "_internal";
// Holds no registry root; the code that opens the key has to supply it.
inline const std::string UNINSTALL_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::string(brand::APP_ID);
// Commands the user's next logon runs once (the cleanup of the uninstaller's temporary copy).
inline const std::string RUN_ONCE_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline const std::string SHORTCUT_NAME = std::string(brand::APP_NAME) + ".lnk";
inline const std::string MARKER_NAME = detail::marker_name_for(brand::APP_ID);
inline const std::vector<std::string> LEGACY_MARKER_NAMES = detail::legacy_marker_names();
inline const std::vector<std::string> LEGACY_EXE_NAMES = detail::legacy_exe_names();
// The suffixes are literals, so a new APP_ID leaves them unchanged.
inline const std::string STAGING_SUFFIX = ".~kesetup-new";
inline const std::string BACKUP_SUFFIX = ".~kesetup-old";
// Beside an installation on another volume than the temporary folder: where
// the quiet uninstall puts the uninstall.exe that is still running.
inline const std::string PARKED_SUFFIX = ".~kesetup-del";
inline const std::string STAGING_TAG = std::string(1, '.').append(detail::ascii_lower(brand::APP_ID)).append("-setup-temp");
inline const std::string UNINSTALLER_FLAG = "uninstaller.flag";
inline const std::string TEMP_COPY_PREFIX = std::string(brand::APP_ID) + "-uninstall-";
// Follows APP_ID: a new id means a new key, and values under the old one are not found through
// this name.
inline const std::string CONSENT_KEY = "Software\\" + std::string(brand::APP_ID) + "\\Consent";
inline const std::string CONSENT_FILE_NAME = "consent.json";
inline constexpr int CONSENT_SCHEMA = 1;
inline const std::string STATEMENT_TERMS = "terms_aup";
inline const std::string STATEMENT_OUTREACH = "outreach_responsibility";
inline const std::string KIND_MAP_SERVICES = "map_services";
inline const std::string MAP_SERVICES_REG_VALUE = "MapServices";
inline const std::string MAP_SERVICES_TEXT_VERSION = "MAPS-1";
inline const std::string LEGAL_SUBDIR = "legal";
inline const std::string ICON_FILE = std::string(brand::ICON_BASENAME) + ".ico";
inline const std::string LOG_NAME = std::string(brand::APP_ID) + "-Setup.log";
inline const std::string APP_MUTEX{brand::APP_MUTEX};
inline const std::string TASK_FOLDER{brand::TASK_FOLDER};

}  // namespace kes
