// Tests of the streaming ZIP reader. Fixtures: installer/engine/archive/testdata/zip/,
// made by tools/make_zip_fixtures.py; found through KES_SOURCE_DIR (set by
// kes_test), so the same binary runs natively and under Wine.
#include "installer/engine/archive/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "installer/engine/archive/zip_names.h"

namespace kes {
namespace {

// ---------------------------------------------------------------------------
// Fixtures

std::string source_dir() {
    const char* env = std::getenv("KES_SOURCE_DIR");
    std::string dir = env && *env ? env : KES_SOURCE_DIR_DEFAULT;
#if defined(_WIN32)
    // A Linux path reaches Wine as drive Z: ("/work/main" is "Z:\work\main").
    if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
    std::replace(dir.begin(), dir.end(), '/', '\\');
#endif
    return dir;
}

std::string fixture(const std::string& rel) {
#if defined(_WIN32)
    std::string r = "\\installer\\engine\\archive\\testdata\\zip\\" + rel;
    std::replace(r.begin(), r.end(), '/', '\\');
    return source_dir() + r;
#else
    return source_dir() + "/installer/engine/archive/testdata/zip/" + rel;
#endif
}

// The tree every tool archived (TREE in tools/make_zip_fixtures.py).
std::string lcg_bytes(std::size_t n, std::uint32_t x = 1) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out += static_cast<char>((x >> 16) & 0xFF);
    }
    return out;
}

struct Tree {
    std::map<std::string, std::string> files;  // Windows relative path -> content
    std::set<std::string> dirs;                // directories that may be listed
};

Tree standard_tree() {
    std::string readme;
    for (int i = 1; i <= 40; ++i) readme += "Kestrune kurulum paketi, satır " + std::to_string(i) + ".\n";
    Tree t;
    t.files = {
        {"hello.txt", "Hello, Kestrune!\r\n"},
        {"empty.txt", ""},
        {"docs\\readme.md", readme},
        {"docs\\ünicode çalışma.txt", "Türkçe ğüşıöç ÜĞŞİÖÇ\n"},
        {"bin\\random.bin", lcg_bytes(1500)},
        {"bin\\zeros.bin", std::string(6000, '\0')},
    };
    t.dirs = {"docs", "bin", "bin\\empty_dir"};
    return t;
}

std::string readme_text() { return standard_tree().files.at("docs\\readme.md"); }

