// Streaming ZIP reader over zlib's inflate. See zip_reader.h for what it reads
// and what it refuses. All offsets and sizes are std::uint64_t, and every sum
// of untrusted values is checked against the limit it must stay under before
// it is formed, so no arithmetic can wrap.
#include "installer/engine/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>
#include <system_error>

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

// A member's name for messages: printable ASCII kept, everything else escaped.
std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            out += static_cast<char>(c);  // UTF-8 bytes stay readable in the UTF-8 log
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
    return out;
}

std::string member(const std::string& name) { return "member " + printable(name); }

// --- UTF-8 -----------------------------------------------------------------

// Decodes one code point at s[i]; returns false for an ill-formed sequence
// (overlong, surrogate, beyond U+10FFFF, truncated).
bool next_cp(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        i += 1;
        return true;
    }
    std::size_t len;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2; cp = c & 0x1F; min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3; cp = c & 0x0F; min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4; cp = c & 0x07; min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char t = b(i + k);
        if ((t & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

bool valid_utf8(std::string_view s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();)
        if (!next_cp(s, i, cp)) return false;
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {  // the CP437 table stays inside the BMP
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Code page 437, all 256 bytes (0x00-0x7F as ASCII, as Info-ZIP and Python read them).
constexpr char16_t kCp437[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,  // 0x00
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,  // 0x10
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x20
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x30
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x40
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 0x50
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x60
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,  // 0x70
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF0
};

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
        if (valid_utf8(name)) out = std::move(name);
    });
    return out;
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
    const std::size_t tail_len =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, END_SIZE + 0xFFFF));
    const std::uint64_t tail_off = size - tail_len;
    unsigned char* tail = in_.get();
    src_.read_at(tail_off, tail, tail_len);
    std::size_t at = tail_len - END_SIZE + 1;
    bool found = false;
    while (at-- > 0) {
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

        // Name: UTF-8 when flagged (or given by a matching Unicode Path field), else CP437.
        std::string_view raw(reinterpret_cast<const char*>(raw_name), name_len);
        if (z.flags & kFlagUtf8) {
            if (!valid_utf8(raw)) fail("member name is flagged UTF-8 but is not: " + printable(raw));
            z.name.assign(raw);
        } else if (auto u = unicode_path(extra, extra_len, raw_name, name_len)) {
            z.name = std::move(*u);
        } else if ((made_by_host == HOST_UNIX || made_by_host == HOST_OSX) && valid_utf8(raw)) {
            // Info-ZIP's zip on Linux stores UTF-8 names with neither the flag
            // nor a Unicode Path field; a Unix writer's names are in its
            // locale's charset, which is UTF-8 wherever ours are made.
            z.name.assign(raw);
        } else {
            z.name = cp437_to_utf8(raw);
        }
        z.is_dir = !z.name.empty() && (z.name.back() == '/' || z.name.back() == '\\');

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
    const unsigned char* h = in;
    if (rd32(h) != kLocalSig) fail(member(z.name) + " has no local header");
    const std::uint16_t lflags = rd16(h + 6), lmethod = rd16(h + 8);
    const std::uint32_t lcrc = rd32(h + 14);
    std::uint64_t lcsize = rd32(h + 18), lusize = rd32(h + 22);
    const std::size_t lname = rd16(h + 26), lextra = rd16(h + 28);
    const std::size_t header = LOCAL_HEADER_SIZE + lname + lextra;
    if (header > got) fail(member(z.name) + "'s local header runs into the next member");
    if (lmethod != z.method) fail(member(z.name) + "'s local header names another method");
    if (lflags & (kFlagEncrypted | kFlagStrongEncryption)) fail(member(z.name) + " is encrypted");
    if (lname != x.raw_name_len ||
        static_cast<std::uint32_t>(::crc32(0L, h + LOCAL_HEADER_SIZE, static_cast<uInt>(lname))) !=
            x.raw_name_crc)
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

// --- Names -----------------------------------------------------------------

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) append_utf8(out, kCp437[c]);
    return out;
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Windows' reserved device names, matched on the part before the first dot
// with trailing blanks dropped ("nul .txt" opens NUL too).
bool is_device_name(std::string_view comp) {
    std::string_view stem = comp.substr(0, comp.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ci(stem, d)) return true;
    for (std::string_view d : {"COM", "LPT"}) {
        if (stem.size() < 4 || !equals_ci(stem.substr(0, 3), d)) continue;
        std::string_view rest = stem.substr(3);
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
        if (rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3") return true;  // ¹ ² ³
    }
    return false;
}

// Why a single path component is refused, or nullptr.
const char* component_problem(std::string_view c) {
    if (c == "." || c == "..") return "'.' or '..' component";
    if (c.back() == '.' || c.back() == ' ') return "component ends in a dot or a blank";
    std::size_t units = 0;
    for (std::size_t i = 0; i < c.size();) {
        char32_t cp;
        next_cp(c, i, cp);  // the whole name is valid UTF-8
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return "control character";
        switch (cp) {
            case '<': case '>': case '"': case '|': case '?': case '*':
                return "character not allowed in Windows names";
            default: break;
        }
        units += cp >= 0x10000 ? 2 : 1;
    }
    if (units > 255) return "component longer than 255 characters";
    if (is_device_name(c)) return "Windows device name";
    return nullptr;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string member_path_problem(std::string_view name) {
    if (name.empty()) return "empty name";
    if (!valid_utf8(name)) return "name is not valid UTF-8";
    if (is_separator(name[0])) return "absolute name";
    if (name.find(':') != std::string_view::npos) return "colon (drive or alternate data stream)";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view comp = name.substr(start, end - start);
        if (comp.empty()) {
            // Only the trailing separator of a directory member may leave an
            // empty last component; start > 0 here as the name is not absolute.
            if (end == name.size()) break;
            return "empty component";
        }
        if (const char* why = component_problem(comp)) return why;
        if (end == name.size()) break;
        start = end + 1;
    }
    return {};
}

std::optional<std::string> safe_member_path(std::string_view name) {
    if (!member_path_problem(name).empty()) return std::nullopt;
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    if (out.back() == '\\') out.pop_back();  // a directory member's trailing separator
    return out;
}

std::string checked_member_path(std::string_view name) {
    std::string why = member_path_problem(name);
    if (!why.empty()) throw ZipError("unsafe member name (" + why + "): " + printable(name));
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    if (out.back() == '\\') out.pop_back();
    return out;
}

}  // namespace kes
