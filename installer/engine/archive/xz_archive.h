// The package archive carried compressed: an .xz file (liblzma) whose
// decompressed bytes are the ZIP archive. It is read as independent blocks:
// the file's index (at its end) says where each block lies and how large it
// is once decompressed, so a thread can decode any block on its own, and the
// ZIP's central directory (the last block) is decoded first, before any
// member is written.
//
// Portable (no <windows.h>). Memory per reader is the block's dictionary and
// two buffers, whatever the package's size; the last block is held in memory
// and may be at most XZ_TAIL_LIMIT bytes.
//
// Everything that does not fit is a damaged package and raises ZipError: a
// file that is not .xz, an index that does not match the blocks (sizes,
// offsets, a block decoding to more or fewer bytes than the index says), an
// integrity check that fails, a decoded total larger than the caller allows,
// a block that would need more than XZ_MEMORY_LIMIT to decode.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "installer/engine/archive/zip_reader.h"

namespace kes {

inline constexpr std::uint64_t XZ_TAIL_LIMIT = 64ull << 20;
inline constexpr std::uint64_t XZ_MEMORY_LIMIT = 80ull << 20;
// What the decoders of the threads that unpack at once may take together.
inline constexpr std::uint64_t XZ_THREADS_MEMORY = 96ull << 20;
// What the threads that decode ahead of the digest may hold for it: two
// blocks, so that a thread a block ahead goes on decoding while the block in
// turn is hashed; the block in turn may run XZ_DIGEST_TURN ahead of the
// hashing. With the decoders, an install stays under 192 MB.
inline constexpr std::uint64_t XZ_DIGEST_BUFFER = 64ull << 20;
inline constexpr std::uint64_t XZ_DIGEST_TURN = 8ull << 20;

// Receives the decompressed archive's bytes in order (a SHA-256, say).
class DigestSink {
public:
    virtual ~DigestSink() = default;
    virtual void update(const void* data, std::size_t n) = 0;
};

struct XzBlock {
    std::uint64_t file_offset;   // of the block header in the .xz file
    std::uint64_t total_size;    // header, data, padding and check
    std::uint64_t unpadded_size;
    std::uint64_t offset;        // of its first decompressed byte in the archive
    std::uint64_t size;          // decompressed
    std::uint32_t check;         // lzma_check of its stream
    std::uint64_t memory = 0;    // what its decoder needs (its header's filters)
};

// Feeds the decompressed bytes of every block to a DigestSink in block order,
// while threads decode blocks out of order. A feeding thread copies its bytes
// into pages and goes on; a thread of the digest's own feeds the sink, block
// after block, so that the hashing fills whatever core is free instead of
// holding up the thread whose block is in turn. The pages of blocks not yet
// in turn take at most `buffer_limit` bytes, the block in turn XZ_DIGEST_TURN
// (or `buffer_limit`, if smaller) more; beyond that a feeding thread waits.
// Pages are reused: fresh memory costs a page fault per 4 KiB.
class OrderedDigest {
public:
    OrderedDigest(DigestSink& sink, std::size_t blocks, std::uint64_t buffer_limit = XZ_DIGEST_BUFFER);
    // Stops the digest's thread (what was not finished is cancelled).
    ~OrderedDigest();
    OrderedDigest(const OrderedDigest&) = delete;
    OrderedDigest& operator=(const OrderedDigest&) = delete;

    // Bytes of `block` in order. Throws when the digest was cancelled (the
    // sink's own failure, if that was why).
    void feed(std::size_t block, const unsigned char* data, std::size_t n);
    // Every byte of `block` was fed.
    void block_done(std::size_t block);
    // Wakes and releases every waiting thread (extraction is giving up).
    void cancel();
    // Once no thread feeds any more: waits until the sink has every byte that
    // was fed, and passes on its failure. True when every block was fed and
    // done (and nothing cancelled).
    bool finish();

private:
    struct Page {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t used = 0;
    };
    struct Pending {
        std::vector<Page> pages;
        bool done = false;
    };
    void run();  // the digest's thread
    [[noreturn]] void stopped();

