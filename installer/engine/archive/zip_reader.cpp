// Streaming ZIP reader over zlib's inflate. See zip_reader.h for what it reads
// and what it refuses. All offsets and sizes are std::uint64_t, and every sum
// of untrusted values is checked against the limit it must stay under before
// it is formed, so no arithmetic can wrap.
#include "installer/engine/archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>
#include <system_error>

#include "installer/base/utf.h"
#include "installer/engine/archive/code_page.h"
#include "installer/engine/archive/zip_names.h"

namespace kes {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;   // PK\3\4
constexpr std::uint32_t kCentralSig = 0x02014b50; // PK\1\2
constexpr std::uint32_t kEndSig = 0x06054b50;     // PK\5\6
constexpr std::uint32_t kEnd64Sig = 0x06064b50;   // PK\6\6
constexpr std::uint32_t kLocatorSig = 0x07064b50; // PK\6\7

constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t LOCATOR_SIZE = 20;
constexpr std::size_t END64_SIZE = 56;  // fixed part, up to and including the central directory offset

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagPatchData = 0x0020;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kFlagMaskedHeaders = 0x2000;  // central directory encryption

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kMethodAes = 99;

constexpr unsigned HOST_UNIX = 3;   // "version made by", high byte
constexpr unsigned HOST_OSX = 19;

constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::uint16_t kExtraUnicodePath = 0x7075;

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Deflate cannot expand more than 1032:1 (a 258-byte match in 2 bits); a
// member that claims more is impossible and refused before it is read.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kDeflateSlack = 64 * 1024;

std::uint16_t rd16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t rd32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t rd64(const unsigned char* p) {
    return static_cast<std::uint64_t>(rd32(p)) | (static_cast<std::uint64_t>(rd32(p + 4)) << 32);
}

[[noreturn]] void fail(const std::string& what) { throw ZipError("damaged ZIP archive: " + what); }

std::string member(const std::string& name) { return "member " + quoted_member_name(name); }

// --- Extra fields ----------------------------------------------------------

struct Zip64Want {
    bool uncompressed, compressed, offset, disk;
};
struct Zip64Values {
    std::uint64_t uncompressed = 0, compressed = 0, offset = 0;
    std::uint32_t disk = 0;
};

// Walks the extra fields. A trailing piece too short to be a field, or a field
// that runs past the end, ends the walk (some writers pad the extra area).
template <typename F>
void for_each_extra(const unsigned char* p, std::size_t len, F&& f) {
    std::size_t i = 0;
    while (len - i >= 4) {
        std::uint16_t id = rd16(p + i);
        std::size_t sz = rd16(p + i + 2);
        if (sz > len - i - 4) return;
        f(id, p + i + 4, sz);
        i += 4 + sz;
    }
}

// The ZIP64 extra field holds, in this order, the values whose ordinary
// header field is 0xFFFFFFFF (0xFFFF for the disk).
bool read_zip64(const unsigned char* extra, std::size_t len, Zip64Want want, Zip64Values& v) {
    bool found = false, ok = false;
    for_each_extra(extra, len, [&](std::uint16_t id, const unsigned char* d, std::size_t sz) {
        if (id != kExtraZip64 || found) return;
        found = true;
        std::size_t need = (want.uncompressed ? 8 : 0) + (want.compressed ? 8 : 0) +
                           (want.offset ? 8 : 0) + (want.disk ? 4 : 0);
        if (sz < need) return;
        std::size_t k = 0;
        if (want.uncompressed) { v.uncompressed = rd64(d + k); k += 8; }
        if (want.compressed) { v.compressed = rd64(d + k); k += 8; }
        if (want.offset) { v.offset = rd64(d + k); k += 8; }
        if (want.disk) { v.disk = rd32(d + k); }
        ok = true;
    });
    return ok;
}

// Info-ZIP's Unicode Path extra field: version 1, CRC-32 of the header's name
// bytes, then the name in UTF-8. Used only when the CRC matches.
std::optional<std::string> unicode_path(const unsigned char* extra, std::size_t len,
                                        const unsigned char* raw_name, std::size_t name_len) {
    std::optional<std::string> out;
    for_each_extra(extra, len, [&](std::uint16_t id, const unsigned char* d, std::size_t sz) {
        if (id != kExtraUnicodePath || out || sz < 5 || d[0] != 1) return;
        uLong crc = ::crc32(0L, raw_name, static_cast<uInt>(name_len));
        if (rd32(d + 1) != static_cast<std::uint32_t>(crc)) return;
        std::string name(reinterpret_cast<const char*>(d + 5), sz - 5);
        if (is_valid_utf8(name)) out = std::move(name);
    });
    return out;
}

// --- Central directory records ---------------------------------------------

// A member's name in UTF-8: as it is when flagged UTF-8 (which it must then
// be), from a matching Unicode Path field, as it is from a Unix or macOS
// writer when it is valid UTF-8, else read as CP437.
std::string decode_name(std::uint16_t flags, unsigned made_by_host, std::string_view raw,
                        const unsigned char* extra, std::size_t extra_len) {
    if (flags & kFlagUtf8) {
        if (!is_valid_utf8(raw)) fail("member name is flagged UTF-8 but is not: " + quoted_member_name(raw));
        return std::string(raw);
    }
    if (auto u = unicode_path(extra, extra_len, reinterpret_cast<const unsigned char*>(raw.data()), raw.size()))
        return std::move(*u);
    if ((made_by_host == HOST_UNIX || made_by_host == HOST_OSX) && is_valid_utf8(raw)) {
        // Info-ZIP's zip on Linux stores UTF-8 names with neither the flag
        // nor a Unicode Path field; a Unix writer's names are in its
        // locale's charset, which is UTF-8 wherever ours are made.
        return std::string(raw);
    }
    return cp437_to_utf8(raw);
}

// What a central directory record may say of its member: one disk, no
// encryption, a method we read, sizes that fit the method, and a place
// before the central directory at `cd_offset`.
void check_member(const ZipEntry& z, std::uint32_t disk_start, std::size_t name_len, std::uint64_t cd_offset) {
    if (disk_start != 0) fail(member(z.name) + " lies on another disk");
    if ((z.flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeaders)) ||
        z.method == kMethodAes)
        fail(member(z.name) + " is encrypted");
    if ((z.method != kMethodStored && z.method != kMethodDeflate) || (z.flags & kFlagPatchData))
        fail(member(z.name) + " uses unsupported compression method " +
             std::to_string(z.method));
    if (z.is_dir && z.uncompressed_size != 0)
        fail("directory " + member(z.name) + " has content");
    if (z.method == kMethodStored && z.compressed_size != z.uncompressed_size)
        fail("stored " + member(z.name) + " has different compressed and uncompressed sizes");
    if (z.method == kMethodDeflate && z.compressed_size <= (kMax64 - kDeflateSlack) / kMaxDeflateRatio &&
        z.uncompressed_size > z.compressed_size * kMaxDeflateRatio + kDeflateSlack)
        fail(member(z.name) + " declares an impossible uncompressed size " +
             std::to_string(z.uncompressed_size));
    // The local header (at least its fixed part and the name) and the data
    // must lie before the central directory.
    const std::uint64_t min_header = LOCAL_HEADER_SIZE + name_len;
    if (z.local_header_offset > cd_offset || min_header > cd_offset - z.local_header_offset ||
        z.compressed_size > cd_offset - z.local_header_offset - min_header)
        fail(member(z.name) + " lies outside the archive's data area (offset " +
             std::to_string(z.local_header_offset) + ", size " +
             std::to_string(z.compressed_size) + ")");
}