// Everything the extractor would do: names checked, every member read.
Tree extract_all(ZipReader& zip) {
    Tree out;
    for (std::size_t i = 0; i < zip.entries().size(); ++i) {
        const ZipEntry& e = zip.entries()[i];
        std::string path = checked_member_path(e.name);
        if (e.is_dir) {
            out.dirs.insert(path);
            zip.verify(i);
            continue;
        }
        std::string content;
        zip.extract(i, [&](const char* d, std::size_t n) {
            EXPECT_LE(n, ZIP_BUFFER_SIZE);
            content.append(d, n);
        });
        EXPECT_TRUE(out.files.emplace(path, content).second) << "duplicate " << path;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Archives made by ordinary tools, and crafted valid ones

struct GoodCase {
    const char* file;
    Tree (*expected)();
    bool has_zip64_extra_or_record;  // documentation only
};

Tree cp437_tree() {
    Tree t;
    t.files = {{"café.txt", "cafe"}, {"Çß\\gök.txt", "gok"}};
    t.dirs = {"Çß"};
    return t;
}
Tree unicode_path_tree() {
    Tree t;
    t.files = {{"sarı.txt", "sari"}};
    return t;
}
Tree zip64_eocd_tree() {
    Tree t;
    t.files = {{"hello.txt", "Hello, Kestrune!\r\n"}, {"docs\\readme.md", readme_text()}};
    t.dirs = {"docs"};
    return t;
}
Tree descriptor_tree() {
    Tree t;
    t.files = {{"hello.txt", "Hello, Kestrune!\r\n"}, {"docs\\readme.md", readme_text()}};
    return t;
}
Tree hello_tree() {
    Tree t;
    t.files = {{"hello.txt", "Hello, Kestrune!\r\n"}};
    return t;
}
Tree x_tree() {
    Tree t;
    t.files = {{"a.txt", "x"}};
    return t;
}
Tree empty_tree() { return {}; }
Tree big_zeros_tree() {
    Tree t;
    t.files = {{"zeros_1m.bin", std::string(1048576 + 123, '\0')}};
    return t;
}

const GoodCase GOOD_CASES[] = {
    {"good/infozip.zip", standard_tree, false},
    {"good/infozip_stream.zip", standard_tree, false},  // data descriptors, stored ones too
    {"good/python_stored.zip", standard_tree, false},
    {"good/python_deflated.zip", standard_tree, false},
    {"good/python_zip64.zip", standard_tree, true},     // force_zip64: ZIP64 local extra fields
    {"good/python_stream.zip", standard_tree, false},   // non-seekable: descriptors with signature
    {"good/python_big_zeros.zip", big_zeros_tree, false},
    {"good/bsdtar.zip", standard_tree, false},
    {"good/7zip.zip", standard_tree, false},
    {"good/7zip_stored.zip", standard_tree, false},
    {"good/crafted_zip64_eocd.zip", zip64_eocd_tree, true},
    {"good/crafted_descriptor_nosig.zip", descriptor_tree, false},
    {"good/crafted_cp437.zip", cp437_tree, false},
    {"good/crafted_unicode_path.zip", unicode_path_tree, false},
    {"good/crafted_local_zip64_partial.zip", x_tree, true},
    {"good/crafted_empty.zip", empty_tree, false},
    {"good/crafted_comment.zip", hello_tree, false},
    {"good/crafted_comment_fake_eocd.zip", hello_tree, false},
};

TEST(ZipReaderGood, EveryArchiveExtractsWithTheRightNamesAndBytes) {
    for (const GoodCase& c : GOOD_CASES) {
        SCOPED_TRACE(c.file);
        try {
            ZipReader zip(open_archive_file(fixture(c.file)));
            Tree got = extract_all(zip);
            Tree want = c.expected();
            EXPECT_EQ(got.files.size(), want.files.size());
            for (const auto& [name, content] : want.files) {
                auto it = got.files.find(name);
                if (it == got.files.end()) {
                    ADD_FAILURE() << "missing " << name;
                    continue;
                }
                EXPECT_EQ(it->second.size(), content.size()) << name;
                EXPECT_TRUE(it->second == content) << name;
            }
            for (const std::string& d : got.dirs) EXPECT_TRUE(want.dirs.count(d)) << "unexpected dir " << d;
            std::uint64_t total = 0;
            for (const auto& [name, content] : want.files) total += content.size();
            EXPECT_EQ(zip.total_uncompressed(), total);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw: " << e.what();
        }
    }
}

TEST(ZipReaderGood, EveryGoodFixtureIsInTheTable) {
    std::set<std::string> listed;
    for (const GoodCase& c : GOOD_CASES) listed.insert(std::filesystem::path(c.file).filename().string());
    for (const auto& f : std::filesystem::directory_iterator(fixture("good")))
        EXPECT_TRUE(listed.count(f.path().filename().string())) << f.path().filename().string();
}

TEST(ZipReaderGood, EntriesDescribeTheMembers) {
    ZipReader zip(open_archive_file(fixture("good/python_stream.zip")));
    ASSERT_EQ(zip.entries().size(), 9u);
    const ZipEntry& hello = zip.entries()[0];
    EXPECT_EQ(hello.name, "hello.txt");
    EXPECT_FALSE(hello.is_dir);
    EXPECT_EQ(hello.method, 8);
    EXPECT_TRUE(hello.flags & 0x0008);  // data descriptor
    EXPECT_EQ(hello.uncompressed_size, 18u);
    EXPECT_EQ(hello.crc32, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(
                                                                   "Hello, Kestrune!\r\n"), 18)));
    EXPECT_EQ(zip.entries()[4].name, "docs/ünicode çalışma.txt");
    EXPECT_TRUE(zip.entries()[2].is_dir);
    EXPECT_EQ(zip.entries()[2].name, "docs/");
}

