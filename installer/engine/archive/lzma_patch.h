// A file carried as a binary patch against bytes the receiver already has
// (the uninstaller against the setup's own program image): a raw LZMA2 stream
// whose preset dictionary is that base, behind a header of its own:
//
//   "KESLZP01"                magic and format
//   u64 base size             the base the stream was made against
//   32 bytes                  SHA-256 of the base
//   u64 result size           what the stream decodes to
//   32 bytes                  SHA-256 of the result
//   raw LZMA2 stream
//
// Integers little-endian. The dictionary size is not carried: both sides
// derive it from the two sizes (lzma_patch_dict_size), so a patch cannot ask
// the decoder for more memory than its declared, checked sizes need. The
// codec does not check the base (a wrong one can decode to other bytes
// without any error), so the base is checked before and the result after.
//
// A file too large to hold with its base in memory travels as a windowed
// patch: the same header with the magic "KESLZP02", then
//
//   u32 segment size S        result bytes per segment (the last one shorter)
//   u32 margin M              base bytes taken before and after a segment's place
//   per segment: u64 size, raw LZMA2 stream
//
// Segment i makes the result's bytes [i*S, (i+1)*S) from a window of the
// base around the same place (scaled by the two sizes), M bytes wider on
// each side (lzma_patch_window): a file changed in a few places, or shifted
// by less than M, finds its bytes there. Each segment is decoded as a patch of
// its own against its window, so memory is bounded by S and M, whatever the
// file's size.
//
// Portable (no <windows.h>); the SHA-256 comes from the caller (CNG in the
// setup). tools/stage_package.py and tools/build_delta.py write the header,
// tools/lzma_patch.cpp the rest.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

inline constexpr std::string_view LZMA_PATCH_MAGIC = "KESLZP01";
inline constexpr std::string_view LZMA_WINDOWED_PATCH_MAGIC = "KESLZP02";
// A windowed patch's segment and margin: at least 64 KiB, at most 16 MiB
// each, so that a segment's memory (window, dictionary, result) stays below
// 128 MiB whatever the patch says.
inline constexpr std::uint32_t LZMA_WINDOW_MIN = 64u << 10;
inline constexpr std::uint32_t LZMA_WINDOW_MAX = 16u << 20;
inline constexpr std::size_t LZMA_PATCH_DIGEST_SIZE = 32;
inline constexpr std::size_t LZMA_PATCH_HEADER_SIZE = 8 + 8 + LZMA_PATCH_DIGEST_SIZE + 8 + LZMA_PATCH_DIGEST_SIZE;

// A patch that does not fit its header, its base or its declared result:
// damaged, truncated, made against other bytes, or hostile.
class LzmaPatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LzmaPatchHeader {
    bool windowed = false;  // "KESLZP02"
    std::uint64_t base_size = 0;
    std::string base_sha256;  // LZMA_PATCH_DIGEST_SIZE raw bytes
    std::uint64_t result_size = 0;
    std::string result_sha256;
    std::string_view stream;  // the raw LZMA2 stream (windowed: the segments), inside the bytes parsed
};

// One segment of a windowed patch: the result's bytes it makes, the base's
// bytes it is decoded against, and its stream.
struct LzmaWindow {
    std::uint64_t result_offset = 0;
    std::uint64_t result_size = 0;
    std::uint64_t base_offset = 0;
    std::uint64_t base_size = 0;
    std::string_view stream;
};

// The header of `patch` (either format); throws LzmaPatchError when it is not one.
LzmaPatchHeader parse_lzma_patch(std::string_view patch);
// The header's bytes (the builder's side; tests).
std::string lzma_patch_header(std::uint64_t base_size, std::string_view base_sha256, std::uint64_t result_size,
                              std::string_view result_sha256, bool windowed = false);

// Where segment `index` of a windowed patch takes its bytes (its stream left
// empty). Both sides use it.
LzmaWindow lzma_patch_window(std::uint64_t base_size, std::uint64_t result_size, std::uint32_t segment,
                             std::uint32_t margin, std::uint64_t index);
// The segments of a windowed patch, in order, from its header: its segment
// and margin within bounds, one stream per segment, nothing after the last.
// Throws LzmaPatchError otherwise.
std::vector<LzmaWindow> lzma_patch_windows(const LzmaPatchHeader& header);

// The LZMA2 dictionary of a patch: the base and the whole result, so a match
// anywhere in the base stays in reach to the result's last byte.
std::uint32_t lzma_patch_dict_size(std::uint64_t base_size, std::uint64_t result_size);

// Decodes `stream` with `base` as its preset dictionary into exactly
// `result_size` bytes: more output, less output, input left after the end of
// the stream, or a stream liblzma refuses throws LzmaPatchError. The output
// buffer is the declared size (plus one byte to notice more), so memory is the
// dictionary and the result, whatever the stream says.
std::string decode_lzma_patch(std::string_view base, std::string_view stream, std::uint64_t result_size);
// The same into `out`, whose memory is reused where it is large enough.
void decode_lzma_patch(std::string_view base, std::string_view stream, std::uint64_t result_size, std::string& out);

// The 32 raw bytes of the SHA-256 of `bytes`.
using Sha256Function = std::string (*)(std::string_view bytes);

// The whole road: the header parsed, the base's size and digest checked
// against it, both sizes at most `limit`, the stream decoded, the result's
// digest checked. Throws LzmaPatchError at the first mismatch; what it
// returns is the file the builder made.
std::string apply_lzma_patch(std::string_view base, std::string_view patch, std::uint64_t limit,
                             Sha256Function sha256);
// The same road for a caller that has hashed the base already (to tell a
// changed installation from a damaged patch): `base_sha256`, its 32 raw
// bytes, stands for hashing it again. Decodes into `result` (its memory
// reused from one patch to the next); on a throw its content is unspecified.
void apply_lzma_patch(std::string_view base, std::string_view base_sha256, std::string_view patch,
                      std::uint64_t limit, Sha256Function sha256, std::string& result);

// The builder's side: `result` as a raw LZMA2 stream (preset 9 extreme) with
// `base` as its preset dictionary, the settings decode_lzma_patch expects.
// Throws LzmaPatchError when liblzma fails. Deterministic for a given liblzma.
std::string encode_lzma_patch(std::string_view base, std::string_view result);
// What follows a windowed patch's header: S, M and the segments.
std::string encode_windowed_lzma_patch(std::string_view base, std::string_view result, std::uint32_t segment,
                                       std::uint32_t margin);

}  // namespace kes
