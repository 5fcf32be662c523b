/*
 * Rebuilds a file from a base and a patch made of a header and raw LZMA2 data. apply_lzma_patch
 * parses the header, holds the declared sizes against the limit, matches the base by size and
 * digest, decodes the body whole or window by window, and compares the digest of the result last.
 * A failed check throws LzmaPatchError and may leave partial bytes in the output string, so use
 * that only after a normal return. The stream views in headers and windows point into the caller's
 * patch.
 */
#include "installer/engine/archive/lzma_patch.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

#include "installer/engine/archive/lzma_patch_options.h"

namespace kes {

namespace {

// Does no bounds check, so the caller must know that four bytes follow. Starting at the highest
// byte, 01 02 00 00 gives 0x0201, or 513.
std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint64_t le64(std::string_view b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

void put_le64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct StreamEnd {
    void operator()(lzma_stream* s) const {
        // lzma_end frees what liblzma allocated inside the stream, but not the structure itself.
        lzma_end(s);
        delete s;
    }
};

}  // namespace

LzmaPatchHeader parse_lzma_patch(std::string_view patch) {
    if (patch.size() < LZMA_PATCH_HEADER_SIZE)
        throw LzmaPatchError("not a patch of this format");
    LzmaPatchHeader h;
    // The windowed magic must be as long as the plain one, since just that many bytes are compared
    // and then skipped.
    const std::string_view magic = patch.substr(0, LZMA_PATCH_MAGIC.size());
    if (magic == LZMA_WINDOWED_PATCH_MAGIC) h.windowed = true;
    else if (magic != LZMA_PATCH_MAGIC) throw LzmaPatchError("not a patch of this format");
    std::size_t at = LZMA_PATCH_MAGIC.size();
    h.base_size = le64(patch, at);
    at += 8;
    h.base_sha256 = std::string(patch.substr(at, LZMA_PATCH_DIGEST_SIZE));
    at += LZMA_PATCH_DIGEST_SIZE;
    h.result_size = le64(patch, at);
    at += 8;
    h.result_sha256 = std::string(patch.substr(at, LZMA_PATCH_DIGEST_SIZE));
    at += LZMA_PATCH_DIGEST_SIZE;
    h.stream = patch.substr(at);
    return h;
}

std::string lzma_patch_header(std::uint64_t base_size, std::string_view base_sha256, std::uint64_t result_size,
                              std::string_view result_sha256, bool windowed) {
    if (base_sha256.size() != LZMA_PATCH_DIGEST_SIZE || result_sha256.size() != LZMA_PATCH_DIGEST_SIZE)
        throw LzmaPatchError("a digest is 32 bytes");
    std::string out(windowed ? LZMA_WINDOWED_PATCH_MAGIC : LZMA_PATCH_MAGIC);
    // The order of the fields must match the reads in parse_lzma_patch.
    put_le64(out, base_size);
    out += base_sha256;
    put_le64(out, result_size);
    out += result_sha256;
    return out;
}

// Computes which part of the base serves a segment. With base 1000, result 2000, segment 100 and
// margin 50, index 5 starts at 500 in the result and 250 in the base, so the window runs from 200
// to 400. Patches do not store these offsets, so changed arithmetic would make existing windowed
// patches decode against other bytes.
LzmaWindow lzma_patch_window(std::uint64_t base_size, std::uint64_t result_size, std::uint32_t segment,
                             std::uint32_t margin, std::uint64_t index) {
    LzmaWindow w;
    w.result_offset = index * segment;
    // Shortens the last segment and gives 0 past the end: the inner min keeps the subtraction from
    // wrapping.
    w.result_size = std::min<std::uint64_t>(segment, result_size - std::min(result_size, w.result_offset));
    // The segment's place in the base, scaled by the two sizes: a file grown
    // or shrunk evenly keeps its bytes in reach.
    __extension__ using Wide = unsigned __int128;  // offset × size needs more than 64 bits
    const std::uint64_t place =
        result_size == 0 ? 0 : static_cast<std::uint64_t>(Wide{w.result_offset} * base_size / result_size);
    w.base_offset = place > margin ? place - margin : 0;
    const std::uint64_t end = std::min<std::uint64_t>(base_size, place + w.result_size + margin);
    // For an index past the end the start can lie beyond the base; this makes the window empty
    // instead of letting its size wrap.
    w.base_offset = std::min(w.base_offset, end);
    w.base_size = end - w.base_offset;
    return w;
}

std::vector<LzmaWindow> lzma_patch_windows(const LzmaPatchHeader& h) {
    if (!h.windowed) throw LzmaPatchError("not a windowed patch");
    const std::string_view body = h.stream;
    if (body.size() < 8) throw LzmaPatchError("the patch is cut short");
    // The body holds segment and margin in four bytes each, then for each segment an eight-byte
    // length and its stream.
    const std::uint32_t segment = le32(body, 0), margin = le32(body, 4);
    if (segment < LZMA_WINDOW_MIN || segment > LZMA_WINDOW_MAX || margin > LZMA_WINDOW_MAX)
        throw LzmaPatchError("segment or margin out of bounds");
    // Rounds up without a sum that could overflow: 250 bytes in segments of 100 make 3. An empty
    // result has no segments.
    const std::uint64_t count = h.result_size / segment + (h.result_size % segment != 0);
    if (count > body.size() / 8) throw LzmaPatchError("the patch is cut short");  // each needs its size at least
    std::vector<LzmaWindow> out;
    out.reserve(static_cast<std::size_t>(count));
    std::size_t at = 8;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (body.size() - at < 8) throw LzmaPatchError("the patch is cut short");
        const std::uint64_t size = le64(body, at);
        at += 8;
        // Compared with what is left, as at + size could overflow for a huge declared size.
        if (size == 0 || size > body.size() - at) throw LzmaPatchError("the patch is cut short");
        LzmaWindow w = lzma_patch_window(h.base_size, h.result_size, segment, margin, i);
        w.stream = body.substr(at, static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
        out.push_back(w);
    }
    if (at != body.size()) throw LzmaPatchError("bytes after the last segment");
    return out;
}

std::uint32_t lzma_patch_dict_size(std::uint64_t base_size, std::uint64_t result_size) {
    // Both sizes are checked against a limit far below this before they get here.
    constexpr std::uint64_t MAX = 1536ull << 20;  // liblzma's largest dictionary
    // Base and result together let a match reach from the end of the result to the start of the
    // base. Each size is compared with MAX before the addition, so the sum cannot overflow.
    const std::uint64_t want = base_size > MAX || result_size > MAX ? MAX : base_size + result_size;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(want, LZMA_DICT_SIZE_MIN, MAX));
}

std::string decode_lzma_patch(std::string_view base, std::string_view stream, std::uint64_t result_size) {
    std::string out;
    decode_lzma_patch(base, stream, result_size, out);
    return out;
}

void decode_lzma_patch(std::string_view base, std::string_view stream, std::uint64_t result_size, std::string& out) {
    if (base.size() > UINT32_MAX || result_size > UINT32_MAX) throw LzmaPatchError("base or result too large");
    lzma_options_lzma options = lzma_patch_options(base, result_size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::unique_ptr<lzma_stream, StreamEnd> s(new lzma_stream(LZMA_STREAM_INIT));
    if (lzma_raw_decoder(s.get(), filters) != LZMA_OK) throw LzmaPatchError("decoder refused its settings");
    // One byte more than declared: a stream that goes on past the declared size fills it.
    out.resize(static_cast<std::size_t>(result_size) + 1);
    s->next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    s->avail_in = stream.size();
    s->next_out = reinterpret_cast<std::uint8_t*>(out.data());
    s->avail_out = out.size();
    // The whole input is present, hence LZMA_FINISH. The loop ends at the stream's end, on an
    // error or with a full buffer; the spare byte lets even an empty result reach its end marker.
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK && s->avail_out > 0) ret = lzma_code(s.get(), LZMA_FINISH);
    // Must come first: a full buffer leaves ret at LZMA_OK, which the next check would report as a
    // decoding failure.
    if (s->total_out > result_size) throw LzmaPatchError("the patch decodes to more than its declared size");
    if (ret != LZMA_STREAM_END)
        throw LzmaPatchError(ret == LZMA_BUF_ERROR ? "the patch is cut short" : "the patch does not decode");
    if (s->total_out < result_size) throw LzmaPatchError("the patch decodes to less than its declared size");
    if (s->avail_in != 0) throw LzmaPatchError("bytes after the end of the patch's stream");
    out.resize(static_cast<std::size_t>(result_size));
}

std::string apply_lzma_patch(std::string_view base, std::string_view patch, std::uint64_t limit,
                             Sha256Function sha256) {
    std::string result;
    apply_lzma_patch(base, sha256(base), patch, limit, sha256, result);
    return result;
}

// Trusts base_sha256 to be the digest of base and only compares it with the header. result is
// overwritten while base and patch are still read, so it must not be the string behind either
// view.
void apply_lzma_patch(std::string_view base, std::string_view base_sha256, std::string_view patch,
                      std::uint64_t limit, Sha256Function sha256, std::string& result) {
    const LzmaPatchHeader h = parse_lzma_patch(patch);
    // Comes before decoding, so declared sizes beyond the limit allocate no output.
    if (h.base_size > limit || h.result_size > limit) throw LzmaPatchError("declared sizes beyond the limit");
    if (h.base_size != base.size() || base_sha256 != h.base_sha256)
        throw LzmaPatchError("made against other bytes than this base");
    if (!h.windowed) {
        decode_lzma_patch(base, h.stream, h.result_size, result);
    } else {
        const std::vector<LzmaWindow> windows = lzma_patch_windows(h);  // a stream for every segment first
        result.clear();
        result.reserve(static_cast<std::size_t>(h.result_size));
        std::string piece;
        for (const LzmaWindow& w : windows) {
            decode_lzma_patch(base.substr(static_cast<std::size_t>(w.base_offset), static_cast<std::size_t>(w.base_size)),
                              w.stream, w.result_size, piece);
            result += piece;
        }
    }
    // Covers the joined result, as the segments carry no digests of their own.
    if (sha256(result) != h.result_sha256) throw LzmaPatchError("decodes to other bytes than those it was made from");
}

}  // namespace kes
