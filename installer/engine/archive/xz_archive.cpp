// The compressed package archive over liblzma. See xz_archive.h.
#include "installer/engine/archive/xz_archive.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kes {

namespace {

constexpr std::size_t XZ_INPUT_SIZE = 128 * 1024;
constexpr std::uint64_t XZ_INDEX_MEMORY = 16ull << 20;

[[noreturn]] void fail(const std::string& what) { throw ZipError("damaged compressed package: " + what); }

struct StreamGuard {
    lzma_stream s = LZMA_STREAM_INIT;
    ~StreamGuard() { lzma_end(&s); }
};

// A block's header, decoded; the filters' options are freed with it.
struct BlockHeader {
    struct Filters {  // freed also when the constructor throws after the header decoder allocated them
        lzma_filter f[LZMA_FILTERS_MAX + 1];
        Filters() { f[0].id = LZMA_VLI_UNKNOWN; }
        ~Filters() { lzma_filters_free(f, nullptr); }
    } filters;
    lzma_block block{};
    BlockHeader(ByteSource& file, const XzBlock& b) {
        unsigned char header[LZMA_BLOCK_HEADER_SIZE_MAX];
        if (b.total_size < 1) fail("empty block");
        file.read_at(b.file_offset, header, 1);
        block.version = 1;
        block.check = static_cast<lzma_check>(b.check);
        block.filters = filters.f;
        block.header_size = lzma_block_header_size_decode(header[0]);
        if (header[0] == 0 || block.header_size > b.total_size) fail("block header");
        file.read_at(b.file_offset + 1, header + 1, block.header_size - 1);
        if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) fail("block header");
        if (lzma_block_compressed_size(&block, b.unpadded_size) != LZMA_OK) fail("block size");
        if (block.uncompressed_size == LZMA_VLI_UNKNOWN) block.uncompressed_size = b.size;
        if (block.uncompressed_size != b.size) fail("the index and a block header disagree");
    }
    BlockHeader(const BlockHeader&) = delete;
    BlockHeader& operator=(const BlockHeader&) = delete;

    // What the decoder needs. A dictionary larger than anything a package
    // needs, or larger than the block could use, is refused before it is
    // allocated.
    std::uint64_t memory() const {
        const std::uint64_t m = lzma_raw_decoder_memusage(filters.f);
        std::uint64_t useful = 8u << 20;  // xz's default dictionary, whatever the block's size
        while (useful < block.uncompressed_size && useful < XZ_MEMORY_LIMIT) useful <<= 1;
        if (m == UINT64_MAX || m > XZ_MEMORY_LIMIT || m > useful + (1u << 20))
            fail("a block needs more memory to decode than it could use");
        return m;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// One block, decoded from its header on. A decoder is reused from block to
// block: liblzma keeps its dictionary when the next block's is no larger, so
// a thread allocates (and the system zeroes, page by page) its 32 MiB once,
// not once a block.

class XzBlockDecoder {
public:
    explicit XzBlockDecoder(ByteSource& file) : file_(file), in_(new unsigned char[XZ_INPUT_SIZE]) {}
    XzBlockDecoder(ByteSource& file, const XzBlock& b) : XzBlockDecoder(file) { start(b); }
    XzBlockDecoder(const XzBlockDecoder&) = delete;
    XzBlockDecoder& operator=(const XzBlockDecoder&) = delete;

    // Decodes `b` from its first byte on (whatever was being decoded before).
    void start(const XzBlock& b) {
        auto header = std::make_unique<BlockHeader>(file_, b);
        header->memory();
        // The decoder keeps a pointer to the lzma_block it was started with:
        // the old header goes only once the decoder points at the new one.
        if (lzma_block_decoder(&stream_.s, &header->block) != LZMA_OK) fail("block decoder");
        header_ = std::move(header);
        stream_.s.avail_in = 0;
        in_pos_ = b.file_offset + header_->block.header_size;
        in_left_ = b.total_size - header_->block.header_size;
        left_ = b.size;
        ended_ = false;
    }

    // The next n bytes (n no more than are left); at the block's end, its
    // integrity check.
    void read(unsigned char* out, std::size_t n) {
        if (n > left_) fail("read past a block's end");
        stream_.s.next_out = out;
        stream_.s.avail_out = n;
        while (stream_.s.avail_out > 0) step();
        left_ -= n;
        if (left_ == 0) {
            // Nothing may follow but the check: one byte of room shows an overrun.
            unsigned char extra;
            stream_.s.next_out = &extra;
            stream_.s.avail_out = 1;
            while (!ended_) {
                step();
                if (stream_.s.avail_out == 0) fail("a block decodes to more than the index says");
            }
        }
    }

private:
    void step() {
        if (ended_) fail("a block decodes to fewer bytes than the index says");
        if (stream_.s.avail_in == 0 && in_left_ > 0) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(in_left_, XZ_INPUT_SIZE));
            file_.read_at(in_pos_, in_.get(), k);
            in_pos_ += k;
            in_left_ -= k;
            stream_.s.next_in = in_.get();
            stream_.s.avail_in = k;
        }
        const lzma_ret rc = lzma_code(&stream_.s, LZMA_RUN);
        if (rc == LZMA_STREAM_END) {
            ended_ = true;
            if (stream_.s.avail_in != 0 || in_left_ != 0) fail("a block ends before its stated size");
            if (stream_.s.avail_out == 0 || left_ != 0) return;
            fail("a block decodes to fewer bytes than the index says");
        }
        if (rc == LZMA_BUF_ERROR) fail("a block is cut short");
        if (rc == LZMA_DATA_ERROR) fail("a block does not decode (or decodes to more than the index says)");
        if (rc == LZMA_MEM_ERROR) throw std::bad_alloc();
        if (rc != LZMA_OK) fail("a block's integrity check fails (" + std::to_string(rc) + ")");
    }