TEST(ZipReaderGood, InfoZipUtf8NamesWithoutFlagAreReadAsUtf8) {
    ZipReader zip(open_archive_file(fixture("good/infozip.zip")));
    bool found = false;
    for (const ZipEntry& e : zip.entries()) {
        if (e.name == "docs/ünicode çalışma.txt") {
            found = true;
            EXPECT_FALSE(e.flags & 0x0800);  // Info-ZIP sets no flag
        }
    }
    EXPECT_TRUE(found);
}

TEST(ZipReaderGood, StdFileSourceReadsTheSameArchive) {
    // On Windows fopen takes ANSI paths (the fixture's path is ASCII);
    // open_archive_file gives the Win32 source there.
    StdFileSource src(fixture("good/7zip.zip"));
    ZipReader zip(src);
    Tree got = extract_all(zip);
    EXPECT_EQ(got.files, standard_tree().files);
}

TEST(ZipReaderGood, FileShorterThanAtOpenIsDamage) {
    const std::string path = ::testing::TempDir() + "zip_reader_shrinks.zip";
    {
        std::ifstream in(fixture("good/python_deflated.zip"), std::ios::binary);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    {
        StdFileSource src(path);
        ZipReader zip(src);
        std::filesystem::resize_file(path, 100);  // cut short behind the reader's back
        DiscardSink sink;
        EXPECT_THROW(zip.extract(zip.entries().size() - 1, sink), ZipError);
    }
    std::filesystem::remove(path);
}

TEST(ZipReaderGood, MissingFileThrowsTheSystemError) {
    try {
        auto src = open_archive_file(fixture("good/does-not-exist.zip"));
        ADD_FAILURE() << "no error";
    } catch (const ZipError&) {
        ADD_FAILURE() << "a missing file is an I/O error, not a damaged archive";
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------
// Hostile archives: each one is refused, and for the right reason

enum class Stage { Accepted, Open, Name, Extract };

const char* stage_name(Stage s) {
    switch (s) {
        case Stage::Accepted: return "accepted";
        case Stage::Open: return "open";
        case Stage::Name: return "name";
        case Stage::Extract: return "extract";
    }
    return "?";
}

struct Outcome {
    Stage stage;
    std::string message;
};

// The extractor's sequence: open, then per member its name, then its content.
Outcome run_pipeline(ByteSource& src) {
    std::unique_ptr<ZipReader> zip;
    try {
        zip = std::make_unique<ZipReader>(src);
    } catch (const ZipError& e) {
        return {Stage::Open, e.what()};
    }
    for (std::size_t i = 0; i < zip->entries().size(); ++i) {
        std::string why = member_path_problem(zip->entries()[i].name);
        if (!why.empty()) {
            EXPECT_FALSE(safe_member_path(zip->entries()[i].name).has_value());
            EXPECT_THROW(checked_member_path(zip->entries()[i].name), ZipError);
            return {Stage::Name, why};
        }
        try {
            DiscardSink sink;
            zip->extract(i, sink);
        } catch (const ZipError& e) {
            return {Stage::Extract, e.what()};
        }
    }
    return {Stage::Accepted, ""};
}

Outcome run_pipeline(const std::string& path) {
    auto src = open_archive_file(path);
    return run_pipeline(*src);
}

struct HostileCase {
    const char* file;
    Stage stage;
    const char* message;  // a part of the reason
};

const HostileCase HOSTILE_CASES[] = {
    // Names that could write outside the folder or where Windows would not.
    {"name_dotdot", Stage::Name, "'..' component"},
    {"name_dotdot_inner", Stage::Name, "'..' component"},
    {"name_dotdot_backslash", Stage::Name, "'..' component"},
    {"name_dot", Stage::Name, "'..' component"},
    {"name_abs_slash", Stage::Name, "absolute"},
    {"name_abs_backslash", Stage::Name, "absolute"},
    {"name_drive_relative", Stage::Name, "colon"},
    {"name_drive_absolute", Stage::Name, "colon"},
    {"name_drive_slash", Stage::Name, "colon"},
    {"name_unc", Stage::Name, "absolute"},
    {"name_unc_slash", Stage::Name, "absolute"},
    {"name_con", Stage::Name, "device"},
    {"name_device_dir", Stage::Name, "device"},
    {"name_nul_blank", Stage::Name, "device"},
    {"name_com_superscript", Stage::Name, "device"},
    {"name_conin", Stage::Name, "device"},
    {"name_cp437_superscript", Stage::Name, "device"},
    {"name_ads", Stage::Name, "colon"},
    {"name_ads_stream", Stage::Name, "colon"},
    {"name_trailing_dot", Stage::Name, "dot or a blank"},
    {"name_trailing_blank", Stage::Name, "dot or a blank"},
    {"name_control", Stage::Name, "control character"},
    {"name_pipe", Stage::Name, "not allowed"},
    {"name_question", Stage::Name, "not allowed"},
    {"name_empty_component", Stage::Name, "empty component"},
    {"name_empty", Stage::Name, "empty name"},
    {"name_bad_utf8", Stage::Open, "flagged UTF-8"},
    // Encryption and other methods, from the tools and by hand.
    {"infozip_encrypted", Stage::Open, "encrypted"},
    {"7zip_aes", Stage::Open, "encrypted"},
    {"7zip_deflate64", Stage::Open, "method 9"},
    {"7zip_bzip2", Stage::Open, "method 12"},
    {"encrypted_flag", Stage::Open, "encrypted"},
    {"encrypted_strong", Stage::Open, "encrypted"},
    {"method_aes", Stage::Open, "encrypted"},
    {"method_bzip2", Stage::Open, "method 12"},
    {"method_lzma", Stage::Open, "method 14"},
    // End records and the central directory.
    {"empty_file", Stage::Open, "end of central directory not found"},
    {"no_eocd", Stage::Open, "end of central directory not found"},
    {"truncated_half", Stage::Open, "end of central directory not found"},
    {"eocd_comment_length", Stage::Open, "end of central directory not found"},
    {"multi_disk", Stage::Open, "multi-disk"},
    {"cd_offset_beyond", Stage::Open, "central directory lies outside"},
    {"cd_size_beyond", Stage::Open, "central directory lies outside"},
    {"cd_size_wraps", Stage::Open, "central directory lies outside"},
    {"truncated_cd", Stage::Open, "central directory lies outside"},
    {"count_too_high", Stage::Open, "member count"},
    {"count_too_low", Stage::Open, "holds more than"},
    {"count_huge", Stage::Open, "member count"},
    {"zip64_locator_beyond", Stage::Open, "ZIP64 end of central directory"},
    {"zip64_record_count_huge", Stage::Open, "member count"},
    {"zip64_record_cd_beyond", Stage::Open, "central directory lies outside"},
    {"zip64_missing_extra", Stage::Open, "lacks its ZIP64 extra"},
    // Sizes the archive cannot hold.
    {"huge_stored", Stage::Open, "outside the archive's data area"},
    {"huge_deflate", Stage::Open, "impossible uncompressed size"},
    {"huge_zip64", Stage::Open, "outside the archive's data area"},
    {"stored_size_mismatch", Stage::Open, "different compressed and uncompressed"},
    {"directory_with_content", Stage::Open, "has content"},
    // Offsets.
    {"local_offset_beyond", Stage::Open, "outside the archive's data area"},
    {"overlap_same_offset", Stage::Open, "overlaps"},
    {"overlap_inside_data", Stage::Open, "overlaps"},
    // Local header against the central directory.
    {"local_no_signature", Stage::Extract, "no local header"},
    {"local_name_mismatch", Stage::Extract, "names another member"},
    {"local_method_mismatch", Stage::Extract, "names another method"},
    {"local_crc_mismatch", Stage::Extract, "disagrees with the central directory"},
    {"local_size_mismatch", Stage::Extract, "disagrees with the central directory"},
    {"local_zip64_missing", Stage::Extract, "lacks its ZIP64 extra field"},
    {"local_encrypted", Stage::Extract, "encrypted"},
    {"local_extra_overrun", Stage::Extract, "runs into the next member"},
    // Content.
    {"crc_stored", Stage::Extract, "CRC-32 mismatch"},
    {"crc_deflate", Stage::Extract, "CRC-32 mismatch"},
    {"crc_descriptor", Stage::Extract, "CRC-32 mismatch"},
    {"inflate_garbage", Stage::Extract, "inflate error"},
    {"inflate_fewer_bytes", Stage::Extract, "instead of its declared"},
    {"inflate_more_bytes", Stage::Extract, "more than its declared size"},
    {"inflate_truncated", Stage::Extract, "ends early"},
    {"inflate_trailing_data", Stage::Extract, "deflate stream ends before"},
    {"inflate_stored_block_lie", Stage::Extract, "ends early"},
};

TEST(ZipReaderHostile, EveryHostileArchiveIsRefusedForItsReason) {
    for (const HostileCase& c : HOSTILE_CASES) {
        SCOPED_TRACE(c.file);
        Outcome o;
        try {
            o = run_pipeline(fixture(std::string("hostile/") + c.file + ".zip"));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw something other than ZipError: " << e.what();
            continue;
        }
        EXPECT_EQ(stage_name(o.stage), std::string(stage_name(c.stage))) << o.message;
        EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
    }
}

TEST(ZipReaderHostile, EveryHostileFixtureIsInTheTable) {
    std::set<std::string> listed;
    for (const HostileCase& c : HOSTILE_CASES) listed.insert(std::string(c.file) + ".zip");
    for (const auto& f : std::filesystem::directory_iterator(fixture("hostile")))
        EXPECT_TRUE(listed.count(f.path().filename().string())) << f.path().filename().string();
}

// ---------------------------------------------------------------------------
// A small archive writer for cases too large to commit

struct Member {
    std::string name;
    std::string data;
    std::uint16_t method = 8;
};

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string deflate_raw(const std::string& data) {
    // One stream for every member, reset between them: cheap under Wine too.
    struct Stream {
        z_stream zs{};
        Stream() { deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY); }
        ~Stream() { deflateEnd(&zs); }
    };
    static Stream s;
    deflateReset(&s.zs);
    std::string out(deflateBound(&s.zs, static_cast<uLong>(data.size())), '\0');
    s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.zs.avail_in = static_cast<uInt>(data.size());
    s.zs.next_out = reinterpret_cast<Bytef*>(out.data());
    s.zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s.zs, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - s.zs.avail_out);
    return out;
}

std::string make_zip(const std::vector<Member>& members) {
    std::string out, cd;
    for (const Member& m : members) {
        const std::string comp = m.method == 8 ? deflate_raw(m.data) : m.data;
        const std::uint32_t crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
        const std::uint32_t lho = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50); put16(out, 20); put16(out, 0x800); put16(out, m.method);
        put16(out, 0); put16(out, 0x21); put32(out, crc);
        put32(out, static_cast<std::uint32_t>(comp.size())); put32(out, static_cast<std::uint32_t>(m.data.size()));
        put16(out, static_cast<std::uint32_t>(m.name.size())); put16(out, 0);
        out += m.name;
        out += comp;
        put32(cd, 0x02014b50); put16(cd, 0x031E); put16(cd, 20); put16(cd, 0x800); put16(cd, m.method);
        put16(cd, 0); put16(cd, 0x21); put32(cd, crc);
        put32(cd, static_cast<std::uint32_t>(comp.size())); put32(cd, static_cast<std::uint32_t>(m.data.size()));
        put16(cd, static_cast<std::uint32_t>(m.name.size())); put16(cd, 0); put16(cd, 0); put16(cd, 0);
        put16(cd, 0); put32(cd, 0); put32(cd, lho);
        cd += m.name;
    }
    const std::uint32_t cd_off = static_cast<std::uint32_t>(out.size());
    out += cd;
    put32(out, 0x06054b50); put16(out, 0); put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size())); put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(cd.size())); put32(out, cd_off); put16(out, 0);
    return out;
}

