/*
 * Turns the text of delta.json into a checked DeltaManifest, then derives from it the list of base
 * files to look for and the error to raise when the installed base does not match. The small field
 * readers each fetch one value and check its form; parse_delta_manifest adds the checks that span
 * several fields or entries. The first failed check throws, so no partly filled manifest is
 * returned. The two later functions do no checking of their own and expect a manifest that has
 * been through the parser. No file is opened here: sizes and digests are compared only with each
 * other and with the given size of delta.bin.
 */
#include "installer/engine/core/delta.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <utility>

#include "installer/base/path_text.h"
#include "installer/engine/archive/zip_names.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/log.h"
#include "installer/i18n/i18n.h"

namespace kes {

namespace {

[[noreturn]] void bad(const std::string& what) { throw DeltaManifestError("delta.json: " + what); }

// The result refers into obj, so it must not outlive the parsed document.
const nlohmann::json& field(const nlohmann::json& obj, const char* key, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) bad(where + ": \"" + key + "\" is missing");
    return *it;
}

std::string text_field(const nlohmann::json& obj, const char* key, const std::string& where) {
    const nlohmann::json& v = field(obj, key, where);
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) bad(where + ": \"" + key + "\" is no text");
    return v.get<std::string>();
}

// Negative numbers, fractions and numbers in quotes are refused. An integer too large for 64 bits
// is refused too, since the JSON parser stores it as floating point.
std::uint64_t size_field(const nlohmann::json& obj, const char* key, const std::string& where) {
    const nlohmann::json& v = field(obj, key, where);
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        bad(where + ": \"" + key + "\" is not a size");
    return v.get<std::uint64_t>();
}

std::string digest_field(const nlohmann::json& obj, const char* key, const std::string& where) {
    std::string hex = text_field(obj, key, where);
    const bool ok = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                    });
    if (!ok) bad(where + ": \"" + key + "\" is not a SHA-256 digest");
    // Digests are later compared as plain strings, so both spellings of a hex digit must become
    // one: 'A' (65) + 32 gives 'a' (97).
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'A' && c <= 'F' ? c + 32 : c; });
    return hex;
}

// The setup's own files at the top of an installation (the marker, the
// uninstaller, the staging tag): never a file of a version, nor its base.
bool setup_own_name(const std::string& path) {
    // Only the top folder holds the setup's own files, so a path with a folder in it may end in
    // one of these names.
    if (path.find('\\') != std::string::npos) return false;
    if (same_text_ci(path, MARKER_NAME) || same_text_ci(path, UNINSTALL_EXE) || same_text_ci(path, STAGING_TAG))
        return true;
    return std::any_of(LEGACY_MARKER_NAMES.begin(), LEGACY_MARKER_NAMES.end(),
                       [&](const std::string& legacy) { return same_text_ci(path, legacy); });
}

// A name the extraction would write as it is: no climbing out, no device, no
// stream, no directory member, none of the setup's own files.
std::string member_field(const nlohmann::json& obj, const char* key, const std::string& where) {
    std::string name = text_field(obj, key, where);
    // The checks look at the converted path, but the name is returned as the manifest spells it.
    // Calling back() is valid because text_field has refused empty text.
    const std::optional<std::string> path = safe_member_path(name);
    if (name.back() == '/' || name.back() == '\\' || !path || setup_own_name(*path))
        bad(where + ": \"" + key + "\" " + quoted_member_name(name) + " is no file of the folder");
    return name;
}

DeltaSource source_field(const nlohmann::json& obj, const std::string& where) {
    const std::string from = text_field(obj, "from", where);
    if (from == "same") return DeltaSource::same;
    if (from == "patch") return DeltaSource::patch;
    if (from == "whole") return DeltaSource::whole;
    // No return is needed after this call, as bad() is [[noreturn]].
    bad(where + ": \"from\" is " + from);
}

}  // namespace