    ByteSource& file_;
    // Declared before the stream, so it is freed after it: the decoder points at its lzma_block.
    std::unique_ptr<BlockHeader> header_;
    StreamGuard stream_;
    std::unique_ptr<unsigned char[]> in_;
    std::uint64_t in_pos_ = 0, in_left_ = 0;
    std::uint64_t left_ = 0;  // decompressed bytes still due
    bool ended_ = true;
};

// ---------------------------------------------------------------------------
// The ordered digest

OrderedDigest::OrderedDigest(DigestSink& sink, std::size_t blocks, std::uint64_t buffer_limit)
    : sink_(sink),
      page_size_(static_cast<std::size_t>(std::clamp<std::uint64_t>(buffer_limit / 8, 4096, 256 * 1024))),
      limit_pages_(std::max<std::uint64_t>(1, buffer_limit / page_size_)),
      turn_pages_(std::max<std::uint64_t>(1, std::min(buffer_limit, XZ_DIGEST_TURN) / page_size_)),
      pending_(blocks) {
    thread_ = std::thread([this] { run(); });
}

OrderedDigest::~OrderedDigest() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void OrderedDigest::stopped() {
    if (error_) std::rethrow_exception(error_);
    throw std::runtime_error("the extraction was stopped");
}

// Takes the pages of the block in turn as they come, feeds them to the sink
// outside the lock and keeps them for reuse; moves on when the block is done.
void OrderedDigest::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cancelled_ && next_ < pending_.size()) {
        Pending& p = pending_[next_];
        if (!p.pages.empty()) {
            std::vector<Page> pages = std::move(p.pages);
            p.pages.clear();  // moved from: empty again, ready for the next bytes
            lock.unlock();
            try {
                for (const Page& page : pages) sink_.update(page.bytes.get(), page.used);
            } catch (...) {
                lock.lock();
                error_ = std::current_exception();
                cancelled_ = true;
                room_.notify_all();
                return;
            }
            lock.lock();
            held_ -= pages.size();
            for (Page& page : pages) spare_.push_back(std::move(page.bytes));
            room_.notify_all();
        } else if (p.done) {
            ++next_;
            room_.notify_all();  // a thread waiting for its block's turn
        } else if (closing_) {
            break;  // nothing more will come
        } else {
            work_.wait(lock);
        }
    }
}

void OrderedDigest::feed(std::size_t block, const unsigned char* data, std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (block >= pending_.size() || pending_[block].done) throw std::logic_error("digest fed out of turn");
    Pending& p = pending_[block];
    for (;;) {
        if (cancelled_) stopped();
        const std::size_t room = p.pages.empty() ? 0 : page_size_ - p.pages.back().used;
        const std::uint64_t more = n > room ? (n - room + page_size_ - 1) / page_size_ : 0;
        // A block with no pages may always take some, so its thread never waits for nothing.
        const bool fits = block == next_ ? p.pages.empty() || p.pages.size() + more <= turn_pages_
                                         : held_ == 0 || held_ + more <= limit_pages_;
        if (fits) break;
        room_.wait(lock);
    }
    while (n > 0) {
        if (p.pages.empty() || p.pages.back().used == page_size_) {
            Page page;
            if (spare_.empty()) {
                page.bytes.reset(new unsigned char[page_size_]);
            } else {
                page.bytes = std::move(spare_.back());
                spare_.pop_back();
            }
            p.pages.push_back(std::move(page));
            ++held_;
        }
        Page& last = p.pages.back();
        const std::size_t k = std::min(n, page_size_ - last.used);
        std::memcpy(last.bytes.get() + last.used, data, k);
        last.used += k;
        data += k;
        n -= k;
    }
    if (block == next_) work_.notify_one();
}

