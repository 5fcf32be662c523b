// The program package: payload.zip and its description payload.json.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "installer/engine/archive/package_archive.h"
#include "installer/engine/archive/zip_reader.h"
#include "installer/engine/core/delta.h"

namespace kes {

// A package folder's archive file, opened once and shared (package_win.cpp).
struct ArchiveFile;

// The fields of payload.json.
struct PackageDescription {
    std::string version;
    std::string sha256;
    std::int64_t files = 0;
    std::int64_t unpacked_bytes = 0;
    // A delta setup's base (delta.h); empty for a full setup.
    std::string base_version;
};

// Reads the bytes of payload.json. Bytes that are not UTF-8 JSON (a leading
// byte-order mark included) give the defaults. Valid JSON that is not an
// object, or whose "files" or "unpacked_bytes" is not a whole number, throws
// std::runtime_error.
PackageDescription parse_package_description(std::string_view bytes);

// The most a compressed package's archive may decompress to: the members'
// bytes plus room for the ZIP's own records (generous: a few KB a file).
std::uint64_t compressed_archive_limit(std::int64_t unpacked_bytes, std::int64_t files);

// unpacked_bytes plus ten per cent (rounded down), the uninstaller, and 16 MiB.
std::uint64_t package_need_bytes(std::int64_t unpacked_bytes, std::uint64_t uninstaller_size);

struct Package {
    std::string zip_path;  // "payload.zip" in the package folder, whether it exists or not
    // The archive is read where it lies in this executable (a packaged setup
    // keeps it there): zip_path then names no file.
    bool archive_in_executable = false;
    // The setup carries the archive compressed (COMPRESSED_ARCHIVE_NAME): its
    // digest is that of the decompressed bytes.
    bool compressed = false;
    std::string version;
    std::string sha256;
    std::int64_t files = 0;
    std::int64_t unpacked_bytes = 0;
    // A delta setup (delta.h): the version it updates, and what delta.json
    // says, read and judged once by load; nullptr when it is missing or
    // damaged (delta() refuses the package then). Empty and nullptr for a
    // full setup.
    std::string base_version;
    std::shared_ptr<const DeltaManifest> delta_manifest;
    std::string delta_problem;  // why there is none, for the log
    // An archive read by its path (a package folder) is opened by its first
    // reader, without write or delete sharing, and every later reader (the
    // digest's, each extraction thread's, a copy of this record's) reads that
    // same open file: the digest covers exactly the bytes that are unpacked,
    // whatever happens to the path meanwhile. Set by load.
    std::shared_ptr<ArchiveFile> archive_file;

    // Reads payload.json from `folder` (default: the resource folder). A missing
    // or unreadable description gives the defaults. Windows build only.
    static Package load(const std::optional<std::string>& folder = std::nullopt);

    // Returns when payload.zip matches sha256; otherwise SetupError with
    // EXIT_PAYLOAD. A failure to read the archive throws win::OsError.
    // Windows build only.
    void verify() const;
    // Returns when `hex` (a digest of the archive, lower case) is sha256;
    // otherwise SetupError with EXIT_PAYLOAD. Windows build only.
    void expect_digest(const std::string& hex) const;

    // A new reader of the archive's bytes, with a file position of its own
    // (one for each thread). Throws win::OsError when it cannot be opened.
    // Windows build only.
    std::unique_ptr<ByteSource> open_archive() const;
    // The archive for the extraction: payload.zip, or payload.zip decoded from
    // its compressed form, whose bytes then reach `digest` (when given) in
    // order as it is unpacked. Throws ZipError when the compressed form is
    // damaged. Windows build only.
    std::unique_ptr<PackageArchive> package(DigestSink* digest = nullptr) const;

    // Free bytes an installation needs on the target volume, computed anew.
    // Windows build only.
    std::uint64_t need_bytes() const;

    // The longest relative path, in UTF-16 units, that an installation of
    // this package puts in its folder: its members' and the setup's own files
    // (the uninstaller, the ownership marker), read from the archive's member
    // names. 0 when the archive cannot be read (the install refuses it as
    // damaged then). Windows build only.
    std::size_t longest_inside() const;

    std::string package_dir() const;

    bool is_delta() const { return !base_version.empty(); }
    // The delta's description: the package failure (SetupError, EXIT_PAYLOAD)
    // when delta.json is missing, damaged, or for other versions than
    // payload.json's. Only for a delta setup.
    const DeltaManifest& delta() const;
    // delta.bin, read whole (at most DELTA_PATCHES_LIMIT) and checked like
    // every data file. Windows build only.
    std::string delta_patches() const;
};

// A setup carries the uninstaller among its data files as a patch against
// its own program image (UNINSTALLER_PATCH, installer/foundation/overlay.h;
// tools/stage_package.py makes it). A development folder, which setup-dev.exe
// reads, holds it compressed (an .xz file of one block) or as it is,
// "uninstall.exe".
inline constexpr std::string_view COMPRESSED_UNINSTALLER = "uninstall.exe.xz";
// The most the uninstaller may decode to, and the largest program image a
// patch may have as its base.
inline constexpr std::uint64_t UNINSTALLER_LIMIT = 64ull << 20;

// Writes the uninstaller that `dir` carries as a patch or compressed as
// `target`; false when it carries neither. The patch only where the data
// folder is this executable's own: a patch in another folder (made against
// another program) is refused. A damaged, truncated or mismatched one (the
// base, the result's size or digest) throws SetupError with EXIT_PAYLOAD
// before anything is written; a failed write throws win::OsError. Windows
// build only.
bool unpack_compressed_uninstaller(const std::string& dir, const std::string& target);

// The package's digest where the archive's reader feeds it: the SHA-256 of
// installer/base/sha256_win.h. `path` names the archive in its failures.
// Windows build only.
class Sha256Digest : public DigestSink {
public:
    explicit Sha256Digest(const std::string& path = {});
    ~Sha256Digest() override;
    void update(const void* data, std::size_t n) override;
    // Lower-case hexadecimal; the digest takes no more bytes afterwards.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kes
