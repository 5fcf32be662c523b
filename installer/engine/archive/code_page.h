// Names from the era before UTF-8: code page 437, the code page of a ZIP
// member name without the UTF-8 flag. Portable (no <windows.h>).
#pragma once

#include <string>
#include <string_view>

namespace kes {

// Code page 437 bytes to UTF-8 (the full 256-entry table; 0x00-0x7F as ASCII).
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace kes