// --- Local headers -------------------------------------------------------

// Checks member z's local header, at h with `got` bytes read (at least the
// fixed part and the name), against its central directory record: the
// signature, the method, no encryption, the same name bytes and, without a
// data descriptor, the same sizes and CRC. Returns the header's size.
std::size_t check_local_header(const ZipEntry& z, const unsigned char* h, std::size_t got,
                               std::uint16_t raw_name_len, std::uint32_t raw_name_crc) {
    if (rd32(h) != kLocalSig) fail(member(z.name) + " has no local header");
    const std::uint16_t lflags = rd16(h + 6), lmethod = rd16(h + 8);
    const std::uint32_t lcrc = rd32(h + 14);
    std::uint64_t lcsize = rd32(h + 18), lusize = rd32(h + 22);
    const std::size_t lname = rd16(h + 26), lextra = rd16(h + 28);
    const std::size_t header = LOCAL_HEADER_SIZE + lname + lextra;
    if (header > got) fail(member(z.name) + "'s local header runs into the next member");
    if (lmethod != z.method) fail(member(z.name) + "'s local header names another method");
    if (lflags & (kFlagEncrypted | kFlagStrongEncryption)) fail(member(z.name) + " is encrypted");
    if (lname != raw_name_len ||
        static_cast<std::uint32_t>(::crc32(0L, h + LOCAL_HEADER_SIZE, static_cast<uInt>(lname))) !=
            raw_name_crc)
        fail(member(z.name) + "'s local header names another member");
    if (!(lflags & kFlagDescriptor)) {
        // Sizes and CRC are in the local header too and must agree.
        if (lcsize == kMax32 || lusize == kMax32) {
            // APPNOTE: the local ZIP64 field holds both sizes; some writers put only the marked ones.
            const unsigned char* extra = h + LOCAL_HEADER_SIZE + lname;
            Zip64Values zv;
            if (read_zip64(extra, lextra, {true, true, false, false}, zv)) {
                lusize = zv.uncompressed;
                lcsize = zv.compressed;
            } else if (read_zip64(extra, lextra, {lusize == kMax32, lcsize == kMax32, false, false}, zv)) {
                if (lusize == kMax32) lusize = zv.uncompressed;
                if (lcsize == kMax32) lcsize = zv.compressed;
            } else {
                fail(member(z.name) + "'s local header lacks its ZIP64 extra field");
            }
        }
        if (lcrc != z.crc32 || lcsize != z.compressed_size || lusize != z.uncompressed_size)
            fail(member(z.name) + "'s local header disagrees with the central directory");
    }
    return header;
}

