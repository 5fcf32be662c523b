// Finding the data files in an executable image, signed or not, and refusing
// one that was cut short or damaged.
#include "installer/foundation/overlay_format.h"
#include "installer/foundation/overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace kes::overlay {
namespace {

void put(std::string& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr std::size_t PE_AT = 0x80, OPT_AT = PE_AT + 24, SECURITY_AT = OPT_AT + 112 + 4 * 8;

// A PE32+ image of 1024 bytes (headers only), one data file "a.txt" = "hello"
// appended the way the packer does, and, when `signature` is not empty, a
// certificate table named by the header after it.
std::string image(const std::string& signature) {
    std::string b(1024, '\0');
    b[0] = 'M', b[1] = 'Z';
    put(b, 0x3C, PE_AT, 4);
    std::memcpy(&b[PE_AT], "PE\0\0", 4);
    put(b, PE_AT + 4 + 16, 240, 2);  // optional header size
    put(b, OPT_AT, 0x20B, 2);
    put(b, OPT_AT + 108, 16, 4);  // data directories
    const std::uint64_t start = b.size();
    b += "hello";
    std::string index(4, '\0');
    put(index, 0, 5, 4);
    index += "a.txt";
    index += std::string(16, '\0');
    index += std::string(DIGEST_SIZE, 'd');  // read, not checked, here
    put(index, 9, 0, 8);
    put(index, 17, 5, 8);
    b += index;
    std::string trailer(MAGIC);
    trailer += std::string(24, '\0');
    trailer += std::string(DIGEST_SIZE, 'i');
    put(trailer, 8, start, 8);
    put(trailer, 16, 5, 8);
    put(trailer, 24, index.size(), 8);
    b += trailer;
    if (!signature.empty()) {
        put(b, SECURITY_AT, b.size(), 4);
        put(b, SECURITY_AT + 4, signature.size(), 4);
        b += signature;
    }
    return b;
}

// What a reader makes of the bytes: the names of the data files, "none" when
// it carries none, "refused" when the image must not be used.
std::string read(const std::string& b) {
    const auto end = data_end(std::string_view(b).substr(0, 4096), b.size());
    if (!end) return "refused";
    if (*end < TRAILER_SIZE) return "none";
    const auto t = parse_trailer(std::string_view(b).substr(*end - TRAILER_SIZE, TRAILER_SIZE), *end);
    if (!t) return "none";
    try {
        std::string names;
        for (const auto& e : parse_index(std::string_view(b).substr(t->overlay_start + t->index_offset, t->index_size), *t))
            names += e.name + ";";
        return names;
    } catch (const std::runtime_error&) {
        return "refused";
    }
}

TEST(OverlayLocation, SignedUnsignedTruncatedDamaged) {
    const std::string sig(200, 'S');
    std::string damaged_index = image("");
    damaged_index[1024 + 5] = 9;  // the name length now runs past the index
    std::string damaged_name = image(sig);
    damaged_name.replace(1024 + 5 + 4, 5, "../ab");
    std::string not_pe = image("");
    not_pe[PE_AT] = 'X';
    std::string table_in_header = image(sig);
    put(table_in_header, SECURITY_AT, 0, 4);

    const struct {
        const char* label;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"unsigned", image(""), "a.txt;"},
        {"signed: the data ends where the certificate table begins", image(sig), "a.txt;"},
        {"signed, signature cut short", image(sig).substr(0, image(sig).size() - 50), "refused"},
        {"signed, cut into the data", image(sig).substr(0, 1030), "refused"},
        {"unsigned, cut short: no trailer at the end", image("").substr(0, image("").size() - 7), "none"},
        {"index damaged", damaged_index, "refused"},
        {"entry name escapes the folder", damaged_name, "refused"},
        {"certificate table at offset 0", table_in_header, "refused"},
        {"no PE signature", not_pe, "refused"},
        {"empty file", "", "refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.expected) << c.label;
}

// Signing writes the checksum and the certificate table's entry: cleared, the
// image before the data files is the same signed or not, and nothing else of
// it changes.
TEST(OverlayLocation, ClearingTheSigningFieldsGivesTheSameImageSignedOrNot) {
    constexpr std::size_t CHECKSUM_AT = OPT_AT + 64;
    std::string unsigned_image = image("").substr(0, 1024);
    std::string signed_image = image(std::string(200, 'S')).substr(0, 1024);
    put(signed_image, CHECKSUM_AT, 0x0001F00D, 4);
    std::string expected = unsigned_image;
    put(unsigned_image, CHECKSUM_AT, 0x00012345, 4);  // a linker may set one too
    ASSERT_NE(signed_image, expected);
    ASSERT_TRUE(clear_signing_fields(unsigned_image));
    ASSERT_TRUE(clear_signing_fields(signed_image));
    EXPECT_EQ(unsigned_image, expected);
    EXPECT_EQ(signed_image, expected);

    std::string not_pe = image("").substr(0, 1024);
    not_pe[PE_AT] = 'X';
    EXPECT_FALSE(clear_signing_fields(not_pe));
    std::string cut = image("").substr(0, OPT_AT + 40);  // the optional header cut short
    EXPECT_FALSE(clear_signing_fields(cut));
}

TEST(OverlayIndex, DigestsAreReadAndANameGivenTwiceIsRefused) {
    const std::string b = image("");
    const auto t = parse_trailer(std::string_view(b).substr(b.size() - TRAILER_SIZE), b.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->index_sha256, std::string(DIGEST_SIZE, 'i'));
    const std::string index = b.substr(t->overlay_start + t->index_offset, t->index_size);
    const auto entries = parse_index(index, *t);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].sha256, std::string(DIGEST_SIZE, 'd'));
    EXPECT_THROW(parse_index(index + index, *t), std::runtime_error);
    // One digest byte short: truncated.
    EXPECT_THROW(parse_index(index.substr(0, index.size() - 1), *t), std::runtime_error);
}

TEST(OverlayIndex, ThePackageArchiveInAnyFormIsLeftToThePackageCheck) {
    for (const char* name : {"payload.zip", "payload.zip.xz"}) EXPECT_TRUE(checked_by_the_package(name)) << name;
    for (const char* name : {"payload.json", "uninstall.exe", "legal/eula.tr.md", "x/payload.zip"})
        EXPECT_FALSE(checked_by_the_package(name)) << name;
}

}  // namespace
}  // namespace kes::overlay
