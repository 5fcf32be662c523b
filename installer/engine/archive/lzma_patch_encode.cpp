// The builder's side of lzma_patch.h, in a file of its own: a setup never
// encodes, and its link takes nothing of liblzma's encoder.
#include <lzma.h>

#include <memory>

#include "installer/engine/archive/lzma_patch.h"
#include "installer/engine/archive/lzma_patch_options.h"

namespace kes {

std::string encode_lzma_patch(std::string_view base, std::string_view result) {
    // The preset dictionary's size is a 32-bit field, and lzma_patch_options casts the base's size
    // to it, so a larger base would be cut without notice.
    if (base.size() > UINT32_MAX) throw LzmaPatchError("base too large");
    lzma_options_lzma options = lzma_patch_options(base, result.size());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw LzmaPatchError("lzma_raw_encoder");
    // From here on each exit, a throw included, frees the encoder's memory through lzma_end.
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> end(&s, lzma_end);
    std::string out(result.size() / 4 + 4096, '\0');
    s.next_in = reinterpret_cast<const std::uint8_t*>(result.data());
    s.avail_in = result.size();
    std::size_t done = 0;
    for (;;) {
        // The output pointer is taken afresh each round, since the resize below may move the
        // buffer; `done` keeps what is already written.
        s.next_out = reinterpret_cast<std::uint8_t*>(out.data()) + done;
        s.avail_out = out.size() - done;
        const lzma_ret ret = lzma_code(&s, LZMA_FINISH);
        done = out.size() - s.avail_out;
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) throw LzmaPatchError("lzma_code (encoder) failed");
        if (s.avail_out == 0) out.resize(out.size() * 2);
    }
    out.resize(done);
    return out;
}

std::string encode_windowed_lzma_patch(std::string_view base, std::string_view result, std::uint32_t segment,
                                       std::uint32_t margin) {
    // The lower bound also keeps the loop below finite: with a segment of 0, i * segment would
    // never reach the size of a non-empty result.
    if (segment < LZMA_WINDOW_MIN || segment > LZMA_WINDOW_MAX || margin > LZMA_WINDOW_MAX)
        throw LzmaPatchError("segment or margin out of bounds");
    std::string out;
    auto put = [&out](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(segment, 4);
    put(margin, 4);
    // A 150000-byte result with 65536-byte segments takes three rounds, starting at 0, 65536 and
    // 131072, the last making 18928 bytes. An empty result gets no segment, only S and M.
    for (std::uint64_t i = 0; i * segment < result.size(); ++i) {
        const LzmaWindow w = lzma_patch_window(base.size(), result.size(), segment, margin, i);
        const std::string stream =
            encode_lzma_patch(base.substr(static_cast<std::size_t>(w.base_offset), static_cast<std::size_t>(w.base_size)),
                              result.substr(static_cast<std::size_t>(w.result_offset), static_cast<std::size_t>(w.result_size)));
        // The size goes first because a raw stream does not tell a reader where the next segment
        // starts.
        put(stream.size(), 8);
        out += stream;
    }
    return out;
}

}  // namespace kes
