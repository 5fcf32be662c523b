// Streaming ZIP reader: our own container parsing over zlib's inflate.
//
// Portable (no <windows.h>): builds natively and with mingw-w64. The archive is
// read through a random-access ByteSource; a member's content is written to a
// ByteSink in blocks of at most ZIP_BUFFER_SIZE bytes. Neither the archive nor a
// whole member is ever held in memory; the reader keeps the central directory
// listing (one ZipEntry per member) and two buffers of at most ZIP_BUFFER_SIZE,
// allocated once per reader (an input buffer and, from the first deflate
// member on, an output buffer) and one zlib inflate state, reset per member.
//
// Supported: stored (0) and deflate (8) members; data descriptors (flag bit 3,
// with or without signature; sizes are taken from the central directory);
// ZIP64 (end-of-central-directory locator and record, ZIP64 extra field in the
// central and local headers); UTF-8 names (flag bit 11, or Info-ZIP's Unicode
// Path extra field 0x7075, or a Unix/macOS writer's name that is valid UTF-8,
// as Info-ZIP's zip on Linux writes them without any flag) and CP437 names
// otherwise, converted to UTF-8 (code_page.h).
// Every member's CRC-32 is checked.
//
// Everything else is a damaged package and raises ZipError: encryption,
// other methods, multi-disk archives, a truncated or inconsistent archive
// (missing end record, central directory out of bounds, counts or sizes that
// do not add up, local header differing from the central directory,
// overlapping members, declared sizes the archive could not hold), inflate
// errors, inflate producing more or fewer bytes than declared, CRC mismatch.
//
// Member names are not judged by the reader: the extractor asks
// safe_member_path() (zip_names.h) for each member before it writes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/engine/archive/zip_error.h"

namespace kes {

// Size of each of the reader's two fixed buffers (compressed input, output).
inline constexpr std::size_t ZIP_BUFFER_SIZE = 256 * 1024;

// ---------------------------------------------------------------------------
// Sources and sinks

// Random-access bytes of an archive.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly n bytes at offset. The reader only asks for ranges inside
    // [0, size()). Throws on an I/O error (the implementation's own error
    // type) and ZipError when fewer bytes than asked for are there.
    virtual void read_at(std::uint64_t offset, void* buf, std::size_t n) = 0;
};

// A source over bytes in memory that the caller keeps alive (tests, fuzzing).
class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const unsigned char*>(data)), size_(size) {}
    explicit MemorySource(std::string_view bytes) : MemorySource(bytes.data(), bytes.size()) {}
    std::uint64_t size() const override { return size_; }
    void read_at(std::uint64_t offset, void* buf, std::size_t n) override;

private:
    const unsigned char* data_;
    std::size_t size_;
};

// A portable file source over std::FILE. The path is handed to fopen as it is
// (on Windows that is the ANSI code page: use open_archive_file there).
// Open and read failures throw std::system_error.
class StdFileSource : public ByteSource {
public:
    explicit StdFileSource(const std::string& path);
    ~StdFileSource() override;
    StdFileSource(const StdFileSource&) = delete;
    StdFileSource& operator=(const StdFileSource&) = delete;
    std::uint64_t size() const override { return size_; }
    void read_at(std::uint64_t offset, void* buf, std::size_t n) override;

private:
    std::FILE* f_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;  // the stream's position, to skip needless seeks
    std::string path_;
};

// The file source for this platform, path in UTF-8: on Windows a Win32 source
// (CreateFileW through long_path, FILE_FLAG_SEQUENTIAL_SCAN; failures throw
// kes::win::OsError), elsewhere a StdFileSource.
std::unique_ptr<ByteSource> open_archive_file(std::string_view path);

// Receives a member's content in order, in blocks of at most ZIP_BUFFER_SIZE.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const char* data, std::size_t n) = 0;
};

// A sink that drops everything (verification, fuzzing).
class DiscardSink : public ByteSink {
public:
    void write(const char*, std::size_t n) override { bytes += n; }
    std::uint64_t bytes = 0;
};

// ---------------------------------------------------------------------------
// The archive

struct ZipEntry {
    std::string name;               // UTF-8, as the archive spells it ('/' or '\' separators)
    bool is_dir = false;            // the name ends in '/' (or '\'); its size is 0
    std::uint16_t method = 0;       // 0 stored, 8 deflate
    std::uint16_t flags = 0;        // general purpose bit flags of the central directory
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

class ZipReader {
public:
    // Reads and checks the end records and the whole central directory.
    // The source must outlive the reader. Throws ZipError.
    explicit ZipReader(ByteSource& source);
    // The same, owning the source: ZipReader zip(open_archive_file(path));
    explicit ZipReader(std::unique_ptr<ByteSource> source);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Members in central-directory order (the archive order).
    const std::vector<ZipEntry>& entries() const { return entries_; }
    // Sum of the members' uncompressed sizes (saturates at UINT64_MAX).
    std::uint64_t total_uncompressed() const { return total_uncompressed_; }

    // Streams member `index`'s content into `sink`, checking its local header,
    // its size and its CRC-32. Throws ZipError (damage), std::out_of_range (a
    // bad index), and passes on whatever the source or the sink throws. After
    // a throw the sink may have received part of the content.
    void extract(std::size_t index, ByteSink& sink);
    void extract(std::size_t index, const std::function<void(const char*, std::size_t)>& sink);
    // Reads and checks member `index` without keeping its content.
    void verify(std::size_t index);

private:
    struct Inflater;
    struct Extent {
        std::uint64_t limit;        // where the member's local header and data must end
        std::uint32_t raw_name_crc; // of the central directory's name bytes, to match the local header
        std::uint16_t raw_name_len;
    };
    void open();
    void read_central_directory(std::uint64_t cd_offset, std::uint64_t cd_size,
                                std::uint64_t count);
    void check_no_overlap();

    std::unique_ptr<ByteSource> owned_;  // set by the owning constructor only
    ByteSource& src_;
    std::vector<ZipEntry> entries_;
    std::vector<Extent> extents_;        // parallel to entries_
    std::uint64_t total_uncompressed_ = 0;
    std::uint64_t max_deflated_size_ = 0;   // largest uncompressed size of a deflate member
    std::unique_ptr<unsigned char[]> in_;   // in_cap_ bytes: ZIP_BUFFER_SIZE, or the archive's size when smaller
    std::unique_ptr<unsigned char[]> out_;  // out_cap_ bytes, made at the first deflate member
    std::size_t in_cap_ = 0;
    std::size_t out_cap_ = 0;
    std::unique_ptr<Inflater> inflater_;    // created at the first deflate member, then reset
};

}  // namespace kes
