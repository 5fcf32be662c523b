#include "installer/engine/archive/lzma_patch.h"

#include <lzma.h>

#include <algorithm>
#include <memory>

#include "installer/engine/archive/lzma_patch_options.h"

namespace kes {

namespace {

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
        lzma_end(s);
        delete s;
    }
};

}  // namespace

LzmaPatchHeader parse_lzma_patch(std::string_view patch) {
    if (patch.size() < LZMA_PATCH_HEADER_SIZE || patch.substr(0, LZMA_PATCH_MAGIC.size()) != LZMA_PATCH_MAGIC)
        throw LzmaPatchError("not a patch of this format");
    LzmaPatchHeader h;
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
                              std::string_view result_sha256) {
    if (base_sha256.size() != LZMA_PATCH_DIGEST_SIZE || result_sha256.size() != LZMA_PATCH_DIGEST_SIZE)
        throw LzmaPatchError("a digest is 32 bytes");
    std::string out(LZMA_PATCH_MAGIC);
    put_le64(out, base_size);
    out += base_sha256;
    put_le64(out, result_size);
    out += result_sha256;
    return out;
}

std::uint32_t lzma_patch_dict_size(std::uint64_t base_size, std::uint64_t result_size) {
    // Both sizes are checked against a limit far below this before they get here.
    constexpr std::uint64_t MAX = 1536ull << 20;  // liblzma's largest dictionary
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
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK && s->avail_out > 0) ret = lzma_code(s.get(), LZMA_FINISH);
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

void apply_lzma_patch(std::string_view base, std::string_view base_sha256, std::string_view patch,
                      std::uint64_t limit, Sha256Function sha256, std::string& result) {
    const LzmaPatchHeader h = parse_lzma_patch(patch);
    if (h.base_size > limit || h.result_size > limit) throw LzmaPatchError("declared sizes beyond the limit");
    if (h.base_size != base.size() || base_sha256 != h.base_sha256)
        throw LzmaPatchError("made against other bytes than this base");
    decode_lzma_patch(base, h.stream, h.result_size, result);
    if (sha256(result) != h.result_sha256) throw LzmaPatchError("decodes to other bytes than those it was made from");
}

}  // namespace kes