// --- Central directory cursor --------------------------------------------

// Reads [begin, end) of the source sequentially through a fixed buffer and
// hands out contiguous pieces (each far smaller than the buffer).
class Cursor {
public:
    Cursor(ByteSource& src, unsigned char* buf, std::size_t cap, std::uint64_t begin, std::uint64_t end)
        : src_(src), buf_(buf), cap_(cap), pos_(begin), end_(end) {}

    const unsigned char* take(std::size_t n) {
        if (n > end_ - pos_) fail("central directory is truncated");
        if (pos_ < buf_start_ || pos_ - buf_start_ > buf_len_ ||
            n > buf_len_ - (pos_ - buf_start_)) {
            std::size_t len = static_cast<std::size_t>(
                std::min<std::uint64_t>(end_ - pos_, cap_));
            src_.read_at(pos_, buf_, len);
            buf_start_ = pos_;
            buf_len_ = len;
        }
        const unsigned char* p = buf_ + (pos_ - buf_start_);
        pos_ += n;
        return p;
    }
    std::uint64_t pos() const { return pos_; }

private:
    ByteSource& src_;
    unsigned char* buf_;
    std::size_t cap_;  // >= any piece asked for, or >= what is left
    std::uint64_t pos_, end_;
    std::uint64_t buf_start_ = 0;
    std::size_t buf_len_ = 0;
};

}  // namespace

// --- Sources ---------------------------------------------------------------

