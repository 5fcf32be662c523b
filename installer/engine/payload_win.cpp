// Payload file access and the SHA-256 check through Windows CNG.
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/payload.h"
#include "installer/base/path_text.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/setup_error.h"

namespace kes {


namespace {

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

void check(NTSTATUS status, const char* call) {
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw std::runtime_error(std::string(call) + " failed: " + code);
    }
}

// Lower-case hexadecimal SHA-256 of a file, read in 1 MiB blocks so that
// memory stays flat whatever the file's size.
std::string sha256_file(const std::string& path) {
    constexpr DWORD BLOCK = 1024 * 1024;
    unique_alg alg;
    check(::BCryptOpenAlgorithmProvider(alg.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    unique_hash hash;
    check(::BCryptCreateHash(alg.get(), hash.put(), nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");

    win::unique_file file(::CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) win::throw_last_error("CreateFileW", path);
    std::vector<UCHAR> buf(BLOCK);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buf.data(), BLOCK, &got, nullptr)) win::throw_last_error("ReadFile", path);
        if (got == 0) break;
        check(::BCryptHashData(hash.get(), buf.data(), got, 0), "BCryptHashData");
    }
    UCHAR digest[32];
    check(::BCryptFinishHash(hash.get(), digest, sizeof digest, 0), "BCryptFinishHash");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (UCHAR b : digest) {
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
    std::string bytes;
    try {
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
    std::uint64_t size = win::is_file(uninstaller) ? win::file_size(uninstaller).value_or(0) : 0;
    return payload_need_bytes(unpacked_bytes, size);
}

void Payload::verify() const {
    auto damaged = [] {
        return SetupError(tr("Kurulum paketi bozuk ya da eksik. Kurulum dosyasını yeniden indirin."),
                          EXIT_PAYLOAD);
    };
    if (sha256.empty() || !win::is_file(zip_path)) throw damaged();
    std::string expected = sha256;
    for (char& c : expected)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Compared as written: a digest with a stray blank or line break does not match.
    if (sha256_file(zip_path) != expected) throw damaged();
}

}  // namespace kes
