#include "installer/engine/core/package.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/foundation/log.h"
#include "installer/foundation/setup_error.h"

namespace kes {

namespace {

[[noreturn]] void bad_number(std::string_view key) {
    throw std::runtime_error("payload.json: \"" + std::string(key) + "\" is not a whole number");
}

// A decimal integer text: blanks around it, an optional sign, digits with
// single underscores between them ("1_000").
std::int64_t parse_int_text(std::string_view s, std::string_view key) {
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) bad_number(key);
    // Accumulate as a negative number so that INT64_MIN fits.
    std::int64_t value = 0;
    bool prev_digit = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '_') {
            if (!prev_digit || i + 1 == s.size()) bad_number(key);
            prev_digit = false;
            continue;
        }
        if (c < '0' || c > '9') bad_number(key);
        int d = c - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) bad_number(key);
        value = value * 10 - d;
        prev_digit = true;
    }
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min()) bad_number(key);
        value = -value;
    }
    return value;
}

// "files" and "unpacked_bytes": 0 when absent, null, zero, false or empty;
// otherwise the value as a whole number (fractions cut off).
std::int64_t whole_number(const nlohmann::json& doc, std::string_view key) {
    auto it = doc.find(key);
    if (it == doc.end()) return 0;
    const auto& v = *it;
    switch (v.type()) {
    case nlohmann::json::value_t::null:
        return 0;
    case nlohmann::json::value_t::boolean:
        return v.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
        return v.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) bad_number(key);
        return static_cast<std::int64_t>(u);
    }
    case nlohmann::json::value_t::number_float: {
        double d = std::trunc(v.get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!(d > -9223372036854775808.0 - 1.0 && d < 9223372036854775808.0)) bad_number(key);
        return static_cast<std::int64_t>(d);
    }
    case nlohmann::json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        return s.empty() ? 0 : parse_int_text(s, key);
    }
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        if (v.empty()) return 0;
        bad_number(key);
    default:
        bad_number(key);
    }
}

std::string text_value(const nlohmann::json& doc, std::string_view key) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

}  // namespace

PackageDescription parse_package_description(std::string_view bytes) {
    PackageDescription info;
    // A description that is not UTF-8 JSON behaves like a missing one. The
    // parser would skip a byte-order mark on its own, so look for it first.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF" || !is_valid_utf8(bytes)) return info;
    nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return info;
    if (!doc.is_object()) throw std::runtime_error("payload.json: not a JSON object");
    info.version = text_value(doc, "version");
    info.sha256 = text_value(doc, "sha256");
    info.files = whole_number(doc, "files");
    info.unpacked_bytes = whole_number(doc, "unpacked_bytes");
    info.base_version = text_value(doc, "base_version");
    return info;
}

std::uint64_t package_need_bytes(std::int64_t unpacked_bytes, std::uint64_t uninstaller_size) {
    constexpr std::uint64_t FIXED = 16u * 1024 * 1024;
    // A negative count is a broken description; it must not shrink the fixed margin.
    std::uint64_t u = unpacked_bytes < 0 ? 0 : static_cast<std::uint64_t>(unpacked_bytes);
    // floor(u * 1.1) in integers: u + floor(u / 10); no overflow for any int64.
    std::uint64_t total = u + u / 10;
    for (std::uint64_t add : {uninstaller_size, FIXED})
        total = add > UINT64_MAX - total ? UINT64_MAX : total + add;
    return total;
}

std::string Package::package_dir() const { return parent_path(zip_path); }

const DeltaManifest& Package::delta() const {
    if (!delta_manifest) {
        log("delta paketi okunamadı: " + (delta_problem.empty() ? std::string("delta.json yok") : delta_problem));
        throw package_damaged();
    }
    return *delta_manifest;
}

std::uint64_t compressed_archive_limit(std::int64_t unpacked_bytes, std::int64_t files) {
    const std::uint64_t bytes = unpacked_bytes > 0 ? static_cast<std::uint64_t>(unpacked_bytes) : 0;
    const std::uint64_t count = files > 0 ? static_cast<std::uint64_t>(files) : 0;
    constexpr std::uint64_t PER_FILE = 8 * 1024, FIXED = 16ull << 20;
    if (count > (UINT64_MAX - FIXED) / PER_FILE) return UINT64_MAX;
    const std::uint64_t room = count * PER_FILE + FIXED;
    return bytes > UINT64_MAX - room ? UINT64_MAX : bytes + room;
}

}  // namespace kes
