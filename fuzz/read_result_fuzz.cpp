// Result files: whatever bytes a result file holds, reading never fails, and a
// code that is read is exactly what the plain decimal text of that code says.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "installer/program/handoff_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<int> code = kes::parse_result_text(bytes);
    if (!code) return 0;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) __builtin_trap();  // only ASCII is ever read
    if (kes::parse_result_text(kes::result_text(*code)) != code) __builtin_trap();
    return 0;
}