void OrderedDigest::block_done(std::size_t block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block >= pending_.size()) throw std::logic_error("no such block");
    pending_[block].done = true;
    work_.notify_one();
}

void OrderedDigest::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    work_.notify_one();
    room_.notify_all();
}

bool OrderedDigest::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        work_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    return !cancelled_ && next_ == pending_.size();
}

// ---------------------------------------------------------------------------
// The index

namespace {

// The blocks the index of `file` lists (empty ones left out), checked against
// the file and `max_size`; returns the decompressed size.
std::uint64_t read_index(ByteSource& file, std::uint64_t max_size, std::vector<XzBlock>& blocks) {
    StreamGuard info;
    lzma_index* index = nullptr;
    if (lzma_file_info_decoder(&info.s, &index, XZ_INDEX_MEMORY, file.size()) != LZMA_OK)
        throw std::bad_alloc();
    std::vector<unsigned char> buf(XZ_INPUT_SIZE);
    std::uint64_t pos = 0;
    for (;;) {
        if (info.s.avail_in == 0 && pos < file.size()) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), file.size() - pos));
            file.read_at(pos, buf.data(), k);
            pos += k;
            info.s.next_in = buf.data();
            info.s.avail_in = k;
        }
        const lzma_ret rc = lzma_code(&info.s, pos < file.size() ? LZMA_RUN : LZMA_FINISH);
        if (rc == LZMA_STREAM_END) break;
        if (rc == LZMA_SEEK_NEEDED) {
            if (info.s.seek_pos > file.size()) fail("the index points outside the file");
            pos = info.s.seek_pos;
            info.s.avail_in = 0;
            continue;
        }
        if (rc == LZMA_MEM_ERROR) throw std::bad_alloc();
        if (rc != LZMA_OK) fail("not an .xz file, or its index is damaged (" + std::to_string(rc) + ")");
    }
    struct IndexGuard {
        lzma_index* i;
        ~IndexGuard() { lzma_index_end(i, nullptr); }
    } guard{index};

    lzma_index_iter it;
    lzma_index_iter_init(&it, index);
    std::uint64_t expected = 0;
    while (!lzma_index_iter_next(&it, LZMA_INDEX_ITER_BLOCK)) {
        XzBlock b{it.block.compressed_file_offset, it.block.total_size, it.block.unpadded_size,
                  it.block.uncompressed_file_offset, it.block.uncompressed_size,
                  static_cast<std::uint32_t>(it.stream.flags->check)};
        if (b.offset != expected || b.size > max_size - std::min(max_size, b.offset))
            fail("the blocks hold more than the package may");
        if (b.file_offset > file.size() || b.total_size > file.size() - b.file_offset)
            fail("a block lies outside the file");
        expected = b.offset + b.size;
        if (b.size > 0) {
            b.memory = BlockHeader(file, b).memory();
            blocks.push_back(b);
        }
    }
    if (blocks.empty() || expected > max_size) fail("the archive is empty or larger than the package may be");
    return expected;
}

}  // namespace

XzArchive::XzArchive(ByteSource& file, std::uint64_t max_size) {
    size_ = read_index(file, max_size, blocks_);

    const XzBlock& last = blocks_.back();
    if (last.size > XZ_TAIL_LIMIT) fail("the last block is too large");
    tail_.resize(static_cast<std::size_t>(last.size));
    XzBlockDecoder(file, last).read(tail_.data(), tail_.size());
}

XzArchive::~XzArchive() = default;

unsigned XzArchive::max_threads() const {
    std::uint64_t most = 1;
    for (std::size_t k = 0; k + 1 < blocks_.size(); ++k) most = std::max(most, blocks_[k].memory);
    return static_cast<unsigned>(std::max<std::uint64_t>(1, XZ_THREADS_MEMORY / most));
}

std::size_t XzArchive::block_at(std::uint64_t offset) const {
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), offset,
                               [](std::uint64_t o, const XzBlock& b) { return o < b.offset; });
    return static_cast<std::size_t>(it - blocks_.begin()) - 1;  // blocks_[0].offset is 0
}