void MemorySource::read_at(std::uint64_t offset, void* buf, std::size_t n) {
    if (offset > size_ || n > size_ - offset) fail("read beyond the end of the archive");
    if (n) std::memcpy(buf, data_ + offset, n);
}

namespace {
int seek64(std::FILE* f, std::uint64_t off, int whence) {
#if defined(_WIN32)
    return _fseeki64(f, static_cast<long long>(off), whence);
#else
    return fseeko(f, static_cast<off_t>(off), whence);
#endif
}
long long tell64(std::FILE* f) {
#if defined(_WIN32)
    return _ftelli64(f);
#else
    return static_cast<long long>(ftello(f));
#endif
}
[[noreturn]] void throw_errno(int err, const std::string& what) {
    throw std::system_error(err ? err : EIO, std::generic_category(), what);
}
}  // namespace

StdFileSource::StdFileSource(const std::string& path) : path_(path) {
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_) throw_errno(errno, "cannot open " + path);
    // Reads come in large blocks: stdio's own buffer would only add a copy.
    std::setvbuf(f_, nullptr, _IONBF, 0);
    long long end = -1;
    if (seek64(f_, 0, SEEK_END) == 0) end = tell64(f_);
    if (end < 0) {
        int err = errno;
        std::fclose(f_);
        f_ = nullptr;
        throw_errno(err, "cannot read the size of " + path);
    }
    size_ = static_cast<std::uint64_t>(end);
    pos_ = size_;
}

StdFileSource::~StdFileSource() {
    if (f_) std::fclose(f_);
}

void StdFileSource::read_at(std::uint64_t offset, void* buf, std::size_t n) {
    if (offset > size_ || n > size_ - offset) fail("read beyond the end of the archive");
    if (pos_ != offset) {
        if (seek64(f_, offset, SEEK_SET) != 0) throw_errno(errno, "cannot seek in " + path_);
        pos_ = offset;
    }
    std::size_t got = std::fread(buf, 1, n, f_);
    pos_ += got;
    if (got != n) {
        bool err = std::ferror(f_) != 0;
        int e = errno;
        std::clearerr(f_);
        pos_ = kMax64;  // unknown: seek before the next read
        if (err) throw_errno(e, "cannot read " + path_);
        fail("the archive file ended early");
    }
}

#if !defined(_WIN32)
std::unique_ptr<ByteSource> open_archive_file(std::string_view path) {
    return std::make_unique<StdFileSource>(std::string(path));
}
#endif

// --- Reader ----------------------------------------------------------------

