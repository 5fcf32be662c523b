// sha_probe: how fast Windows CNG's SHA-256 runs here, apart from the setup.
//
//     sha_probe.exe FILE
//
// Reads FILE once without hashing (read_s), then reads and hashes it with
// the setup's own SHA-256 (CNG) in 1 MiB blocks as its package check does (hash_s).
// Prints one line: sha_probe bytes=<n> read_s=<s> hash_s=<s> sha256=<hex>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "installer/base/handle_win.h"
#include "installer/base/failure.h"
#include "installer/base/sha256_win.h"
#include "installer/base/utf.h"

namespace {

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

    std::string hex;
    double hash_s = 0;
    try {
        kes::win::Sha256 digest(kes::narrow(argv[1]));  // CNG loaded and opened before the clock starts
        t = now_s();
        if (!for_each_block(argv[1], buf, bytes, [&](const UCHAR* p, DWORD n) {
                digest.update(p, n);
                return true;
            })) {
            std::fprintf(stderr, "sha_probe: cannot read the file (error %lu)\n", GetLastError());
            return 1;
        }
        hex = digest.finish_hex();
        hash_s = now_s() - t;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sha_probe: hashing failed: %s%s\n", e.what(), kes::context_of(e).log_suffix().c_str());
        return 1;
    }
    std::printf("sha_probe bytes=%llu read_s=%.3f hash_s=%.3f sha256=%s\n", bytes, read_s, hash_s, hex.c_str());
    return 0;
}