// ---------------------------------------------------------------------------
// A thread's reader

XzArchiveSource::XzArchiveSource(const XzArchive& archive, std::unique_ptr<ByteSource> file, OrderedDigest* digest)
    : archive_(archive), file_(std::move(file)), digest_(digest) {}

XzArchiveSource::~XzArchiveSource() = default;

void XzArchiveSource::start_block(std::size_t block) {
    if (!decoder_) decoder_ = std::make_unique<XzBlockDecoder>(*file_);
    current_ = SIZE_MAX;  // until the decoder has started it
    decoder_->start(archive_.blocks()[block]);
    current_ = block;
    pos_ = archive_.blocks()[block].offset;
}

void XzArchiveSource::fed(const unsigned char* data, std::size_t n) {
    if (!digest_ || current_ != claimed_) return;
    const std::uint64_t end = pos_ + n;
    if (end <= fed_to_) return;
    const std::uint64_t from = std::max(pos_, fed_to_);
    digest_->feed(claimed_, data + (from - pos_), static_cast<std::size_t>(end - from));
    fed_to_ = end;
}

void XzArchiveSource::decode(unsigned char* out, std::size_t n) {
    decoder_->read(out, n);
    fed(out, n);
    pos_ += n;
}

void XzArchiveSource::skip_to(std::uint64_t offset) {
    if (scratch_.empty()) scratch_.resize(XZ_INPUT_SIZE);
    while (pos_ < offset) decode(scratch_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(offset - pos_, scratch_.size())));
}

void XzArchiveSource::read_at(std::uint64_t offset, void* buf, std::size_t n) {
    if (offset > size() || n > size() - offset) fail("read beyond the end of the archive");
    auto* out = static_cast<unsigned char*>(buf);
    const std::size_t last = archive_.blocks().size() - 1;
    const std::uint64_t tail_start = archive_.blocks()[last].offset;
    while (n > 0) {
        if (offset >= tail_start) {
            std::memcpy(out, archive_.tail().data() + (offset - tail_start), n);
            return;
        }
        const std::size_t b = archive_.block_at(offset);
        if (b != current_ || offset < pos_) start_block(b);
        skip_to(offset);
        const XzBlock& blk = archive_.blocks()[b];
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, blk.offset + blk.size - offset));
        decode(out, take);
        out += take;
        offset += take;
        n -= take;
    }
}

void XzArchiveSource::claim(std::size_t block) {
    claimed_ = block;
    fed_to_ = archive_.blocks()[block].offset;
}

void XzArchiveSource::finish_claim() {
    if (claimed_ == SIZE_MAX) return;
    if (!digest_) {  // nothing else wants the rest of the block
        claimed_ = SIZE_MAX;
        return;
    }
    const XzBlock& blk = archive_.blocks()[claimed_];
    const std::uint64_t end = blk.offset + blk.size;
    if (claimed_ == archive_.blocks().size() - 1) {
        if (fed_to_ < end)
            digest_->feed(claimed_, archive_.tail().data() + (fed_to_ - blk.offset), static_cast<std::size_t>(end - fed_to_));
    } else if (fed_to_ < end) {
        if (current_ != claimed_ || pos_ > fed_to_) start_block(claimed_);
        skip_to(end);
    }
    digest_->block_done(claimed_);
    claimed_ = SIZE_MAX;
}

void digest_xz_archive(const XzArchive& archive, ByteSource& file, DigestSink& sink) {
    const std::vector<XzBlock>& blocks = archive.blocks();
    std::vector<unsigned char> buf(256 * 1024);
    XzBlockDecoder d(file);
    for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
        d.start(blocks[b]);
        for (std::uint64_t left = blocks[b].size; left > 0;) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
            d.read(buf.data(), k);
            sink.update(buf.data(), k);
            left -= k;
        }
    }
    sink.update(archive.tail().data(), archive.tail().size());
}

std::uint64_t xz_decoded_size(ByteSource& file, std::uint64_t max_size) {
    std::vector<XzBlock> blocks;
    return read_index(file, max_size, blocks);
}

std::vector<unsigned char> decode_small_xz(ByteSource& file, std::uint64_t max_size) {
    XzArchive archive(file, std::min(max_size, XZ_TAIL_LIMIT));
    if (archive.blocks().size() != 1) fail("a compressed data file of more than one block");
    return archive.tail();
}

}  // namespace kes
