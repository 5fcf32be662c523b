// Which ZIP member names the setup extracts, and where: the member-name
// policy, apart from the container parsing (zip_reader.h), which judges no
// name. Portable (no <windows.h>).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "installer/engine/archive/zip_error.h"

namespace kes {

// The relative Windows path (backslashes, no trailing separator) below the
// extraction folder for a member name, or nullopt when the name could write
// outside the folder or somewhere Windows would not put it. '/' and '\' both
// separate components. Refused: an empty name; a leading separator (absolute,
// UNC); any ':' (drives, alternate data streams); "." and ".." components;
// empty components (except the one trailing separator of a directory member);
// components ending in '.' or ' '; control characters (U+0000-U+001F, U+007F,
// U+0080-U+009F) and < > " | ? *; device names in any component, in any
// letter case, with or without extension (CON PRN AUX NUL COM0-9 LPT0-9,
// COM/LPT with ¹ ² ³, CONIN$ CONOUT$); components longer than 255 UTF-16
// units (windows_name_problem in path_text.h); invalid UTF-8. Such packages
// are refused, never renamed.
std::optional<std::string> safe_member_path(std::string_view name);
// Why safe_member_path refuses `name` (English, for the log), or "" when it
// accepts it.
std::string member_path_problem(std::string_view name);
// safe_member_path, throwing ZipError (with the reason and the name) instead
// of returning nullopt.
std::string checked_member_path(std::string_view name);

// A member's name for messages, in double quotes: printable ASCII and UTF-8
// bytes kept, '"' and '\' escaped with '\', other bytes as \xNN.
std::string quoted_member_name(std::string_view name);

}  // namespace kes
