#include "installer/base/sha256_win.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kes::win {

namespace {

void check(NTSTATUS status, const char* call) {
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw std::runtime_error(std::string(call) + " failed: " + code);
    }
}

}  // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    check(BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    check(BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    auto* p = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        check(BCryptHashData(state_->hash, p, n, 0), "BCryptHashData");
        p += n;
        size -= n;
    }
}

std::string Sha256::finish() {
    std::string digest(32, '\0');
    check(BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(digest.data()), 32, 0), "BCryptFinishHash");
    return digest;
}

std::string sha256(const std::string& bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.finish();
}

}  // namespace kes::win
