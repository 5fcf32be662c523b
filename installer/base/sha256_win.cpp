/*
 * Computes SHA-256 by driving a CNG provider and a hash object held in a hidden State. The
 * constructor opens both, update feeds bytes in any number of calls, and finish takes the digest
 * out and ends the object's use. Each CNG status passes through State::check, which turns a
 * failure into an exception. The free functions run the same sequence over one block of bytes.
 */
#include "installer/base/sha256_win.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "installer/base/error_win.h"
#include "installer/base/handle_win.h"

namespace kes::win {

namespace {

// Null marks an empty owner, so unique_any closes no provider that was never opened.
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


}  // namespace

struct Sha256::State {
    unique_any<alg_traits> alg;
    unique_any<hash_traits> hash;  // closed before the provider it came from
    std::string path;

    void check(NTSTATUS status, const char* call) const {
        // NTSTATUS is signed, and its warning and error codes are the negative ones.
        if (status < 0) throw status_error(status, call, path);
    }
};

// The path is stored before the first call so that a failure here can already name it. If the
// second call throws, state_ is already built and its destruction closes the provider.
Sha256::Sha256(std::string_view path) : state_(std::make_unique<State>()) {
    state_->path = std::string(path);
    state_->check(::BCryptOpenAlgorithmProvider(state_->alg.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0),
                  "BCryptOpenAlgorithmProvider");
    state_->check(::BCryptCreateHash(state_->alg.get(), state_->hash.put(), nullptr, 0, nullptr, 0, 0),
                  "BCryptCreateHash");
}

// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    auto* p = static_cast<PUCHAR>(const_cast<void*>(data));  // CNG takes a non-const pointer and only reads
    while (size > 0) {
        // CNG takes a 32-bit length, so larger input goes in pieces of at most 1 GiB; 2.5 GiB
        // takes three calls. A size of 0 makes no call.
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        state_->check(::BCryptHashData(state_->hash.get(), p, n, 0), "BCryptHashData");
        p += n;
        size -= n;
    }
}

std::string Sha256::finish() {
    std::string digest(32, '\0');
    // The hash was created without flags, so CNG does not reset it for a second digest.
    state_->check(::BCryptFinishHash(state_->hash.get(), reinterpret_cast<PUCHAR>(digest.data()), 32, 0),
                  "BCryptFinishHash");
    return digest;
}

std::string digest_hex(std::string_view raw) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size() * 2);
    for (const char c : raw) {
        // Without the cast a byte such as 0xAB could be negative and give a negative index; as
        // unsigned it yields a, then b.
        const auto b = static_cast<unsigned char>(c);
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

std::string Sha256::finish_hex() { return digest_hex(finish()); }

std::string sha256(std::string_view bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finish();
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256(bytes)); }

}  // namespace kes::win
