// sha_probe: how fast Windows CNG's SHA-256 runs here, apart from the setup.
//
//     sha_probe.exe FILE
//
// Reads FILE once without hashing (read_s), then reads and hashes it with
// BCrypt SHA-256 in 1 MiB blocks as the setup's package check does (hash_s).
// Prints one line: sha_probe bytes=<n> read_s=<s> hash_s=<s> sha256=<hex>
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/base/handle_win.h"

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

constexpr DWORD BLOCK = 1 << 20;

double now_s() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Calls `each(block, n)` for every block of the file; false on a read error.
template <typename F>
bool for_each_block(const wchar_t* path, std::vector<UCHAR>& buf, unsigned long long& total, F&& each) {
    kes::win::unique_file f(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!f) return false;
    total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.get(), buf.data(), BLOCK, &got, nullptr)) return false;
        if (got == 0) return true;
        total += got;
        if (!each(buf.data(), got)) return false;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sha_probe.exe FILE\n");
        return 2;
    }
    std::vector<UCHAR> buf(BLOCK);
    unsigned long long bytes = 0;

    double t = now_s();
    if (!for_each_block(argv[1], buf, bytes, [](const UCHAR*, DWORD) { return true; })) {
        std::fprintf(stderr, "sha_probe: cannot read the file (error %lu)\n", GetLastError());
        return 1;
    }
    const double read_s = now_s() - t;

    kes::win::unique_any<alg_traits> alg;
    kes::win::unique_any<hash_traits> hash;
    if (BCryptOpenAlgorithmProvider(alg.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        BCryptCreateHash(alg.get(), hash.put(), nullptr, 0, nullptr, 0, 0) < 0) {
        std::fprintf(stderr, "sha_probe: BCrypt SHA-256 unavailable\n");
        return 1;
    }
    t = now_s();
    bool ok = for_each_block(argv[1], buf, bytes, [&](const UCHAR* p, DWORD n) {
        return BCryptHashData(hash.get(), const_cast<UCHAR*>(p), n, 0) >= 0;
    });
    UCHAR digest[32];
    ok = ok && BCryptFinishHash(hash.get(), digest, sizeof digest, 0) >= 0;
    const double hash_s = now_s() - t;
    if (!ok) {
        std::fprintf(stderr, "sha_probe: hashing failed\n");
        return 1;
    }
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    std::printf("sha_probe bytes=%llu read_s=%.3f hash_s=%.3f sha256=%s\n", bytes, read_s, hash_s, hex);
    return 0;
}
