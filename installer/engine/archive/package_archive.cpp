/*
 * Puts two kinds of package behind one interface: a source handed through just as its opener gives
 * it, and an xz archive unpacked block by block. Each open() runs the opener again, so a reader
 * owns its own source and position. The xz readers are all given the package's one block listing
 * and its optional digest, so the package has to outlive them. A caller brackets its work on a
 * piece with begin_piece and end_piece, and calls finish() once the pieces are read.
 */
#include "installer/engine/archive/package_archive.h"

#include <stdexcept>

namespace kes {

namespace {

class PlainReader final : public PackageReader {
public:
    explicit PlainReader(std::unique_ptr<ByteSource> src) : src_(std::move(src)) {}
    ByteSource& source() override { return *src_; }

private:
    std::unique_ptr<ByteSource> src_;
};

class PlainPackage final : public PackageArchive {
public:
    explicit PlainPackage(ArchiveOpener open) : open_(std::move(open)) {}
    std::unique_ptr<PackageReader> open() override { return std::make_unique<PlainReader>(open_()); }

private:
    ArchiveOpener open_;
};

class XzReader final : public PackageReader {
public:
    XzReader(const XzArchive& archive, std::unique_ptr<ByteSource> file, OrderedDigest* digest)
        : src_(archive, std::move(file), digest) {}
    ByteSource& source() override { return src_; }
    void begin_piece(std::size_t piece) override { src_.claim(piece); }
    void end_piece() override { src_.finish_claim(); }

private:
    XzArchiveSource src_;
};

class XzPackage final : public PackageArchive {
public:
    XzPackage(ArchiveOpener open, std::uint64_t max_archive, std::uint64_t max_unpacked, DigestSink* digest)
        : open_(std::move(open)), file_(open_()), archive_(*file_, max_archive), max_unpacked_(max_unpacked) {
        // Made in the body because it needs the block count, known once archive_ has read the
        // listing. Without a sink it stays null, and cancel() and finish() do nothing.
        if (digest) digest_ = std::make_unique<OrderedDigest>(*digest, archive_.blocks().size());
    }
    std::unique_ptr<PackageReader> open() override {
        return std::make_unique<XzReader>(archive_, open_(), digest_.get());
    }
    // A piece is one xz block, given by its offset in listing order.
    std::vector<std::uint64_t> piece_starts() const override {
        std::vector<std::uint64_t> out;
        for (const XzBlock& b : archive_.blocks()) out.push_back(b.offset);
        return out;
    }
    std::uint64_t unpacked_limit() const override { return max_unpacked_; }
    unsigned max_threads() const override { return archive_.max_threads(); }
    void cancel() override {
        if (digest_) digest_->cancel();
    }
    void finish() override {
        if (digest_ && !digest_->finish()) throw std::logic_error("the digest missed part of the archive");
    }

private:
    // The order of these members matters: they are initialized as declared, so file_ calls the
    // open_ member, already filled from the moved parameter, and archive_ then reads through
    // file_.
    ArchiveOpener open_;
    std::unique_ptr<ByteSource> file_;  // the listing's reader
    XzArchive archive_;
    std::uint64_t max_unpacked_;
    std::unique_ptr<OrderedDigest> digest_;
};

}  // namespace

std::unique_ptr<PackageArchive> plain_package(ArchiveOpener open_zip) {
    return std::make_unique<PlainPackage>(std::move(open_zip));
}

std::unique_ptr<PackageArchive> xz_package(ArchiveOpener open_xz, std::uint64_t max_archive, std::uint64_t max_unpacked,
                                           DigestSink* digest) {
    return std::make_unique<XzPackage>(std::move(open_xz), max_archive, max_unpacked, digest);
}

}  // namespace kes
