// Marker files are read from folders the user controls: any bytes must be
// handled, and what the ownership rules return must stay safe to delete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/base/path_text.h"
#include "installer/engine/core/marker.h"
#include "installer/foundation/identity.h"

namespace {

// A folder whose every marker name holds the input, with the first input byte
// deciding which other entries exist.
struct FuzzFolder : kes::FolderView {
    std::string bytes;
    unsigned flags = 0;
    bool is_file(std::string_view n) const override {
        if (n == kes::EXE_NAME) return flags & 1;
        if (n == kes::LEGACY_EXE_NAMES[0]) return flags & 2;
        if (n == kes::LEGACY_EXE_NAMES[1]) return flags & 4;
        if (n == kes::LEGACY_MARKER_NAMES[0]) return flags & 8;
        if (n == kes::LEGACY_MARKER_NAMES[1]) return flags & 16;
        return n == kes::MARKER_NAME;
    }
    bool is_dir(std::string_view n) const override { return n == kes::INTERNAL_DIR && (flags & 32); }
    std::optional<std::string> read(std::string_view n) const override {
        if (n == kes::MARKER_NAME || ((flags & 64) && n == kes::LEGACY_MARKER_NAMES[1])) return bytes;
        return std::nullopt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzFolder f;
    f.flags = data[0];
    f.bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);

    (void)kes::parse_marker(f.bytes);
    (void)kes::looks_installed(f);
    auto owned = kes::owned_entries(f);

    // The marker goes last, and every owned name is one plain entry name.
    if (owned.empty() || owned.back() != kes::MARKER_NAME) std::abort();
    for (const auto& name : owned) {
        if (!kes::acceptable_entry_name(name)) std::abort();
        if (kes::same_text_ci(name, kes::MARKER_NAME) && &name != &owned.back()) std::abort();
    }

    // Whatever names a folder lists, the written marker reads back as ours.
    if (!kes::parse_marker(kes::marker_text(owned, f.bytes))) std::abort();
    return 0;
}
