// payload.json as the setup reads it: any bytes give a description, a
// std::runtime_error for a broken one, and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "installer/engine/core/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        kes::PackageDescription info = kes::parse_package_description(bytes);
        if (kes::package_need_bytes(info.unpacked_bytes, 0) < 16777216u) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
