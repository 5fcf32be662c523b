// The consent and map-services records in their real places: consent.json in
// the user data folder and the values of the consent key under
// HKEY_CURRENT_USER. Every write logs its failure and answers false; nothing
// here raises, so an installation never fails because of these records.
#pragma once

#include <optional>
#include <string>

#include "installer/consent/consent_record.h"
#include "installer/foundation/identity.h"

namespace kes {

// The registry of this user (HKEY_CURRENT_USER, as redirected by RegOverridePredefKey).
const ConsentRegistry& system_registry();

// consent.json at consent_file_path(), logged to the setup log. The caller
// passes the legacy gate (pending legacy user folders while the user data
// folder holds no files); it is required so that no write can forget it.
ConsentFileEnv consent_file_env(LegacyGate legacy_gate);

bool write_consent_file(const ordered_json& record, LegacyGate legacy_gate);
bool write_map_services_file(const ordered_json& record, LegacyGate legacy_gate);
std::optional<ordered_json> read_consent_file(const std::string& path);

bool write_consent_registry(const ordered_json& record, const std::string& key = CONSENT_KEY);
std::optional<ordered_json> read_consent_registry(const std::string& key = CONSENT_KEY);
bool remove_consent_registry(const std::string& key = CONSENT_KEY);
bool write_map_services_registry(const ordered_json& record, const std::string& key = CONSENT_KEY);
std::optional<ordered_json> read_map_services_registry(const std::string& key = CONSENT_KEY);

// The choice an existing installation shows in the map-services box: from
// consent.json, the registry (unless `registry` is false) and the
// application's settings, the latest one; false when there is none.
bool existing_map_services(bool registry = true);

}  // namespace kes
