// Install-folder validation and the path tools shared by install, uninstall,
// detection, shortcuts and task cleanup.
//
// Three forms of a path are used: the absolute form (absolute_form in
// path_text.h), the case-folded form (fold_case) and the comparable form:
// links, junctions and short names resolved as far as the path exists, the
// missing tail appended unchanged, then case-folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// ---- portable ----

// "0 B", "1023 B", "2 KB", "1.0 MB", "5120.0 GB": steps of 1024, the unit
// chosen before rounding, ties rounded to even. Negative sizes read 0 B.
std::string human_size(std::int64_t size);
// The same size as a user reads it in the current language: its decimal
// separator and unit names ("19,7 MB" in German, "19,7 Mo" in French), the
// number and unit chosen and rounded as human_size does. Log lines keep
// human_size.
std::string display_size(std::int64_t size);

// `raw` with surrounding white space removed, then every double quote at
// either end; white space inside the quotes stays.
std::string clean_dir_text(std::string_view raw);

// True when a component of the absolute `path` is one Windows would change:
// it ends in a dot or a blank, or is made of dots alone (other than . and ..).
// Such a folder would be written literally but found elsewhere by plain paths.
bool has_trimmed_component(std::string_view path);

// True when the absolute `path` holds a name Windows cannot create
// (windows_name_problem in path_text.h): < > : " | ? * or a control character
// in a name (a ':' only after the drive letter), or a device name such as CON,
// NUL, COM1 or LPT1, with or without an extension, in any letter case. The
// system would refuse such a folder, or open the device instead.
bool has_unusable_name(std::string_view path);

// The longest path, in UTF-16 units, that the shell and ordinary programs
// open without the long-path prefix: MAX_PATH (260) less its terminating null.
inline constexpr std::size_t SHELL_PATH_LIMIT = 259;

// The rule for a folder's length: every file of the installation must stay
// openable by a plain path, so the absolute `folder`, one backslash and the
// longest relative path the installation puts below it (`longest_inside`,
// UTF-16 units: the package's longest member or the setup's own files) may
// not exceed SHELL_PATH_LIMIT. Otherwise the setup could unpack the files
// (it uses long paths) but the shortcut, the launch and the application
// itself would fail to open them. The folders the setup makes beside it while
// it runs (the staging and backup folders) are not counted: only the setup
// itself opens them, by long paths. Returns the translated refusal, or "" when
// the folder leaves room (or `longest_inside` is 0: nothing known).
std::string folder_length_problem(std::string_view folder, std::size_t longest_inside);

// True when comparable `child` is comparable `parent` or lies below it.
// Both must already be in the comparable form.
bool comparable_inside(std::string_view child, std::string_view parent);

// ---- Windows build ----

// The final path of an existing file or folder as the system names it:
// links and junctions followed, short names expanded, no \\?\ prefix;
// nullopt when nothing can be opened there.
std::optional<std::string> final_path_of(std::string_view path);

// The comparable form; nullopt when the path cannot be resolved (empty, or
// a text no path can have).
std::optional<std::string> comparable_form(std::string_view path);
// The comparable form, or the case-folded absolute form when resolution fails.
std::string real_path(std::string_view path);
// `child` is `parent` or lies below it, compared in the comparable form;
// false when either cannot be resolved.
bool same_or_inside(std::string_view child, std::string_view parent);
// Drive roots, system, program, profile and temporary folders (exact), and
// the Windows folder with everything below it.
bool is_forbidden_dir(std::string_view path);

struct DirCheck {
    std::optional<std::string> folder;  // absolute form when the folder can be used
    std::string message;                // translated reason otherwise, else empty
};

// Turns the text a user typed (or passed with --dir) into a usable absolute
// folder or one translated message. need_bytes 0 skips the free-space check;
// check_writable false skips both the write probe and the free-space check.
DirCheck validate_install_dir(const std::optional<std::string>& raw, std::uint64_t need_bytes = 0,
                              bool check_writable = true);

}  // namespace kes
