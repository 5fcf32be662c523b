// SHA-256 through CNG (bcrypt.dll, bound at run time from the system folder).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kes::win {

class Sha256 {
public:
    Sha256();  // throws std::runtime_error when CNG fails
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    std::string finish();  // the 32 raw bytes of the digest; once

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The 32 raw bytes of the SHA-256 of `bytes`.
std::string sha256(const std::string& bytes);

}  // namespace kes::win