struct ZipReader::Inflater {
    z_stream zs{};
    Inflater() {
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&zs); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

ZipReader::ZipReader(ByteSource& source) : src_(source) { open(); }

ZipReader::ZipReader(std::unique_ptr<ByteSource> source)
    : owned_(std::move(source)), src_(*owned_) {
    open();
}

ZipReader::~ZipReader() = default;

void ZipReader::open() {
    // End of central directory: the last record whose comment reaches exactly
    // to the end of the file. It lies in the last 22 + 65535 bytes.
    const std::uint64_t size = src_.size();
    if (size < END_SIZE) fail("end of central directory not found (file too short)");
    // The input buffer never needs to be larger than the archive.
    in_cap_ = static_cast<std::size_t>(std::min<std::uint64_t>(size, ZIP_BUFFER_SIZE));
    in_.reset(new unsigned char[in_cap_]);
    // Most archives have no comment: the record is then the last 22 bytes, and
    // nothing before them is read (a compressed package keeps its central
    // directory in a block of its own, which is all the listing decodes).
    std::size_t tail_len = END_SIZE;
    std::uint64_t tail_off = size - tail_len;
    unsigned char* tail = in_.get();
    src_.read_at(tail_off, tail, tail_len);
    std::size_t at = 0;
    bool found = rd32(tail) == kEndSig && rd16(tail + 20) == 0;
    if (!found) {
        tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, END_SIZE + 0xFFFF));
        tail_off = size - tail_len;
        src_.read_at(tail_off, tail, tail_len);
        at = tail_len - END_SIZE + 1;
    }
    while (!found && at-- > 0) {
        if (rd32(tail + at) == kEndSig && at + END_SIZE + rd16(tail + at + 20) == tail_len) {
            found = true;
            break;
        }
    }
    if (!found) fail("end of central directory not found");
    const std::uint64_t end_pos = tail_off + at;
    const unsigned char* e = tail + at;
    std::uint64_t disk = rd16(e + 4), cd_disk = rd16(e + 6);
    std::uint64_t count_disk = rd16(e + 8), count = rd16(e + 10);
    std::uint64_t cd_size = rd32(e + 12), cd_offset = rd32(e + 16);
    std::uint64_t cd_limit = end_pos;  // the central directory ends before this
    const bool sentinel = count == 0xFFFF || count_disk == 0xFFFF || cd_size == kMax32 ||
                          cd_offset == kMax32 || disk == 0xFFFF || cd_disk == 0xFFFF;

    // ZIP64 end of central directory locator, right before the end record.
    if (end_pos >= LOCATOR_SIZE) {
        unsigned char loc[LOCATOR_SIZE];
        src_.read_at(end_pos - LOCATOR_SIZE, loc, LOCATOR_SIZE);
        if (rd32(loc) == kLocatorSig) {
            const std::uint64_t loc_pos = end_pos - LOCATOR_SIZE;
            const std::uint32_t loc_disk = rd32(loc + 4);
            const std::uint64_t rec_pos = rd64(loc + 8);
            const std::uint32_t disks = rd32(loc + 16);
            bool ok = false;
            if (loc_disk == 0 && disks <= 1 && loc_pos >= END64_SIZE &&
                rec_pos <= loc_pos - END64_SIZE) {
                unsigned char r[END64_SIZE];
                src_.read_at(rec_pos, r, END64_SIZE);
                const std::uint64_t rec_size = rd64(r + 4);  // size of the rest, after this field
                if (rd32(r) == kEnd64Sig && rec_size >= END64_SIZE - 12 &&
                    rec_size <= loc_pos - rec_pos - 12) {
                    disk = rd32(r + 16);
                    cd_disk = rd32(r + 20);
                    count_disk = rd64(r + 24);
                    count = rd64(r + 32);
                    cd_size = rd64(r + 40);
                    cd_offset = rd64(r + 48);
                    cd_limit = rec_pos;
                    ok = true;
                }
            }
            // Bytes that only look like a locator (the end of the last
            // central record) are harmless when the classic record is whole.
            if (!ok && (sentinel || loc_disk != 0 || disks > 1))
                fail("ZIP64 end of central directory record is missing or damaged");
        }
    }
    if (disk != 0 || cd_disk != 0 || count_disk != count)
        fail("multi-disk archives are not supported");
    if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset)
        fail("central directory lies outside the archive");
    if (count > cd_size / CENTRAL_HEADER_SIZE)
        fail("member count " + std::to_string(count) + " does not fit the central directory");
    read_central_directory(cd_offset, cd_size, count);
}

