// The hand-over between the setup and the installed application's user data:
// the interface language in both directions, and restraint while a legacy
// user folder waits to be migrated by the application.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/consent/json_text.h"

namespace kes {

// ---- portable ----

// The first settings file: an object holding only "ui_language".
std::string settings_seed_text(std::string_view lang);
// The supported language code in a settings file's "ui_language", or "" when
// the text is no JSON object or the member is absent, not a text or unsupported.
std::string ui_language_of(std::string_view settings_bytes);

// ---- Windows build ----

// True when `folder` holds a regular file at any depth; false when it is
// missing, not a folder or holds only empty folders; true when it cannot be
// examined (in doubt it holds files).
bool has_files(const std::string& folder);
// The legacy user folders (%LOCALAPPDATA%\Brenvoll, then \Tindrelux) that hold
// files and carry no ".migrated_to" entry.
std::vector<std::string> pending_legacy_user_dirs();
// The first pending legacy folder while the user data folder holds no files,
// else nullopt. While there is one, nothing may be written into the user data
// folder: the application migrates a legacy folder only into an empty one.
std::optional<std::string> legacy_migration_pending();

// Creates the application's settings file with `lang` when there is none yet;
// true when it was written. Never fails (failures are logged).
bool preseed_language(std::string_view lang);
// The installed application's interface language (its settings, then those of
// pending legacy folders), or "".
std::string existing_language();
// `requested` (the --lang of the command line) when it names a supported
// language, else the application's language, Windows' language, else English.
std::string initial_language(const std::string& requested);

}  // namespace kes
