// A delta setup: a setup that turns one exact installed version (its base)
// into the version it carries, without carrying every file. Beside
// payload.json it has
//
//   delta.json   which file of the new version comes from where (below),
//                carried compressed as delta.json.xz
//   delta.bin    the binary patches, one after the other
//   payload.zip  (or payload.zip.xz) every folder of the new version and the
//                files that travel whole; its digest in payload.json, as in
//                every setup
//
// and payload.json names the base ("base_version"), so a setup that lost its
// delta.json is refused instead of taken for a full one. delta.json:
//
//   {"format": 1, "base_version": "1.0.0", "version": "1.1.0",
//    "files": [{"name": "_internal/a.dll", "size": 123, "sha256": "<hex>",
//               "from": "same" | "patch" | "whole",
//               // same and patch: the installed file they are made from
//               "base": "_internal/a.dll", "base_size": 120, "base_sha256": "<hex>",
//               // patch: its bytes in delta.bin
//               "patch_offset": 0, "patch_size": 456}, ...]}
//
// Every file of the new version is listed once. Names are package member
// names (forward slashes) and are judged like them; "same" means the
// installed file is taken as it is (the name of the installed file may
// differ from the new one).
//
// Portable (no <windows.h>).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "installer/foundation/setup_error.h"

namespace kes {

inline constexpr std::string_view DELTA_MANIFEST = "delta.json";
// How a setup carries it: compressed (an .xz file of one block). Its digests
// barely compress, its names and numbers do; a plain delta.json is read too.
inline constexpr std::string_view COMPRESSED_DELTA_MANIFEST = "delta.json.xz";
inline constexpr std::string_view DELTA_PATCHES = "delta.bin";
// The most delta.json may hold (a few hundred bytes a file).
inline constexpr std::uint64_t DELTA_MANIFEST_LIMIT = 64ull << 20;
// The most delta.bin may hold: it is read into memory whole, checked, then
// used. The packaging sends a file whole rather than pass it.
inline constexpr std::uint64_t DELTA_PATCHES_LIMIT = 32ull << 20;
// The most a patch's base and result may hold together: the base is read into
// memory and the result decoded into memory (with a dictionary of both).
// Larger files travel as windowed patches (lzma_patch.h), decoded a segment
// at a time, or whole.
inline constexpr std::uint64_t DELTA_PATCH_FILE_LIMIT = 64ull << 20;
// The most a windowed patch's base or result may hold, each.
inline constexpr std::uint64_t DELTA_WINDOWED_FILE_LIMIT = 4ull << 30;

// A delta description that is not one: the package is damaged.
class DeltaManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class DeltaSource { same, patch, whole };

struct DeltaFile {
    std::string name;  // member name of the new file (forward slashes)
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    DeltaSource from = DeltaSource::whole;
    // same and patch:
    std::string base{};  // member name of the installed file
    std::uint64_t base_size = 0;
    std::string base_sha256{};
    // patch:
    std::uint64_t patch_offset = 0;
    std::uint64_t patch_size = 0;
};

struct DeltaManifest {
    std::string base_version;
    std::string version;
    std::vector<DeltaFile> files;
};

// Parses and judges delta.json: the format, both versions present, every name
// and base name a package member name the extraction would accept, no name
// twice (letter case aside), digests of 64 hexadecimal digits, patches inside
// `patches_size` bytes without overlapping, and a patch's base and result
// together at most DELTA_PATCH_FILE_LIMIT. Throws DeltaManifestError.
DeltaManifest parse_delta_manifest(std::string_view json, std::uint64_t patches_size);

// The installed files a delta takes, each once, with the size and digest it
// must have: what "does the base fit" checks.
struct DeltaBaseFile {
    std::string name;  // member name
    std::uint64_t size = 0;
    std::string sha256;
};
std::vector<DeltaBaseFile> delta_base_files(const DeltaManifest& manifest);

// What was found where a delta was to be applied, for its refusal.
struct InstalledBase {
    std::string version;          // the installed version; empty: none
    bool files_differ = false;    // that version, but not as its setup left it
};

// The refusal of a delta whose base is not installed: the log gets
// "delta tabanı uymuyor: <why> (kurulu: <version>, gereken: <base>)" now, the
// user a translated message that names both versions and the full setup to
// use instead; EXIT_DELTA_BASE. Nothing has been changed when it is thrown.
[[nodiscard]] SetupError delta_base_refused(const DeltaManifest& manifest, const InstalledBase& installed,
                                            const std::string& why);

}  // namespace kes