void ZipReader::read_central_directory(std::uint64_t cd_offset, std::uint64_t cd_size,
                                       std::uint64_t count) {
    // count <= cd_size / 46 <= archive size / 46, but a damaged end record may
    // still claim millions: reserve only a modest amount up front, so that
    // memory follows the records actually read.
    const std::size_t reserve = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 14));
    entries_.reserve(reserve);
    extents_.reserve(reserve);
    Cursor cur(src_, in_.get(), in_cap_, cd_offset, cd_offset + cd_size);
    for (std::uint64_t k = 0; k < count; ++k) {
        const unsigned char* h = cur.take(CENTRAL_HEADER_SIZE);
        if (rd32(h) != kCentralSig)
            fail("central directory record " + std::to_string(k) + " has no signature");
        ZipEntry z;
        const unsigned made_by_host = h[5];
        z.flags = rd16(h + 8);
        z.method = rd16(h + 10);
        z.crc32 = rd32(h + 16);
        z.compressed_size = rd32(h + 20);
        z.uncompressed_size = rd32(h + 24);
        const std::size_t name_len = rd16(h + 28), extra_len = rd16(h + 30),
                          comment_len = rd16(h + 32);
        std::uint32_t disk_start = rd16(h + 34);
        z.local_header_offset = rd32(h + 42);

        const unsigned char* v = cur.take(name_len + extra_len + comment_len);
        const unsigned char* raw_name = v;
        const unsigned char* extra = v + name_len;

        Zip64Want want{z.uncompressed_size == kMax32, z.compressed_size == kMax32,
                       z.local_header_offset == kMax32, disk_start == 0xFFFF};
        if (want.uncompressed || want.compressed || want.offset || want.disk) {
            Zip64Values zv;
            if (!read_zip64(extra, extra_len, want, zv))
                fail("central directory record " + std::to_string(k) +
                     " lacks its ZIP64 extra field");
            if (want.uncompressed) z.uncompressed_size = zv.uncompressed;
            if (want.compressed) z.compressed_size = zv.compressed;
            if (want.offset) z.local_header_offset = zv.offset;
            if (want.disk) disk_start = zv.disk;
        }

        std::string_view raw(reinterpret_cast<const char*>(raw_name), name_len);
        z.name = decode_name(z.flags, made_by_host, raw, extra, extra_len);
        z.is_dir = !z.name.empty() && (z.name.back() == '/' || z.name.back() == '\\');
        check_member(z, disk_start, name_len, cd_offset);

        if (z.method == kMethodDeflate) max_deflated_size_ = std::max(max_deflated_size_, z.uncompressed_size);
        total_uncompressed_ = z.uncompressed_size > kMax64 - total_uncompressed_
                                  ? kMax64
                                  : total_uncompressed_ + z.uncompressed_size;
        Extent x;
        x.limit = cd_offset;
        x.raw_name_crc = static_cast<std::uint32_t>(::crc32(0L, raw_name, static_cast<uInt>(name_len)));
        x.raw_name_len = static_cast<std::uint16_t>(name_len);
        entries_.push_back(std::move(z));
        extents_.push_back(x);
    }
    if (cur.pos() != cd_offset + cd_size)
        fail("central directory holds more than its " + std::to_string(count) + " records");
    check_no_overlap();
}

void ZipReader::check_no_overlap() {
    // Members must not overlap: each one's bytes end before the next local
    // header (in file order) or the central directory. Overlapping members are
    // how "zip bombs" reuse one compressed stream many times.
    std::vector<std::size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries_[a].local_header_offset < entries_[b].local_header_offset;
    });
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ZipEntry& z = entries_[order[i]];
        Extent& x = extents_[order[i]];
        if (i + 1 < order.size()) x.limit = entries_[order[i + 1]].local_header_offset;
        const std::uint64_t room = x.limit - z.local_header_offset;  // sorted: no wrap
        const std::uint64_t min_header = LOCAL_HEADER_SIZE + x.raw_name_len;
        if (room < min_header || z.compressed_size > room - min_header)
            fail(member(z.name) + " overlaps the next member");
    }
}

void ZipReader::extract(std::size_t index, const std::function<void(const char*, std::size_t)>& sink) {
    struct Fn : ByteSink {
        const std::function<void(const char*, std::size_t)>& f;
        explicit Fn(const std::function<void(const char*, std::size_t)>& fn) : f(fn) {}
        void write(const char* d, std::size_t n) override { f(d, n); }
    } s(sink);
    extract(index, s);
}

void ZipReader::verify(std::size_t index) {
    DiscardSink s;
    extract(index, s);
}