    DigestSink& sink_;
    const std::size_t page_size_;
    const std::uint64_t limit_pages_;  // pages of the blocks not in turn, all told
    const std::uint64_t turn_pages_;   // pages of the block in turn not yet taken by the digest's thread
    std::mutex mutex_;
    std::condition_variable work_;  // the digest's thread waits here
    std::condition_variable room_;  // feeding threads wait here
    std::vector<Pending> pending_;
    std::vector<std::unique_ptr<unsigned char[]>> spare_;
    std::uint64_t held_ = 0;  // pages in the pending lists
    std::size_t next_ = 0;    // the block in turn
    bool cancelled_ = false;
    bool closing_ = false;
    std::exception_ptr error_;  // the sink's failure
    std::thread thread_;        // last: started once everything else is
};

// The .xz file's index and the decoded last block, shared by the readers.
class XzArchive {
public:
    // Reads the index of `file` (the .xz bytes) and decodes its last block.
    // The decompressed archive may be at most `max_size` bytes. Throws ZipError.
    XzArchive(ByteSource& file, std::uint64_t max_size);
    ~XzArchive();
    XzArchive(const XzArchive&) = delete;
    XzArchive& operator=(const XzArchive&) = delete;

    std::uint64_t size() const { return size_; }
    const std::vector<XzBlock>& blocks() const { return blocks_; }
    // The block that holds archive offset `offset` (< size()).
    std::size_t block_at(std::uint64_t offset) const;
    const std::vector<unsigned char>& tail() const { return tail_; }
    // How many threads may decode at once within XZ_THREADS_MEMORY (at least 1).
    unsigned max_threads() const;

private:
    std::uint64_t size_ = 0;
    std::vector<XzBlock> blocks_;
    std::vector<unsigned char> tail_;  // the last block, decoded
};

// Decodes one block of `file` into `out` in pieces; `out` returning leaves
// the bytes to the caller. Used for the tail and by the digest of a whole file.
class XzBlockDecoder;

// A reader of the decompressed archive for one thread: random access, fast
// when reads go forward (it decodes on, block by block, and decodes a block
// again only when a read goes back). Bytes of the block it has claimed go to
// the digest as they are decoded, each once.
class XzArchiveSource : public ByteSource {
public:
    XzArchiveSource(const XzArchive& archive, std::unique_ptr<ByteSource> file, OrderedDigest* digest);
    ~XzArchiveSource() override;
    std::uint64_t size() const override { return archive_.size(); }
    void read_at(std::uint64_t offset, void* buf, std::size_t n) override;

    // The bytes of `block` go to the digest from now on.
    void claim(std::size_t block);
    // Decodes what is left of the claimed block for the digest (without one,
    // nothing needs it) and ends the claim.
    void finish_claim();

private:
    void start_block(std::size_t block);
    void decode(unsigned char* out, std::size_t n);  // the next n bytes of the current block
    void skip_to(std::uint64_t offset);
    void fed(const unsigned char* data, std::size_t n);

    const XzArchive& archive_;
    std::unique_ptr<ByteSource> file_;
    OrderedDigest* digest_;
    std::unique_ptr<XzBlockDecoder> decoder_;
    std::size_t current_ = SIZE_MAX;   // the block being decoded
    std::uint64_t pos_ = 0;            // archive offset of the decoder's next byte
    std::size_t claimed_ = SIZE_MAX;
    std::uint64_t fed_to_ = 0;         // archive offset up to which the claimed block was fed
    std::vector<unsigned char> scratch_;
};

// The digest of the whole decompressed archive, block after block, on the
// calling thread (the package check before an extraction).
void digest_xz_archive(const XzArchive& archive, ByteSource& file, DigestSink& sink);

// The decompressed bytes of a small data file carried compressed (the
// uninstaller): an .xz file of one block that decodes to at most `max_size`
// bytes (no more than XZ_TAIL_LIMIT). Throws ZipError when damaged.
std::vector<unsigned char> decode_small_xz(ByteSource& file, std::uint64_t max_size);
// What an .xz file decodes to, by its index alone (at most `max_size`).
std::uint64_t xz_decoded_size(ByteSource& file, std::uint64_t max_size);

}  // namespace kes
