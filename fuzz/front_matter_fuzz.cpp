// Legal documents as read from the setup's data folder (any bytes): the front
// matter parser and the plain-text view must take anything, and what they
// return must keep the shape the wizard relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/base/utf.h"
#include "installer/consent/legal_store.h"
#include "installer/consent/text_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const auto [meta, body] = kes::parse_front_matter(raw);

    if (body.size() > raw.size()) __builtin_trap();
    for (const auto& [key, value] : meta) {
        // Keys are trimmed, lower case and never blank.
        if (key.empty() || kes::text::trim(key) != key) __builtin_trap();
        for (char c : key)
            if (c >= 'A' && c <= 'Z') __builtin_trap();
        if (value.size() > raw.size()) __builtin_trap();
    }
    // Without a front matter the text comes back whole (byte order marks aside).
    if (raw.find("---") == std::string_view::npos) {
        std::string_view rest = raw;
        while (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
        if (!meta.empty() || body != rest) __builtin_trap();
    }

    const std::string plain = kes::plain_markdown(body);
    if (kes::text::trim(plain) != plain) __builtin_trap();
    // Valid UTF-8 stays valid: only ASCII markers are removed.
    if (kes::is_valid_utf8(raw) && !kes::is_valid_utf8(plain)) __builtin_trap();
    return 0;
}
