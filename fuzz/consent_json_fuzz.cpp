// consent.json and user_settings.json live in the user's folder and are also
// written by the application: any bytes must be read without failing, and a
// file the setup rewrites must read back as the same document.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer/consent/consent_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    (void)kes::choose_map_services(text, text, text);
    (void)kes::parse_map_services_value(text);

    const auto doc = kes::parse_json_text(text);
    if (!doc) return 0;
    const auto record = kes::make_map_services_record(true, "2026-01-01T00:00:00Z", "tr", "8.2.0", "installer");
    const kes::ordered_json merged = kes::merge_record(doc, "map_services", record);

    // The file form and the registry form parse back to what was written
    // (compared as text: a number too large for a double is written as null).
    const std::string file_text = kes::json_file_text(merged);
    const auto again = kes::parse_json_text(file_text);
    if (!again || kes::json_file_text(*again) != file_text) __builtin_trap();
    const auto sorted = kes::parse_json_text(kes::json_one_line_sorted(*doc));
    if (!sorted) __builtin_trap();
    if (!merged.at("history").is_array() || merged.at("history").back() != record) __builtin_trap();
    return 0;
}
