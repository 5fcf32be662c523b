#include "installer/engine/archive/xz_archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "installer/engine/archive/testing/xz_writer.h"
#include "installer/engine/archive/testing/zip_writer.h"

namespace kes {
namespace {

using testing::xz_blocks;
using testing::xz_stream;
using testing::zip_cd_offset;

struct Collect : DigestSink {
    std::string bytes;
    std::chrono::microseconds delay{0};  // a slow digest: the other thread buffers while this one hashes
    void update(const void* d, std::size_t n) override {
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        bytes.append(static_cast<const char*>(d), n);
    }
};

// Three members, each block cut at a member's start, the central directory last.
struct Fixture {
    std::string zip, xz;
    std::vector<std::size_t> cuts;
    Fixture() {
        testing::ZipWriter w;
        w.dir("_internal/").file("Kestrune.exe", std::string(70000, 'k')).file("_internal/a.txt", "alpha")
            .file("_internal/b.bin", std::string(300000, '\x5a') + "tail");
        zip = w.bytes();
        // Member starts: 0 (dir), then each local header; cut before the 3rd and 4th members and at the directory.
        const std::size_t second = 30 + 10;                       // after "_internal/"
        const std::size_t third = second + 30 + 12 + 70000;       // after Kestrune.exe
        const std::size_t fourth = third + 30 + 15 + 5;           // after a.txt
        cuts = {third, fourth, zip_cd_offset(zip)};
        xz = xz_blocks(zip, cuts);
    }
};

TEST(XzArchive, ReadsTheArchiveBackThroughItsBlocks) {
    Fixture f;
    MemorySource file(f.xz);
    XzArchive archive(file, f.zip.size());
    ASSERT_EQ(archive.blocks().size(), 4u);
    EXPECT_EQ(archive.size(), f.zip.size());
    EXPECT_EQ(archive.block_at(0), 0u);
    EXPECT_EQ(archive.block_at(f.cuts[0]), 1u);
    EXPECT_EQ(archive.block_at(f.zip.size() - 1), 3u);

    ZipReader zip(std::make_unique<XzArchiveSource>(archive, std::make_unique<MemorySource>(f.xz), nullptr));
    ASSERT_EQ(zip.entries().size(), 4u);
    std::string got;
    zip.extract(3, [&](const char* d, std::size_t n) { got.append(d, n); });
    EXPECT_EQ(got, std::string(300000, '\x5a') + "tail");
    got.clear();
    zip.extract(1, [&](const char* d, std::size_t n) { got.append(d, n); });  // backwards: decoded again
    EXPECT_EQ(got, std::string(70000, 'k'));

    Collect all;
    digest_xz_archive(archive, file, all);
    EXPECT_EQ(all.bytes, f.zip);
}

// Two threads each take blocks of their own, out of order; the digest still
// sees the archive's bytes in order, through a buffer smaller than a block,
// also when the digest is slow (one thread hashes while the other buffers).
TEST(XzArchive, OrderedDigestSeesTheBytesInOrder) {
    for (const int delay_us : {0, 300}) {
        SCOPED_TRACE(delay_us);
        Fixture f;
        MemorySource file(f.xz);
        XzArchive archive(file, f.zip.size());
        Collect sink;
        sink.delay = std::chrono::microseconds(delay_us);
        OrderedDigest digest(sink, archive.blocks().size(), 1000);
        auto take = [&](std::vector<std::size_t> blocks) {
            XzArchiveSource src(archive, std::make_unique<MemorySource>(f.xz), &digest);
            for (std::size_t b : blocks) {
                src.claim(b);
                src.finish_claim();
            }
        };
        std::thread later([&] { take({1, 3}); });
        std::thread first([&] { take({0, 2}); });
        later.join();
        first.join();
        EXPECT_TRUE(digest.finish());
        EXPECT_EQ(sink.bytes, f.zip);
    }
}

TEST(XzArchive, CancelReleasesAWaitingThread) {
    Fixture f;
    MemorySource file(f.xz);
    XzArchive archive(file, f.zip.size());
    Collect sink;
    OrderedDigest digest(sink, archive.blocks().size(), 10);
    std::thread waiting([&] {
        XzArchiveSource src(archive, std::make_unique<MemorySource>(f.xz), &digest);
        src.claim(2);  // not in turn, and larger than the buffer
        EXPECT_THROW(src.finish_claim(), std::runtime_error);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    digest.cancel();
    waiting.join();
    EXPECT_FALSE(digest.finish());
}

// A digest that fails is the failure the feeding thread and finish() see, not
// a bare "stopped": the extraction reports why it gave up.
TEST(XzArchive, OrderedDigestPassesOnTheSinksFailure) {
    Fixture f;
    MemorySource file(f.xz);
    XzArchive archive(file, f.zip.size());
    struct Failing : DigestSink {
        void update(const void*, std::size_t) override { throw std::runtime_error("hash provider failed"); }
    } sink;
    OrderedDigest digest(sink, archive.blocks().size(), 1000);  // less than the first block
    std::string seen;
    try {
        XzArchiveSource src(archive, std::make_unique<MemorySource>(f.xz), &digest);
        for (std::size_t b = 0; b < archive.blocks().size(); ++b) {  // a later block waits for room, then fails
            src.claim(b);
            src.finish_claim();
        }
    } catch (const std::runtime_error& e) {
        seen = e.what();
    }
    EXPECT_EQ(seen, "hash provider failed");
    try {
        digest.finish();
        ADD_FAILURE() << "finish() passed over the failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "hash provider failed");
    }
}

// Damage of every kind is a ZipError, whether it shows when the index is read
// or only when a block is decoded.
TEST(XzArchive, RefusesDamagedPackages) {
    Fixture f;
    const std::size_t first_block_body = 12 + 20;  // inside the first stream's compressed data
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> damage;
        std::uint64_t max_size;
    };
    const std::vector<Case> cases = {
        {"truncated", [](const std::string& x) { return x.substr(0, x.size() - 7); }, f.zip.size()},
        {"cut to its first stream", [&](const std::string&) { return xz_stream(f.zip.substr(0, f.cuts[0])); },
         f.zip.size()},
        {"bit flipped in a block", [&](const std::string& x) {
             std::string y = x;
             y[first_block_body] ^= 0x10;
             return y;
         }, f.zip.size()},
        {"bit flipped in the last index", [](const std::string& x) {
             std::string y = x;
             y[y.size() - 14] ^= 0x01;
             return y;
         }, f.zip.size()},
        {"inflates past what the package may hold", [](const std::string& x) { return x; }, f.zip.size() - 1},
        {"index claims fewer bytes than the block holds", [&](const std::string&) {
             return xz_stream(f.zip.substr(0, f.cuts[0]), f.cuts[0] - 1) + xz_blocks(f.zip.substr(f.cuts[0]), {});
         }, f.zip.size()},
        {"index claims more bytes than the block holds", [&](const std::string&) {
             return xz_stream(f.zip.substr(0, f.cuts[0]), f.cuts[0] + 100) + xz_blocks(f.zip.substr(f.cuts[0]), {});
         }, f.zip.size() + 100},
        {"not xz at all", [&](const std::string&) { return f.zip; }, f.zip.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = c.damage(f.xz);
        EXPECT_THROW(
            {
                MemorySource file(bad);
                XzArchive archive(file, c.max_size);
                Collect all;
                digest_xz_archive(archive, file, all);
                ZipReader zip(std::make_unique<XzArchiveSource>(archive, std::make_unique<MemorySource>(bad), nullptr));
                for (std::size_t i = 0; i < zip.entries().size(); ++i) zip.verify(i);
            },
            ZipError);
    }
}

// A small data file carried compressed comes back whole, and only when it
// is one block within the size it may have.
TEST(XzArchive, DecodesASmallCompressedFile) {
    const std::string body = "MZ" + std::string(5000, 'u') + "end";
    const std::string packed = xz_stream(body);
    MemorySource one(packed);
    const std::vector<unsigned char> out = decode_small_xz(one, body.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), body);
    EXPECT_EQ(xz_decoded_size(one, body.size()), body.size());

    EXPECT_THROW(decode_small_xz(one, body.size() - 1), ZipError);
    const std::string two = xz_blocks(body, {100});
    MemorySource split(two);
    EXPECT_THROW(decode_small_xz(split, body.size()), ZipError);
}

}  // namespace
}  // namespace kes
