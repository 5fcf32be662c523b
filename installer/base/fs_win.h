// File-system helpers at the Win32 boundary. Windows build only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes::win {

// The extended-length form of an absolute path for Win32 calls ("\\?\C:\a",
// "\\?\UNC\server\share\a"), so that paths longer than 260 characters work.
// A relative path is made absolute against the current directory first.
std::wstring long_path(std::string_view path);

std::string current_dir();
// Absolute form against the current directory (text rules only, no resolution).
std::string absolute(std::string_view path);

// Attributes without following a final link; nullopt when nothing is there.
std::optional<DWORD> attributes(std::string_view path);
bool exists(std::string_view path);            // any entry, links not followed
bool is_dir(std::string_view path);            // a directory (a link to one counts)
bool is_real_dir(std::string_view path);       // a directory that is not a link/junction
bool is_file(std::string_view path);           // a regular file (not a directory, not a link)
bool is_link(std::string_view path);           // a reparse point (symbolic link or junction)

// Names of the entries of a folder (without "." and ".."), in the order the
// file system lists them. Throws OsError when the folder cannot be listed.
std::vector<std::string> list_dir(std::string_view dir);

// Creates a folder and its missing parents; an existing folder is fine. Throws OsError.
void create_dirs(std::string_view dir);

// Whole-file helpers. read_file throws OsError; write_file replaces the file.
std::string read_file(std::string_view path);
// The largest file of our own (marker, consent, settings, result file) that
// is read; a larger one is damaged, not a reason to fill the memory.
inline constexpr std::uint64_t OWN_FILE_LIMIT = 4u << 20;
// read_file that refuses a file longer than `limit` bytes with
// ERROR_FILE_TOO_LARGE, also one that grows while it is read.
std::string read_file(std::string_view path, std::uint64_t limit);
void write_file(std::string_view path, std::string_view bytes);
// Writes a new temporary file, flushes it and renames it over `path`. The
// temporary file is `tmp_stem` (default: `path`) + "." + random characters +
// ".tmp", made with CREATE_NEW, so that nothing standing at a name someone
// could guess (a planted file or link) is ever written through. It is gone
// again when the write fails.
void write_file_atomic(std::string_view path, std::string_view bytes, std::string_view tmp_stem = {});
std::optional<std::uint64_t> file_size(std::string_view path);

// Writes all of `bytes` at the open file's position, in as many WriteFile
// calls as it takes. Throws OsError naming WriteFile and `path` (the file's
// name, for the failure), ERROR_WRITE_FAULT when a write takes nothing.
void write_all(HANDLE file, std::string_view bytes, std::string_view path);
// Reads exactly `size` bytes from the open file's position into `buffer`, in
// as many ReadFile calls as it takes. Throws OsError naming ReadFile and
// `path`, ERROR_HANDLE_EOF when the file ends first.
void read_exactly(HANDLE file, void* buffer, std::size_t size, std::string_view path);

// The running executable's full path.
std::string module_path();

}  // namespace kes::win