void ZipReader::extract(std::size_t index, ByteSink& sink) {
    if (index >= entries_.size()) throw std::out_of_range("ZIP member index out of range");
    const ZipEntry& z = entries_[index];
    const Extent& x = extents_[index];
    unsigned char* in = in_.get();

    // One read brings the local header and, for a small member, all its data.
    const std::uint64_t room = x.limit - z.local_header_offset;
    std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(room, in_cap_));
    src_.read_at(z.local_header_offset, in, got);  // got >= 30 + name length (checked at open)
    const std::size_t header = check_local_header(z, in, got, x.raw_name_len, x.raw_name_crc);
    if (header > room || z.compressed_size > room - header)
        fail(member(z.name) + "'s data runs into the next member");

    std::uint64_t data_pos = z.local_header_offset + header;
    std::uint64_t left_in = z.compressed_size;  // compressed bytes not yet handed over
    // Compressed bytes already in the buffer after the header.
    std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(got - header, left_in));
    const unsigned char* chunk = in + header;
    data_pos += have;
    left_in -= have;
    auto refill = [&] {
        have = static_cast<std::size_t>(std::min<std::uint64_t>(left_in, in_cap_));
        src_.read_at(data_pos, in, have);
        chunk = in;
        data_pos += have;
        left_in -= have;
    };

    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::uint64_t produced = 0;
    if (z.method == kMethodStored) {
        for (;;) {
            if (have) {
                crc = ::crc32(crc, chunk, static_cast<uInt>(have));
                sink.write(reinterpret_cast<const char*>(chunk), have);
                produced += have;
            }
            if (left_in == 0) break;
            refill();
        }
    } else {
        if (!out_) {
            // The output buffer never needs to be larger than the largest member.
            out_cap_ = static_cast<std::size_t>(std::min<std::uint64_t>(max_deflated_size_, ZIP_BUFFER_SIZE - 1) + 1);
            out_.reset(new unsigned char[out_cap_]);
        }
        if (!inflater_) inflater_ = std::make_unique<Inflater>();
        else if (inflateReset(&inflater_->zs) != Z_OK) fail("inflate could not be reset");
        z_stream& zs = inflater_->zs;
        zs.next_in = const_cast<Bytef*>(chunk);
        zs.avail_in = static_cast<uInt>(have);
        for (;;) {
            if (zs.avail_in == 0 && left_in > 0) {
                refill();
                zs.next_in = const_cast<Bytef*>(chunk);
                zs.avail_in = static_cast<uInt>(have);
            }
            // Room for what is still due plus one byte, to notice an overrun.
            const std::uint64_t due = z.uncompressed_size - produced;
            const std::size_t room_out =
                static_cast<std::size_t>(std::min<std::uint64_t>(due, out_cap_ - 1) + 1);
            zs.next_out = out_.get();
            zs.avail_out = static_cast<uInt>(room_out);
            const int rc = inflate(&zs, Z_NO_FLUSH);
            const std::size_t n = room_out - zs.avail_out;
            if (n > due) fail(member(z.name) + " inflates to more than its declared size");
            if (n) {
                crc = ::crc32(crc, out_.get(), static_cast<uInt>(n));
                sink.write(reinterpret_cast<const char*>(out_.get()), n);
                produced += n;
            }
            if (rc == Z_STREAM_END) break;
            if (rc == Z_BUF_ERROR && zs.avail_in == 0 && left_in == 0)
                fail(member(z.name) + "'s compressed data ends early");
            if (rc != Z_OK)
                fail(member(z.name) + ": inflate error" +
                     (zs.msg ? std::string(" (") + zs.msg + ")" : std::string()));
        }
        if (zs.avail_in != 0 || left_in != 0)
            fail(member(z.name) + "'s deflate stream ends before its compressed size");
    }
    if (produced != z.uncompressed_size)
        fail(member(z.name) + " inflates to " + std::to_string(produced) +
             " bytes instead of its declared " + std::to_string(z.uncompressed_size));
    if (static_cast<std::uint32_t>(crc) != z.crc32) fail(member(z.name) + ": CRC-32 mismatch");
}

}  // namespace kes
