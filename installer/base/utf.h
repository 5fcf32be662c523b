// UTF-8 <-> UTF-16 conversion for the Win32 boundary. Portable: no Windows headers.
#pragma once

#include <string>
#include <string_view>

namespace kes {

// Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
std::u16string to_utf16(std::string_view utf8);
std::string from_utf16(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);
// Decodes UTF-8 into code points (invalid bytes give U+FFFD).
std::u32string to_utf32(std::string_view utf8);
std::string from_utf32(std::u32string_view cps);

}  // namespace kes
