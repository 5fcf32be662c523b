// How the extraction reads the package archive: a ZIP file read directly, or
// the ZIP carried compressed as independent .xz blocks (xz_archive.h).
//
// Portable (no <windows.h>).
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "installer/engine/archive/xz_archive.h"
#include "installer/engine/archive/zip_reader.h"

namespace kes {

// One thread's reader of the archive.
class PackageReader {
public:
    virtual ~PackageReader() = default;
    virtual ByteSource& source() = 0;
    // The thread takes piece `piece` (see PackageArchive::piece_starts) ...
    virtual void begin_piece(std::size_t piece) {}
    // ... and is done with its members.
    virtual void end_piece() {}
};

class PackageArchive {
public:
    virtual ~PackageArchive() = default;
    // A reader for one thread (its own file handle, buffers, decoder).
    virtual std::unique_ptr<PackageReader> open() = 0;
    // Archive offsets where the pieces begin that one thread unpacks as a
    // whole, ascending from 0: every member whose local header lies in a
    // piece is unpacked by the thread that takes it. Empty: each member is
    // a piece of its own.
    virtual std::vector<std::uint64_t> piece_starts() const { return {}; }
    // The most threads that may read at once (memory).
    virtual unsigned max_threads() const { return UINT_MAX; }
    // The most the members may hold together once unpacked.
    virtual std::uint64_t unpacked_limit() const { return UINT64_MAX; }
    // Another thread failed: release any thread that waits in this archive.
    virtual void cancel() {}
    // Every piece was unpacked: waits for what the archive still does on its
    // own (the digest of a compressed one) and passes on its failure.
    virtual void finish() {}
};

using ArchiveOpener = std::function<std::unique_ptr<ByteSource>()>;

// The ZIP archive as `open_zip` gives it.
std::unique_ptr<PackageArchive> plain_package(ArchiveOpener open_zip);

// The ZIP archive compressed in the .xz file that `open_xz` gives. The
// archive may be at most `max_archive` bytes and its members hold at most
// `max_unpacked` bytes. With `digest`, the archive's bytes reach it in order
// as the pieces are unpacked (every piece must be, for it to see them all).
// Reads the index and the last block now; throws ZipError when damaged.
std::unique_ptr<PackageArchive> xz_package(ArchiveOpener open_xz, std::uint64_t max_archive,
                                           std::uint64_t max_unpacked, DigestSink* digest);

}  // namespace kes
