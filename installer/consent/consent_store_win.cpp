/*
 * Binds the consent functions to this machine by supplying the real file system, the user's
 * registry, the setup log, the process id and the current time. The functions here share their
 * names with the ones they call and differ in parameters, so overload resolution picks the general
 * version by its leading environment, file or registry argument.
 */
#include "installer/consent/consent_store.h"

#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"

namespace kes {

namespace {

void setup_log(std::string_view line) { log(line); }

}  // namespace

ConsentFileEnv consent_file_env(LegacyGate legacy_gate) {
    // Built anew for each write, so the stamp is the time of that write.
    return ConsentFileEnv{system_files(), consent_file_path(), std::move(legacy_gate), setup_log,
                          current_process_id(), local_compact_stamp_now()};
}

bool write_consent_file(const ordered_json& record, LegacyGate legacy_gate) {
    return write_consent_file(consent_file_env(std::move(legacy_gate)), record);
}

bool write_map_services_file(const ordered_json& record, LegacyGate legacy_gate) {
    return write_map_services_file(consent_file_env(std::move(legacy_gate)), record);
}

std::optional<ordered_json> read_consent_file(const std::string& path) {
    return read_consent_file(system_files(), path, local_compact_stamp_now());
}

bool write_consent_registry(const ordered_json& record, const std::string& key) {
    return write_consent_registry(system_registry(), setup_log, record, key);
}

std::optional<ordered_json> read_consent_registry(const std::string& key) {
    return read_consent_registry(system_registry(), key);
}

// Unlike the writes this logs nothing; false also covers a key that was not there.
bool remove_consent_registry(const std::string& key) { return system_registry().delete_key(key); }

bool write_map_services_registry(const ordered_json& record, const std::string& key) {
    return write_map_services_registry(system_registry(), setup_log, record, key);
}

std::optional<ordered_json> read_map_services_registry(const std::string& key) {
    return read_map_services_registry(system_registry(), key);
}

bool existing_map_services(bool registry) {
    const FileAccess& files = system_files();
    // Passing no registry text makes that source count as absent, so the choice falls to the file
    // and the settings.
    return choose_map_services(files.read(consent_file_path()),
                               registry ? system_registry().get_string(CONSENT_KEY, MAP_SERVICES_REG_VALUE)
                                        : std::nullopt,
                               files.read(user_settings_path()));
}

}  // namespace kes