DeltaManifest parse_delta_manifest(std::string_view json, std::uint64_t patches_size) {
    // With false as the last argument a syntax error yields a discarded value instead of the
    // library's own exception, so it too is reported as a DeltaManifestError.
    nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) bad("not a JSON object");
    if (const nlohmann::json& format = field(doc, "format", "top"); format != 1) bad("unknown format " + format.dump());
    DeltaManifest m;
    m.base_version = text_field(doc, "base_version", "top");
    m.version = text_field(doc, "version", "top");
    const nlohmann::json& files = field(doc, "files", "top");
    if (!files.is_array()) bad("\"files\" is not a list");

    std::map<std::string, std::size_t> seen;                          // folded name -> index
    std::map<std::string, std::pair<std::uint64_t, std::string>> bases;  // folded base -> size, digest
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;      // patches in delta.bin
    for (const nlohmann::json& f : files) {
        // Entries are pushed or the parse throws, so the count so far is this entry's zero-based
        // position in the list.
        const std::string where = "file " + std::to_string(m.files.size());
        if (!f.is_object()) bad(where + ": not an object");
        DeltaFile d;
        d.name = member_field(f, "name", where);
        d.size = size_field(f, "size", where);
        d.sha256 = digest_field(f, "sha256", where);
        d.from = source_field(f, where);
        // Names are compared case-folded: "A.dll" and "a.dll" would land on the same file in a
        // Windows folder.
        if (!seen.emplace(fold_case(d.name), m.files.size()).second)
            bad(where + ": " + quoted_member_name(d.name) + " is listed twice");
        if (d.from != DeltaSource::whole) {
            d.base = member_field(f, "base", where);
            d.base_size = size_field(f, "base_size", where);
            d.base_sha256 = digest_field(f, "base_sha256", where);
            // One installed file has one content: two entries that disagree
            // about it describe no installation.
            auto [it, fresh] = bases.emplace(fold_case(d.base), std::make_pair(d.base_size, d.base_sha256));
            if (!fresh && it->second != std::make_pair(d.base_size, d.base_sha256))
                bad(where + ": the base " + quoted_member_name(d.base) + " is described twice, differently");
        }
        if (d.from == DeltaSource::same && (d.size != d.base_size || d.sha256 != d.base_sha256))
            bad(where + ": \"same\" with another size or digest than its base");
        if (d.from == DeltaSource::patch) {
            d.patch_offset = size_field(f, "patch_offset", where);
            d.patch_size = size_field(f, "patch_size", where);
            // Subtracting avoids a sum that could wrap around, and the offset test must come first
            // so the difference cannot go below zero. With 100 bytes of patches, offset 90 and
            // size 20, 20 > 10 is refused.
            if (d.patch_size == 0 || d.patch_offset > patches_size || d.patch_size > patches_size - d.patch_offset)
                bad(where + ": the patch lies outside delta.bin");
            // Which kind of patch it is, and so its own limit, is checked where it is read.
            if (d.base_size > DELTA_WINDOWED_FILE_LIMIT || d.size > DELTA_WINDOWED_FILE_LIMIT)
                bad(where + ": base and result larger than a patch may be");
            ranges.emplace_back(d.patch_offset, d.patch_size);
        }
        m.files.push_back(std::move(d));
    }
    // Once sorted by offset, comparing neighbours is enough to find any overlap. (0,10) and (10,5)
    // touch and pass, as 10 > 10 is false; (0,10) and (8,4) fail. The sum cannot overflow, since
    // each range was found to end within delta.bin. Gaps between patches are accepted.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i - 1].first + ranges[i - 1].second > ranges[i].first) bad("two patches overlap in delta.bin");
    return m;
}

// Lists each base once, in manifest order, even when several entries build on it. Keeping just the
// first loses nothing, because the parser refuses entries that disagree on a base's size or
// digest.
std::vector<DeltaBaseFile> delta_base_files(const DeltaManifest& manifest) {
    std::vector<DeltaBaseFile> out;
    std::map<std::string, bool> taken;
    for (const DeltaFile& f : manifest.files) {
        // The test for whole comes first, so the empty base of such an entry never enters the map.
        if (f.from == DeltaSource::whole || !taken.emplace(fold_case(f.base), true).second) continue;
        out.push_back({f.base, f.base_size, f.base_sha256});
    }
    return out;
}

// Builds the error and returns it; throwing is left to the caller. The detailed reason goes to the
// log only, while the user's message names the required base, what is installed and the version
// whose full setup to use.
SetupError delta_base_refused(const DeltaManifest& manifest, const InstalledBase& installed, const std::string& why) {
    log("delta tabanı uymuyor: " + why + " (kurulu: " + (installed.version.empty() ? "yok" : installed.version) +
        ", gereken: " + manifest.base_version + ")");
    // An empty version means nothing is installed and is tested first, so files_differ counts only
    // when there is a version to name.
    std::string found = installed.version.empty() ? _("hiçbir sürüm")
                        : installed.files_differ ? tr("{version}, dosyaları farklı", {{"version", installed.version}})
                                                 : installed.version;
    return SetupError(tr("Bu güncelleme yalnızca {name} {base} sürümünün değiştirilmemiş bir kurulumuna uygulanabilir; bu bilgisayarda kurulu olan: {installed}. Bunun yerine {version} sürümünün tam kurulum dosyasını kullanın.",
                         {{"base", manifest.base_version}, {"installed", found}, {"version", manifest.version}}),
                      EXIT_DELTA_BASE);
}

}  // namespace kes
