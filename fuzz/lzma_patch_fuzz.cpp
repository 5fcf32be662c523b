// libFuzzer target: the input is applied as a patch (either kind: held in
// memory whole, or windowed) against a fixed base, with a 1 MiB limit on what
// it may declare. Anything but LzmaPatchError escaping, a crash, a leak, a
// sanitizer report, memory past the limit's bound or a hang is a bug. Seeds:
// fuzz/corpus/lzma_patch_fuzz/ (a patch of each kind against that base, made
// with its digest, so that both decode to the end).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/engine/archive/lzma_patch.h"

namespace {

// Not a cryptographic digest: the target looks for faults in the decoding,
// not for forgeries, and a cheap one lets it get past the checks.
std::string digest(std::string_view bytes) {
    std::string out(kes::LZMA_PATCH_DIGEST_SIZE, '\0');
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(h >> (8 * (i % 8)));
    return out;
}

const std::string& base() {
    static const std::string b = [] {
        std::string s;
        for (std::uint32_t x = 1; s.size() < (200u << 10); x = x * 1664525u + 1013904223u)
            s += "fn_" + std::to_string(x % 997) + ";";
        return s;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view patch(reinterpret_cast<const char*>(data), size);
    try {
        const kes::LzmaPatchHeader h = kes::parse_lzma_patch(patch);
        if (h.windowed) {
            for (const kes::LzmaWindow& w : kes::lzma_patch_windows(h))
                if (w.base_offset + w.base_size > h.base_size || w.result_size > kes::LZMA_WINDOW_MAX) __builtin_trap();
        }
        // The base's own digest stands in the header for a patch to get past it.
        std::string result;
        kes::apply_lzma_patch(base(), h.base_sha256, patch, 1u << 20, digest, result);
        if (result.size() != h.result_size) __builtin_trap();
    } catch (const kes::LzmaPatchError&) {
    }
    return 0;
}
