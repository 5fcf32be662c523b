// Expansion of environment references in typed folder text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "installer/engine/core/envexpand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // With no variable set, the only change is "%%" and "$$" read as one sign.
    auto unset = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    std::string plain = kes::expand_env_refs(text, unset);
    if (plain.size() > text.size()) std::abort();
    if (text.find("%%") == std::string_view::npos && text.find("$$") == std::string_view::npos && plain != text)
        std::abort();

    // Names handed to the lookup are never empty, and values are not expanded again.
    auto marked = [](std::string_view name) -> std::optional<std::string> {
        if (name.empty()) std::abort();
        return std::string("%") + std::string(name) + "%";
    };
    (void)kes::expand_env_refs(text, marked);
    return 0;
}