// Counts the blocks the sink receives and checks their content.
class CheckingSink : public ByteSink {
public:
    explicit CheckingSink(const std::string& want) : want_(want) {}
    void write(const char* d, std::size_t n) override {
        ++blocks;
        EXPECT_LE(n, ZIP_BUFFER_SIZE);
        ASSERT_LE(pos + n, want_.size());
        EXPECT_EQ(std::memcmp(d, want_.data() + pos, n), 0) << "at " << pos;
        pos += n;
    }
    std::size_t pos = 0, blocks = 0;

private:
    const std::string& want_;
};

TEST(ZipReaderStreaming, LargeMembersPassThroughFixedBuffers) {
    // Incompressible data makes the compressed stream larger than one input
    // buffer too; both outputs span several output buffers.
    const std::string random = lcg_bytes(3 * ZIP_BUFFER_SIZE + 12345, 7);
    std::string text;
    while (text.size() < 2 * ZIP_BUFFER_SIZE + 777) text += "Kestrune satır " + std::to_string(text.size()) + "\n";
    const std::string zip = make_zip({{"stored.bin", random, 0}, {"deflated.bin", random, 8},
                                      {"text.txt", text, 8}, {"empty", "", 8}});
    MemorySource src(zip);
    ZipReader reader(src);
    ASSERT_EQ(reader.entries().size(), 4u);
    const std::string* want[] = {&random, &random, &text};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(reader.entries()[i].name);
        CheckingSink sink(*want[i]);
        reader.extract(i, sink);
        EXPECT_EQ(sink.pos, want[i]->size());
        EXPECT_GE(sink.blocks, 3u);
    }
    DiscardSink empty;
    reader.extract(3, empty);
    EXPECT_EQ(empty.bytes, 0u);
}

