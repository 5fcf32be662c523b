/*
 * Builds the consent and map-services records as JSON and stores them in consent.json and the
 * registry. The make_ functions take the time from the caller, while the build_ functions add the
 * current time and, for consent, the document versions. A file write goes through update_file: the
 * legacy gate first, then read_consent_file, merge_record and an atomic replacement. The registry
 * writers and update_file turn a write error into a log line and false, so a caller learns of it
 * from the result. choose_map_services goes the other way and picks one choice from up to three
 * stored texts.
 */
#include "installer/consent/consent_record.h"

#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "installer/base/local_time.h"
#include "installer/base/path_text.h"
#include "installer/consent/legal_store.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"

namespace kes {

namespace {

// A member as registry text: texts as they are, a missing member as "".
std::string member_text(const ordered_json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return json_one_line_sorted(*it);
}

// Stores one record under `member` and in the history, and returns false when the write was held
// back or failed. The gate must come before the read, because reading can already rename a damaged
// file in the user folder.
bool update_file(const ConsentFileEnv& env, const std::string& member, const ordered_json& record,
                 std::string_view gate_message, std::string_view failure_message) {
    const auto log = [&env](const std::string& line) {
        if (env.log) env.log(line);
    };
    // On its first start the application moves a legacy user folder into the
    // new one only while the new one holds no files; a file written now would
    // stop that move and the user would start without their data.
    if (env.legacy_gate) {
        if (const auto pending = env.legacy_gate()) {
            log(std::string(gate_message) + *pending + ")");
            return false;
        }
    }
    const ordered_json data = merge_record(read_consent_file(env.files, env.path, env.local_stamp), member, record);
    // The stem of the write file; the writer adds random characters and ".tmp".
    const std::string tmp = env.path + "." + std::to_string(env.pid);
    try {
        // The folder has to exist before the write; inside the try, a failure here is logged like
        // a failed write.
        env.files.create_dirs(parent_path(env.path));
        env.files.write_atomic(env.path, json_file_text(data), tmp);
        return true;
    } catch (const std::exception& e) {
        log(std::string(failure_message) + e.what());
        env.files.remove(tmp);
        return false;
    }
}

struct Candidate {
    std::string stamp;
    bool enabled;
};

// A missing or non-text stamp becomes empty, which sorts before every real stamp, so an undated
// choice loses to a dated one.
std::string text_or_empty(const ordered_json& obj, const char* key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string utc_iso(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970, so the time of day left over is never
    // negative: half a second before the epoch becomes 23:59:59 of the day before.
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    char buf[32];
    // The zero-padded fixed widths make text order equal time order for four-digit years, and
    // choose_map_services relies on that.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

std::string utc_now_iso() { return utc_iso(std::chrono::system_clock::now()); }

std::string local_compact_stamp_now() {
    const std::tm tm = local_time_now();
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

unsigned long current_process_id() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

std::vector<std::string> default_statements() { return {STATEMENT_TERMS, STATEMENT_OUTREACH}; }

std::string record_language(std::string_view lang) {
    std::string code = normalize(lang);
    return code.empty() ? std::string(lang) : code;
}

ordered_json make_consent_record(const std::vector<std::pair<std::string, std::string>>& documents,
                                 std::string_view accepted_at, std::string_view lang, std::string_view app_version,
                                 std::string_view source, const std::vector<std::string>& statements) {
    ordered_json docs = ordered_json::object();
    // The object keeps the order of `documents`; a name that occurs twice keeps its first place
    // and takes the later version.
    for (const auto& [doc, version] : documents) docs[doc] = version;
    ordered_json record = ordered_json::object();
    record["kind"] = "terms";
    record["documents"] = std::move(docs);
    record["accepted_at"] = accepted_at;
    record["language"] = record_language(lang);
    record["app_version"] = app_version;
    record["source"] = source;
    record["statements"] = statements;
    return record;
}

ordered_json build_consent(const FileAccess& files, std::string_view lang, std::string_view app_version,
                           std::string_view source, std::string_view folder,
                           const std::vector<std::string>& statements) {
    return make_consent_record(legal_versions(files, lang, folder), utc_now_iso(), lang, app_version, source,
                               statements);
}

ordered_json make_map_services_record(bool enabled, std::string_view at, std::string_view lang,
                                      std::string_view app_version, std::string_view source) {
    ordered_json record = ordered_json::object();
    record["kind"] = KIND_MAP_SERVICES;
    record["enabled"] = enabled;
    record["version"] = MAP_SERVICES_TEXT_VERSION;
    record["at"] = at;
    record["language"] = record_language(lang);
    record["app_version"] = app_version;
    record["source"] = source;
    return record;
}

ordered_json build_map_services(std::string_view lang, std::string_view app_version, std::string_view source,
                                bool enabled) {
    return make_map_services_record(enabled, utc_now_iso(), lang, app_version, source);
}

std::vector<std::pair<std::string, std::string>> consent_registry_values(const ordered_json& record) {
    const ordered_json empty = ordered_json::object();
    // Both branches name an existing object, so `docs` refers to it without a copy; `empty` must
    // therefore live as long as `docs`.
    const ordered_json& docs =
        record.is_object() && record.contains("documents") ? record.at("documents") : empty;
    std::string statements;
    if (record.is_object() && record.contains("statements") && record.at("statements").is_array()) {
        bool first = true;
        // The statements are joined by commas without spaces, giving
        // "terms_aup,outreach_responsibility" for the two default ones; an entry that is not text
        // is written as JSON.
        for (const auto& s : record.at("statements")) {
            if (!first) statements += ',';
            first = false;
            statements += s.is_string() ? s.get<std::string>() : json_one_line_sorted(s);
        }
    }
    return {
        {"Record", json_one_line_sorted(record)},
        {"EulaVersion", member_text(docs, "eula")},
        {"PrivacyVersion", member_text(docs, "privacy")},
        {"AupVersion", member_text(docs, "aup")},
        {"AcceptedAt", member_text(record, "accepted_at")},
        {"Language", member_text(record, "language")},
        {"AppVersion", member_text(record, "app_version")},
        {"Source", member_text(record, "source")},
        {"Statements", statements},
    };
}

std::string map_services_registry_value(const ordered_json& record) { return json_one_line_sorted(record); }

bool write_consent_registry(const ConsentRegistry& reg, const Logger& log, const ordered_json& record,
                            const std::string& key) {
    try {
        reg.set_strings(key, consent_registry_values(record));
        return true;
    } catch (const std::exception& e) {
        if (log) log(std::string("onay kaydı kayıt defterine yazılamadı: ") + e.what());
        return false;
    }
}

std::optional<ordered_json> read_consent_registry(const ConsentRegistry& reg, const std::string& key) {
    // Only the whole record is read back; single values such as EulaVersion are not consulted, so
    // they cannot stand in for a damaged Record.
    const auto text = reg.get_string(key, "Record");
    if (!text) return std::nullopt;
    auto v = parse_json_text(*text);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

bool write_map_services_registry(const ConsentRegistry& reg, const Logger& log, const ordered_json& record,
                                 const std::string& key) {
    try {
        reg.set_strings(key, {{MAP_SERVICES_REG_VALUE, map_services_registry_value(record)}});
        return true;
    } catch (const std::exception& e) {
        if (log) log(std::string("harita servisleri seçimi kayıt defterine yazılamadı: ") + e.what());
        return false;
    }
}

std::optional<ordered_json> parse_map_services_value(std::string_view text) {
    auto v = parse_json_text(text);
    if (!v || !v->is_object()) return std::nullopt;
    const auto it = v->find("enabled");
    // A number or text is refused here, so {"enabled":1} gives no record. choose_map_services
    // depends on this when it reads "enabled" without a test of its own.
    if (it == v->end() || !it->is_boolean()) return std::nullopt;
    return v;
}

std::optional<ordered_json> read_map_services_registry(const ConsentRegistry& reg, const std::string& key) {
    const auto text = reg.get_string(key, MAP_SERVICES_REG_VALUE);
    if (!text) return std::nullopt;
    return parse_map_services_value(*text);
}

std::optional<ordered_json> read_consent_file(const FileAccess& files, const std::string& path,
                                               std::string_view local_stamp) {
    // A missing file is not a damaged one, so it returns before the renaming below.
    if (!files.is_file(path)) return std::nullopt;
    if (const auto bytes = files.read(path)) {
        auto v = parse_json_text(*bytes);
        if (v && v->is_object()) {
            const auto history = v->find("history");
            // A file without "history" is accepted, and merge_record starts one; a "history" of
            // another type falls through and the file is set aside.
            if (history == v->end() || history->is_array()) return v;
        }
    }
    // Damaged: set aside whole, never deleted; the next write starts afresh.
    try {
        files.rename_replace(path, path + ".bozuk-" + std::string(local_stamp));
    } catch (const std::exception&) {
        // The write that follows replaces the damaged file instead.
    }
    return std::nullopt;
}

ordered_json merge_record(std::optional<ordered_json> existing, const std::string& member,
                          const ordered_json& record) {
    ordered_json data = existing && existing->is_object() ? std::move(*existing) : ordered_json::object();
    // The new history is built apart from `data`, so `it` stays valid while it is read. For
    // example, a stored history of [A, 5] with record B becomes [A, B]: the 5 is no object and is
    // dropped.
    ordered_json history = ordered_json::array();
    if (const auto it = data.find("history"); it != data.end() && it->is_array())
        for (const auto& entry : *it)
            if (entry.is_object()) history.push_back(entry);
    history.push_back(record);
    data["schema"] = CONSENT_SCHEMA;
    // Assigning to an existing member keeps its position, and a new one goes to the end. The
    // history grows with each call, even when the same record is passed twice.
    data[member] = record;
    data["history"] = std::move(history);
    return data;
}

bool write_consent_file(const ConsentFileEnv& env, const ordered_json& record) {
    return update_file(env, "current", record,
                       "onay dosyası yazılmadı: eski kullanıcı klasörü taşınmayı bekliyor (",
                       "onay dosyası yazılamadı: ");
}

// The choice goes under its own member, so the current consent is left as it is, while both kinds
// of record share one "history" and are told apart by "kind".
bool write_map_services_file(const ConsentFileEnv& env, const ordered_json& record) {
    return update_file(env, "map_services", record,
                       "harita servisleri seçimi dosyaya yazılmadı: eski kullanıcı klasörü taşınmayı bekliyor (",
                       "harita servisleri seçimi dosyaya yazılamadı: ");
}

// Gathers at most one candidate per source and then compares their times. A text that does not
// parse, or lacks a boolean choice, adds no candidate and does not stop the others from counting.
bool choose_map_services(const std::optional<std::string>& consent_text,
                         const std::optional<std::string>& registry_text,
                         const std::optional<std::string>& settings_text) {
    std::vector<Candidate> candidates;
    if (consent_text) {
        const auto v = parse_json_text(*consent_text);
        if (v && v->is_object()) {
            const auto ms = v->find("map_services");
            if (ms != v->end() && ms->is_object()) {
                const auto enabled = ms->find("enabled");
                if (enabled != ms->end() && enabled->is_boolean())
                    candidates.push_back({text_or_empty(*ms, "at"), enabled->get<bool>()});
            }
        }
    }
    if (registry_text) {
        if (const auto rec = parse_map_services_value(*registry_text))
            candidates.push_back({text_or_empty(*rec, "at"), rec->at("enabled").get<bool>()});
    }
    // The settings keep the choice as a plain boolean with its time beside it in
    // "map_services_at", unlike the nested record in consent.json.
    if (settings_text) {
        const auto v = parse_json_text(*settings_text);
        if (v && v->is_object()) {
            const auto ms = v->find("map_services");
            if (ms != v->end() && ms->is_boolean())
                candidates.push_back({text_or_empty(*v, "map_services_at"), ms->get<bool>()});
        }
    }
    if (candidates.empty()) return false;
    // Latest stamp wins; on equal stamps the earlier source keeps its place.
    const Candidate* best = &candidates.front();
    // The sources were added in order of precedence, and only a strictly later stamp replaces the
    // best so far. With stamps T1, T2 and T2, where T2 is later, the second source wins and the
    // third does not displace it.
    for (const auto& c : candidates)
        if (c.stamp > best->stamp) best = &c;
    return best->enabled;
}

}  // namespace kes
