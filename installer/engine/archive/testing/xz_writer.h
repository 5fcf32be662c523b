// Compressed packages for tests: bytes cut into .xz blocks (one stream each,
// concatenated, as tools/compress_payload.py writes them), with room for a
// lying index.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/engine/archive/zip_reader.h"

namespace kes::testing {

// One .xz stream holding `data` as one block (LZMA2, CRC-32). With
// `index_size`, the stream's index claims that decompressed size instead.
inline std::string xz_stream(const std::string& data, std::optional<std::uint64_t> index_size = std::nullopt) {
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, 1)) throw std::runtime_error("preset");
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_block block{};
    block.version = 0;
    block.check = LZMA_CHECK_CRC32;
    block.filters = filters;
    std::string out(LZMA_STREAM_HEADER_SIZE, '\0');
    lzma_stream_flags flags{};
    flags.version = 0;
    flags.check = LZMA_CHECK_CRC32;
    if (lzma_stream_header_encode(&flags, reinterpret_cast<uint8_t*>(out.data())) != LZMA_OK)
        throw std::runtime_error("header");
    std::vector<uint8_t> buf(lzma_block_buffer_bound(data.size()));
    size_t pos = 0;
    if (lzma_block_buffer_encode(&block, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                 buf.data(), &pos, buf.size()) != LZMA_OK)
        throw std::runtime_error("block");
    out.append(reinterpret_cast<const char*>(buf.data()), pos);
    lzma_index* index = lzma_index_init(nullptr);
    if (lzma_index_append(index, nullptr, lzma_block_unpadded_size(&block), index_size.value_or(data.size())) !=
        LZMA_OK)
        throw std::runtime_error("index");
    std::vector<uint8_t> ibuf(lzma_index_size(index));
    size_t ipos = 0;
    lzma_index_buffer_encode(index, ibuf.data(), &ipos, ibuf.size());
    out.append(reinterpret_cast<const char*>(ibuf.data()), ipos);
    flags.backward_size = lzma_index_size(index);
    lzma_index_end(index, nullptr);
    uint8_t footer[LZMA_STREAM_HEADER_SIZE];
    if (lzma_stream_footer_encode(&flags, footer) != LZMA_OK) throw std::runtime_error("footer");
    out.append(reinterpret_cast<const char*>(footer), sizeof footer);
    return out;
}

// `bytes` as consecutive blocks cut at `cuts` (ascending offsets inside it).
inline std::string xz_blocks(const std::string& bytes, const std::vector<std::size_t>& cuts) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::size_t to = k < cuts.size() ? cuts[k] : bytes.size();
        out += xz_stream(bytes.substr(from, to - from));
        from = to;
    }
    return out;
}

// Where a ZIP's central directory starts (from its end record, no comment).
inline std::size_t zip_cd_offset(const std::string& zip) {
    const auto* e = reinterpret_cast<const unsigned char*>(zip.data() + zip.size() - 22 + 16);
    return e[0] | (e[1] << 8) | (e[2] << 16) | (static_cast<std::size_t>(e[3]) << 24);
}

// A ZIP archive as a compressed package: a block every `every` members
// (cut at their local headers) and the central directory alone last.
inline std::string xz_package_of(const std::string& zip, std::size_t every) {
    MemorySource src(zip);
    ZipReader reader(src);
    std::vector<std::size_t> cuts;
    for (std::size_t i = every; i < reader.entries().size(); i += every)
        cuts.push_back(static_cast<std::size_t>(reader.entries()[i].local_header_offset));
    cuts.push_back(zip_cd_offset(zip));
    return xz_blocks(zip, cuts);
}

}  // namespace kes::testing
