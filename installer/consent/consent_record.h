// The records the setup leaves for the installed application: the consent
// record (which document versions were accepted, when, in which language,
// with which program version, by which route) and the map-services choice.
// Both go into consent.json in the user data folder, which keeps the whole
// history, and into registry values that hold the latest record. The
// installed application reads and writes the same file and values, so their
// formats are fixed: see json_text.h.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/consent/file_access.h"
#include "installer/consent/json_text.h"

namespace kes {

// The routes by which a record comes about.
inline constexpr std::string_view SOURCE_WIZARD = "installer";
inline constexpr std::string_view SOURCE_QUIET = "installer-quiet";

// "YYYY-MM-DDTHH:MM:SSZ", UTC, whole seconds. Stamps compare as texts in time order.
std::string utc_iso(std::chrono::system_clock::time_point t);
std::string utc_now_iso();
// Local time as "YYYYMMDDHHMMSS", the suffix of a damaged file set aside.
std::string local_compact_stamp_now();
// This process's id, which names the temporary file of a consent file write.
unsigned long current_process_id();

// Both statements, terms_aup then outreach_responsibility.
std::vector<std::string> default_statements();
// The setup language normalised, or as given when it does not normalise.
std::string record_language(std::string_view lang);

// A consent record from its parts; `documents` in the order eula, privacy, aup.
ordered_json make_consent_record(const std::vector<std::pair<std::string, std::string>>& documents,
                                 std::string_view accepted_at, std::string_view lang, std::string_view app_version,
                                 std::string_view source, const std::vector<std::string>& statements);
// A new consent record now, with the versions of the documents shown for
// `lang` from the document folder `folder`.
ordered_json build_consent(const FileAccess& files, std::string_view lang, std::string_view app_version,
                           std::string_view source, std::string_view folder,
                           const std::vector<std::string>& statements = default_statements());
// The same on the real file system; an empty `folder` means resource_dir().
ordered_json build_consent(std::string_view lang, std::string_view app_version, std::string_view source,
                           const std::vector<std::string>& statements = default_statements(),
                           std::string_view folder = {});

ordered_json make_map_services_record(bool enabled, std::string_view at, std::string_view lang,
                                      std::string_view app_version, std::string_view source);
ordered_json build_map_services(std::string_view lang, std::string_view app_version, std::string_view source,
                                bool enabled);

// Registry value name -> text, in writing order: Record, EulaVersion,
// PrivacyVersion, AupVersion, AcceptedAt, Language, AppVersion, Source, Statements.
std::vector<std::pair<std::string, std::string>> consent_registry_values(const ordered_json& record);
// The MapServices value: the record as one line of sorted JSON.
std::string map_services_registry_value(const ordered_json& record);

// Access to the consent values under HKEY_CURRENT_USER\<key>.
class ConsentRegistry {
public:
    virtual ~ConsentRegistry() = default;
    // Opens or creates the key and sets the values as REG_SZ in order. Throws
    // (what() is the system's text) at the first failure; earlier values stay.
    virtual void set_strings(const std::string& key,
                             const std::vector<std::pair<std::string, std::string>>& values) const = 0;
    // A text value, or nullopt when the key or value is missing or not text.
    virtual std::optional<std::string> get_string(const std::string& key, const std::string& name) const = 0;
    // Deletes the key itself (never its parent) -> true when it was deleted.
    virtual bool delete_key(const std::string& key) const = 0;
};

bool write_consent_registry(const ConsentRegistry& reg, const Logger& log, const ordered_json& record,
                            const std::string& key);
std::optional<ordered_json> read_consent_registry(const ConsentRegistry& reg, const std::string& key);
bool write_map_services_registry(const ConsentRegistry& reg, const Logger& log, const ordered_json& record,
                                 const std::string& key);
// The MapServices record when it is an object with a boolean "enabled".
std::optional<ordered_json> read_map_services_registry(const ConsentRegistry& reg, const std::string& key);
std::optional<ordered_json> parse_map_services_value(std::string_view text);

// The first legacy user folder still awaiting migration while the user data
// folder holds no files, or nullopt. While it has a value nothing may be
// written into the user data folder: the application only migrates a legacy
// folder into an empty one.
using LegacyGate = std::function<std::optional<std::string>()>;

// Everything the consent file update touches.
struct ConsentFileEnv {
    const FileAccess& files;
    std::string path;         // consent.json
    LegacyGate legacy_gate;   // empty: no legacy folder to wait for
    Logger log;
    unsigned long pid = 0;    // names the temporary file: consent.json.<pid>.<random>.tmp
    std::string local_stamp;  // suffix of a damaged file set aside: YYYYMMDDHHMMSS
};

// The existing consent file as an object, or nullopt. A file that cannot be
// read, is no JSON object or has a "history" that is no array is renamed to
// "<name>.bozuk-<local_stamp>" (never deleted); a failed rename is ignored.
std::optional<ordered_json> read_consent_file(const FileAccess& files, const std::string& path,
                                               std::string_view local_stamp);

// `existing` with `record` stored under `member` ("current" or
// "map_services") and appended to "history" (entries that are not objects
// are dropped), "schema" set; every other member unchanged and in place.
ordered_json merge_record(std::optional<ordered_json> existing, const std::string& member,
                          const ordered_json& record);

// Replace consent.json atomically with the record merged in -> true when
// written. Failures are logged, never raised.
bool write_consent_file(const ConsentFileEnv& env, const ordered_json& record);
bool write_map_services_file(const ConsentFileEnv& env, const ordered_json& record);

// The user's existing map-services choice from the texts of consent.json, the
// MapServices registry value and the application's user_settings.json (each
// nullopt when absent): the choice with the latest time stamp; on equal
// stamps consent.json, then the registry, then the settings. False without any.
bool choose_map_services(const std::optional<std::string>& consent_text,
                         const std::optional<std::string>& registry_text,
                         const std::optional<std::string>& settings_text);

}  // namespace kes
