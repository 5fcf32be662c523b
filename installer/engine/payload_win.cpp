// Payload file access and the SHA-256 check through Windows CNG.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/payload.h"
#include "installer/engine/zip_source_win.h"
#include "installer/base/path_text.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/overlay_win.h"
#include "installer/foundation/setup_error.h"

namespace kes {


namespace {

// Handle rules given to win::unique_any: the handle type, the value that stands for no handle, and
// the call that releases one.
struct alg_traits {
    using type = BCRYPT_ALG_HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct hash_traits {
    using type = BCRYPT_HASH_HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { ::BCryptDestroyHash(h); }
};
using unique_alg = win::unique_any<alg_traits>;
using unique_hash = win::unique_any<hash_traits>;

// NTSTATUS is signed and its failure codes have the top bit set, so they are negative, while
// success and informational codes pass. A status of 0xC000000D from BCryptHashData gives the text
// "BCryptHashData failed: 0xC000000D".
void check(NTSTATUS status, const char* call) {
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw std::runtime_error(std::string(call) + " failed: " + code);
    }
}

// Lower-case hexadecimal SHA-256 of an archive's bytes, read in 1 MiB blocks
// so that memory stays flat whatever its size.
std::string sha256_of(ByteSource& source) {
    constexpr std::size_t BLOCK = 1024 * 1024;
    // Declared before the hash, so that on return or on an exception the hash is destroyed first
    // and its provider closed afterwards.
    unique_alg alg;
    check(::BCryptOpenAlgorithmProvider(alg.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    unique_hash hash;
    // The null object buffer with size 0 leaves the hash's memory to CNG, and the null secret asks
    // for a plain digest, not a keyed one.
    check(::BCryptCreateHash(alg.get(), hash.put(), nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");

    std::vector<UCHAR> buf(BLOCK);
    const std::uint64_t size = source.size();
    for (std::uint64_t done = 0; done < size;) {
        // The minimum is taken in 64 bits before narrowing, so a large archive's size is not cut
        // off. An archive of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB; an empty one skips the
        // loop and yields the digest of no data.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - done));
        source.read_at(done, buf.data(), n);
        check(::BCryptHashData(hash.get(), buf.data(), static_cast<ULONG>(n), 0), "BCryptHashData");
        done += n;
    }
    UCHAR digest[32];
    check(::BCryptFinishHash(hash.get(), digest, sizeof digest, 0), "BCryptFinishHash");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (UCHAR b : digest) {
        // High half first, so the byte 0x3F becomes "3f" and 32 bytes give 64 characters.
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

}  // namespace

Payload Payload::load(const std::optional<std::string>& folder) {
    const std::string dir = folder ? *folder : resource_dir();
    Payload p;
    p.zip_path = join_path(dir, "payload.zip");
    // A folder named by the caller takes precedence: the executable is not even searched then, and
    // the archive is the payload.zip in that folder.
    p.archive_in_executable = !folder && archive_in_place().has_value();
    std::string bytes;
    try {
        // Only the reading is guarded. On failure the archive's place is already set, but version
        // and digest keep their defaults; an exception from the parsing below is not caught here.
        bytes = win::read_file(join_path(dir, "payload.json"));
    } catch (const std::exception&) {
        return p;  // no readable description: the defaults, and verify will refuse
    }
    PayloadInfo info = parse_payload_json(bytes);
    p.version = std::move(info.version);
    p.sha256 = std::move(info.sha256);
    p.files = info.files;
    p.unpacked_bytes = info.unpacked_bytes;
    return p;
}

std::uint64_t Payload::need_bytes() const {
    std::string uninstaller = join_path(package_dir(), UNINSTALL_EXE);
    // A missing uninstaller, or one whose size cannot be read, counts as 0 bytes instead of making
    // the estimate fail.
    std::uint64_t size = win::is_file(uninstaller) ? win::file_size(uninstaller).value_or(0) : 0;
    return payload_need_bytes(unpacked_bytes, size);
}

void Payload::verify() const {
    // Without an expected digest nothing is read at all. The zip file is looked for only when the
    // archive is not inside the executable, since zip_path need not exist in that case.
    if (sha256.empty() || (!archive_in_executable && !win::is_file(zip_path))) throw package_damaged();
    std::string expected = sha256;
    // Only the expected digest is folded to lower case, because sha256_of already writes lower
    // case.
    for (char& c : expected)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Compared as written: a digest with a stray blank or line break does not match.
    std::string digest;
    try {
        // The temporary source lives until the end of this statement, so it stays open for the
        // whole hashing. Errors other than ZipError, such as the runtime_error from check, reach
        // the caller unchanged.
        digest = sha256_of(*open_archive());
    } catch (const ZipError&) {
        throw package_damaged();  // the archive's span does not lie within the executable
    }
    if (digest != expected) throw package_damaged();
}

std::unique_ptr<ByteSource> Payload::open_archive() const {
    if (archive_in_executable) {
        // The span is looked up again here, not kept from load, so it may be absent by now and has
        // to be tested before use.
        const std::optional<FileInPlace> in_place = archive_in_place();
        if (!in_place) throw win::OsError(ERROR_FILE_NOT_FOUND, "open_archive", zip_path);
        return open_archive_span(in_place->executable, in_place->offset, in_place->size, win::module_path());
    }
    return open_archive_file(zip_path);
}

}  // namespace kes
