// Windows path text rules, as pure string functions (no file system access).
// Paths are UTF-8 text with backslashes. Usable and tested on Linux too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kes {

// Locale-free lower case (simple Unicode mapping; "I" -> "i" whatever the
// user's language, "İ" -> "i", "ı" unchanged), and "/" -> "\".
std::string fold_case(std::string_view path);
// Ordinal, case-insensitive equality of two path texts (no normalisation).
bool same_text_ci(std::string_view a, std::string_view b);
// Whether `list` holds `text`, compared as same_text_ci does: an entry name
// is one entry whatever its letter case.
bool contains_text_ci(const std::vector<std::string>& list, std::string_view text);

bool is_sep(char c);
// "C:\x" or "\\server\share\x" (also "\\?\C:\x"); "C:x" and "\x" are not.
bool is_absolute(std::string_view path);
// The drive ("C:") or UNC root ("\\server\share") of a path, or "".
std::string drive_of(std::string_view path);
// Absolute form: made absolute against `cwd` (itself absolute), "." and ".."
// resolved, separators unified to "\", no trailing separator except at a root.
std::string absolute_form(std::string_view path, std::string_view cwd);
// The path as programs and the shell write it: "\\?\C:\x" and "\??\C:\x"
// become "C:\x", "\\?\UNC\server\share\x" and "\??\UNC\server\share\x"
// become "\\server\share\x" (separators unified to "\"); any other text is
// returned with its separators unified only.
std::string plain_form(std::string_view path);
// Joins with exactly one backslash; an absolute `tail` replaces `head`.
std::string join_path(std::string_view head, std::string_view tail);
std::string parent_path(std::string_view path);   // "C:\a\b" -> "C:\a"; root -> root
std::string base_name(std::string_view path);     // last component, "" for a root
std::string strip_trailing_seps(std::string_view path);  // keeps a root's separator

// Why Windows cannot create a file or folder of this name (one path
// component), in English for the log; nullptr when it can. Refused: "." and
// ".."; a name ending in a dot or a blank; control characters (U+0000-U+001F,
// U+007F-U+009F) and < > : " | ? *; device names in any letter case, with or
// without an extension (CON PRN AUX NUL CONIN$ CONOUT$, COM0-9 and LPT0-9,
// COM and LPT with a superscript 1, 2 or 3); more than 255 UTF-16 units.
const char* windows_name_problem(std::string_view name);

}  // namespace kes