TEST(ZipReaderStreaming, ManyMembersAnyOrderAndRepeated) {
    std::vector<Member> members;
    for (int i = 0; i < 2000; ++i)
        members.push_back({"dir" + std::to_string(i % 17) + "/f" + std::to_string(i) + ".txt",
                           std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)),
                           static_cast<std::uint16_t>(i % 3 ? 8 : 0)});
    const std::string zip = make_zip(members);
    MemorySource src(zip);
    ZipReader reader(src);
    ASSERT_EQ(reader.entries().size(), members.size());
    for (std::size_t k = 0; k < members.size(); ++k) {
        const std::size_t i = (k * 7919) % members.size();  // out of archive order
        std::string got;
        reader.extract(i, [&](const char* d, std::size_t n) { got.append(d, n); });
        ASSERT_EQ(got, members[i].data) << members[i].name;
    }
}

TEST(ZipReaderStreaming, BadIndexIsOutOfRange) {
    const std::string zip = make_zip({{"a.txt", "a", 0}});
    MemorySource src(zip);
    ZipReader reader(src);
    DiscardSink sink;
    EXPECT_THROW(reader.extract(1, sink), std::out_of_range);
}

TEST(ZipReaderStreaming, SinkExceptionsPassThroughAndTheReaderStaysUsable) {
    const std::string zip = make_zip({{"a.txt", std::string(1000, 'a'), 8}, {"b.txt", "bee", 8}});
    MemorySource src(zip);
    ZipReader reader(src);
    EXPECT_THROW(reader.extract(0, [](const char*, std::size_t) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    std::string got;
    reader.extract(1, [&](const char* d, std::size_t n) { got.append(d, n); });
    EXPECT_EQ(got, "bee");
}

// ---------------------------------------------------------------------------
// Damage anywhere is a ZipError or harmless, never a crash or another error

TEST(ZipReaderDamage, EveryFlippedByteIsRefusedOrHarmless) {
    std::ifstream f(fixture("good/python_deflated.zip"), std::ios::binary);
    ASSERT_TRUE(f);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    int refused = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string copy = bytes;
        copy[i] = static_cast<char>(copy[i] ^ 0x5A);
        MemorySource src(copy);
        Outcome o = run_pipeline(src);  // throws nothing but ZipError inside
        if (o.stage != Stage::Accepted) ++refused;
    }
    EXPECT_GT(refused, static_cast<int>(bytes.size() / 2));
}

TEST(ZipReaderDamage, EveryTruncationIsRefused) {
    std::ifstream f(fixture("good/crafted_zip64_eocd.zip"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        MemorySource src(bytes.data(), n);
        EXPECT_NE(run_pipeline(src).stage, Stage::Accepted) << n;
    }
}

}  // namespace
}  // namespace kes
