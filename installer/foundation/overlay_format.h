// Layout of the data-file overlay appended to a packaged executable:
//
//   [image][file bytes ...][index][trailer]
//
// index: for each file, u32 name length, the name (UTF-8, '/' separated,
// relative), u64 offset of its bytes from the overlay's start, u64 size, and
// the 32-byte SHA-256 of its bytes.
// trailer (64 bytes): the magic "KESOVL02", u64 overlay start (from the start
// of the executable), u64 index offset (from the overlay's start), u64 index
// size, and the 32-byte SHA-256 of the index, so every byte of the data, the
// names and places included, is covered by a digest.
// All integers little-endian. tools/pack_overlay.py writes it.
//
// A signed executable carries its Authenticode signature after the overlay:
// the PE header's certificate-table entry then names where the overlay ends.
// The packer pads the file bytes so that the trailer ends on an 8-byte
// boundary, where the signing tool places the certificate table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes::overlay {

inline constexpr std::string_view MAGIC = "KESOVL02";
inline constexpr std::size_t DIGEST_SIZE = 32;
inline constexpr std::size_t TRAILER_SIZE = 32 + DIGEST_SIZE;

struct Trailer {
    std::uint64_t overlay_start = 0;
    std::uint64_t index_offset = 0;
    std::uint64_t index_size = 0;
    std::string index_sha256;  // DIGEST_SIZE raw bytes
};

struct Entry {
    std::string name;  // relative, '/' separated
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string sha256;  // DIGEST_SIZE raw bytes
};

// Where the executable's own bytes end: the start of the certificate table
// when the PE header names one, else `file_size`. `headers` is the start of
// the file (at least the PE headers; 4096 bytes is plenty). nullopt when the
// headers are not those of a PE image, or name a certificate table that does
// not lie within the file (a truncated or damaged download).
std::optional<std::uint64_t> data_end(std::string_view headers, std::uint64_t file_size);

// The program image as a patch's base sees it (the bytes before the data
// files): the PE header's CheckSum and the certificate table's directory
// entry set to zero, in place. Signing rewrites exactly these two fields
// (Authenticode leaves them out of its own digest), so a signed executable
// and its unsigned original give the same bytes. False when `image` does not
// start with PE headers. tools/stage_package.py does the same when it makes
// the patch.
bool clear_signing_fields(std::string& image);

// nullopt when the bytes are not a trailer, or describe an impossible layout for
// a file whose data ends at `data_end` (the trailer is the 32 bytes before it).
std::optional<Trailer> parse_trailer(std::string_view bytes, std::uint64_t data_end);
// Throws std::runtime_error on a malformed index, an entry outside the overlay,
// a name that is not a plain relative path, or a name given twice. The caller
// checks the index against the trailer's digest first, and each file's bytes
// against its entry's digest before using them.
std::vector<Entry> parse_index(std::string_view bytes, const Trailer& t);

}  // namespace kes::overlay
