/*
 * Turns the raw bytes of an overlay's trailer and index into checked values. parse_trailer answers
 * nullopt when the bytes or their ranges do not fit the file, while parse_index throws at the
 * first bad record. The trailer has to be parsed first, because parse_index measures entries
 * against its index_offset.
 */
#include "installer/setup_main/overlay_format.h"

#include <stdexcept>

namespace kes::overlay {

namespace {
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
// Splits at '/' and refuses empty, "." and ".." components, so "a/b" passes while "a//b" and
// "a/../b" do not.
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

std::optional<Trailer> parse_trailer(std::string_view bytes, std::uint64_t file_size) {
    if (bytes.size() != TRAILER_SIZE || bytes.substr(0, 8) != MAGIC) return std::nullopt;
    Trailer t{le64(bytes.data() + 8), le64(bytes.data() + 16), le64(bytes.data() + 24)};
    if (file_size < TRAILER_SIZE) return std::nullopt;
    std::uint64_t end = file_size - TRAILER_SIZE;
    if (t.overlay_start > end) return std::nullopt;
    std::uint64_t overlay_size = end - t.overlay_start;
    // Subtracting instead of adding keeps huge values from wrapping around. With overlay_size 300
    // and index_offset 250, index_size may be at most 50.
    if (t.index_offset > overlay_size || t.index_size > overlay_size - t.index_offset) return std::nullopt;
    return t;
}

std::vector<Entry> parse_index(std::string_view bytes, const Trailer& t) {
    std::vector<Entry> out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 4) throw std::runtime_error("overlay index truncated");
        std::uint32_t len = le32(bytes.data() + pos);
        pos += 4;
        // A record is a 4-byte name length, the name, then 8 bytes each of offset and size: 23
        // bytes for "a/b". The sum is widened to 64 bits so that a length near the 32-bit limit
        // cannot wrap.
        if (bytes.size() - pos < std::uint64_t(len) + 16) throw std::runtime_error("overlay index truncated");
        Entry e;
        e.name = std::string(bytes.substr(pos, len));
        pos += len;
        e.offset = le64(bytes.data() + pos);
        e.size = le64(bytes.data() + pos + 8);
        pos += 16;
        if (!plain_relative(e.name)) throw std::runtime_error("overlay entry name refused: " + e.name);
        // Entry data has to end where the index begins, or earlier.
        if (e.offset > t.index_offset || e.size > t.index_offset - e.offset)
            throw std::runtime_error("overlay entry out of bounds: " + e.name);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace kes::overlay
