// The LZMA2 settings a patch is encoded and decoded with (lzma_patch.h):
// preset 9 extreme, the base as preset dictionary, the dictionary sized for
// base and result. Both sides take them from here. Includes <lzma.h>: only
// the patch's own sources include this header.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "installer/engine/archive/lzma_patch.h"

namespace kes {

inline lzma_options_lzma lzma_patch_options(std::string_view base, std::uint64_t result_size) {
    lzma_options_lzma o{};
    if (lzma_lzma_preset(&o, 9 | LZMA_PRESET_EXTREME)) throw LzmaPatchError("lzma_lzma_preset");
    o.dict_size = lzma_patch_dict_size(base.size(), result_size);
    o.preset_dict = base.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(base.data());
    o.preset_dict_size = static_cast<std::uint32_t>(base.size());
    return o;
}

}  // namespace kes
