// SHA-256 through CNG (bcrypt.dll, bound at run time from the system folder):
// the one digest of the setup, whole or fed in pieces.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kes::win {

// A failing CNG call throws win::OsError (status_error): the call's name, the
// NTSTATUS and, when the digest was given one, the path of what is hashed.
class Sha256 {
public:
    // `path`: the file whose bytes are fed, named in the failures; empty for
    // bytes from no file.
    explicit Sha256(std::string_view path = {});
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    // The 32 raw bytes of the digest; once, and nothing is fed afterwards.
    std::string finish();
    // finish() as 64 lower-case hexadecimal digits.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The 32 raw bytes of the SHA-256 of `bytes`.
std::string sha256(std::string_view bytes);
// The same as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// A raw digest (finish(), sha256()) as lower-case hexadecimal digits.
std::string digest_hex(std::string_view raw);

}  // namespace kes::win
