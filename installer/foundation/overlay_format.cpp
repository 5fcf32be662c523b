/*
 * Locates and validates the overlay in bytes the caller has already read; no file is opened here.
 * A reader calls data_end to learn where the overlay stops, parse_trailer on the TRAILER_SIZE
 * bytes before that point, then parse_index on the range the trailer gives. Sizes read from the
 * file are compared with the room left after an offset already checked, so a huge 64-bit value
 * cannot wrap a sum and pass. Digests are copied out but not compared here.
 */
#include "installer/foundation/overlay_format.h"

#include "installer/foundation/overlay.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace kes::overlay {

namespace {
// Shifts bytes in from the highest down, so host byte order and alignment do not matter; the cast
// keeps bytes from 0x80 up from sign-extending.
std::uint64_t le64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
std::uint32_t le32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
// Accepts "legal/eula.tr.md" but refuses "../ab", "a//b" and "C:x", so that a name joined to a
// folder stays beneath it.
bool plain_relative(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view comp = name.substr(start, end - start);
        if (comp.empty() || comp == "." || comp == "..") return false;
        for (char c : comp)
            if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
        start = end + 1;
    }
    return true;
}
}  // namespace

namespace {

// Where the fields of a PE image's headers lie that the overlay's readers need.
struct PeHeaders {
    std::uint64_t opt = 0;       // the optional header's offset
    std::uint64_t opt_size = 0;  // and size
    std::uint64_t dirs_at = 0;   // offset of the data directories within the optional header
    std::uint64_t dir_count = 0;
};

constexpr std::uint64_t SECURITY_ENTRY = 4;  // the certificate table's data directory
constexpr std::uint64_t CHECKSUM_AT = 64;    // within the optional header, PE32 and PE32+ alike

std::optional<PeHeaders> pe_headers(std::string_view headers) {
    // DOS header: "MZ", and at 0x3C the offset of the "PE\0\0" signature; then
    // the 20-byte file header, whose bytes 16-17 give the optional header's
    // size, and the optional header with its data directories.
    constexpr std::size_t FILE_HEADER = 20;
    if (headers.size() < 0x40 || headers.substr(0, 2) != "MZ") return std::nullopt;
    const std::uint64_t pe = le32(headers.data() + 0x3C);
    // The last 2 bytes are the optional header's magic, which is read below even when the declared
    // header size is 0.
    if (pe > headers.size() || headers.size() - pe < 4 + FILE_HEADER + 2) return std::nullopt;
    if (headers.substr(pe, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
    PeHeaders h;
    h.opt = pe + 4 + FILE_HEADER;
    h.opt_size = le16(headers.data() + pe + 4 + 16);
    if (h.opt_size > headers.size() - h.opt) return std::nullopt;
    switch (le16(headers.data() + h.opt)) {
        case 0x10B: h.dirs_at = 96; break;   // PE32
        case 0x20B: h.dirs_at = 112; break;  // PE32+
        default: return std::nullopt;
    }
    if (h.opt_size < h.dirs_at) return std::nullopt;
    // The directory count is the 4 bytes just before the directories, at 92 or 108; the size check
    // above guarantees they are present.
    h.dir_count = le32(headers.data() + h.opt + h.dirs_at - 4);
    return h;
}

// The certificate table's entry, when the optional header has one.
std::optional<std::uint64_t> security_entry(const PeHeaders& h) {
    // For PE32+ the entry starts 112 + 4 * 8 = 144 bytes into the optional header. Both the
    // directory count and the declared header size must cover it.
    const std::uint64_t entry = h.opt + h.dirs_at + SECURITY_ENTRY * 8;
    if (h.dir_count <= SECURITY_ENTRY || entry + 8 > h.opt + h.opt_size) return std::nullopt;
    return entry;
}

}  // namespace

std::optional<std::uint64_t> data_end(std::string_view headers, std::uint64_t file_size) {
    const std::optional<PeHeaders> h = pe_headers(headers);
    if (!h) return std::nullopt;
    const std::optional<std::uint64_t> entry = security_entry(*h);
    if (!entry) return file_size;  // no such entry: unsigned
    const std::uint64_t table = le32(headers.data() + *entry);  // a file offset, not an address
    const std::uint64_t size = le32(headers.data() + *entry + 4);
    if (table == 0 && size == 0) return file_size;
    // Only both fields being zero means unsigned; a single zero, or a table reaching past the end
    // of the file, is refused.
    if (table == 0 || size == 0 || table > file_size || size > file_size - table) return std::nullopt;
    return table;
}

bool clear_signing_fields(std::string& image) {
    const std::optional<PeHeaders> h = pe_headers(image);
    // All checks come before the first write, so a false result leaves the image untouched.
    if (!h || h->opt_size < CHECKSUM_AT + 4) return false;
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(h->opt + CHECKSUM_AT), 4, '\0');
    if (const std::optional<std::uint64_t> entry = security_entry(*h))
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(*entry), 8, '\0');
    return true;
}

std::optional<Trailer> parse_trailer(std::string_view bytes, std::uint64_t data_end) {
    if (bytes.size() != TRAILER_SIZE || bytes.substr(0, 8) != MAGIC) return std::nullopt;
    Trailer t{le64(bytes.data() + 8), le64(bytes.data() + 16), le64(bytes.data() + 24),
              std::string(bytes.substr(32, DIGEST_SIZE))};
    if (data_end < TRAILER_SIZE) return std::nullopt;
    std::uint64_t end = data_end - TRAILER_SIZE;
    if (t.overlay_start > end) return std::nullopt;
    // With a 1024-byte image, 5 data bytes and a 57-byte index, data_end is 1150, end is 1086 and
    // overlay_size is 62; the index at offset 5 fills the remaining 57 exactly.
    std::uint64_t overlay_size = end - t.overlay_start;
    if (t.index_offset > overlay_size || t.index_size > overlay_size - t.index_offset) return std::nullopt;
    return t;
}

std::vector<Entry> parse_index(std::string_view bytes, const Trailer& t) {
    std::vector<Entry> out;
    std::set<std::string> names;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 4) throw std::runtime_error("overlay index truncated");
        std::uint32_t len = le32(bytes.data() + pos);
        pos += 4;
        // Widened to 64 bits before adding, so a name length near the 32-bit maximum cannot wrap
        // to a small sum.
        if (bytes.size() - pos < std::uint64_t(len) + 16 + DIGEST_SIZE)
            throw std::runtime_error("overlay index truncated");
        Entry e;
        e.name = std::string(bytes.substr(pos, len));
        pos += len;
        e.offset = le64(bytes.data() + pos);
        e.size = le64(bytes.data() + pos + 8);
        e.sha256 = std::string(bytes.substr(pos + 16, DIGEST_SIZE));
        pos += 16 + DIGEST_SIZE;
        if (!plain_relative(e.name)) throw std::runtime_error("overlay entry name refused: " + e.name);
        if (!names.insert(e.name).second) throw std::runtime_error("overlay entry named twice: " + e.name);
        // File bytes lie before the index, so index_offset is their limit: when it is 5, an entry
        // at offset 0 with size 5 just fits.
        if (e.offset > t.index_offset || e.size > t.index_offset - e.offset)
            throw std::runtime_error("overlay entry out of bounds: " + e.name);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace kes::overlay

namespace kes {

// Searching at position 0 only makes this a prefix test: "payload.zip.xz" matches, "x/payload.zip"
// does not.
bool checked_by_the_package(std::string_view name) { return name.rfind(ARCHIVE_KEPT_IN_PLACE, 0) == 0; }

}  // namespace kes
