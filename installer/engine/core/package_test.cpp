/*
 * Checks how a package description is parsed, how much disk space an install is said to need and,
 * on Windows only, how a package folder is loaded and verified. The first tests work on strings
 * and numbers alone. The disk tests fill a temporary folder, call Package::load and then verify,
 * and tell the refusal of a damaged package, a SetupError carrying EXIT_PAYLOAD, from other
 * failures. Load accepts a folder without a description and leaves the refusal to verify.
 */
#include "installer/engine/core/package.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "installer/base/path_text.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "installer/foundation/setup_error.h"
#endif

namespace kes {
namespace {

TEST(ParsePayloadJson, Fields) {
    PackageDescription p = parse_package_description(
        "{\"version\": \"8.2.0\", \"sha256\": \"AB12\", \"files\": 3, \"unpacked_bytes\": 100, \"other\": [1]}");
    EXPECT_EQ(p.version, "8.2.0");
    EXPECT_EQ(p.sha256, "AB12");
    EXPECT_EQ(p.files, 3);
    EXPECT_EQ(p.unpacked_bytes, 100);

    // Anything that is not UTF-8 JSON behaves like a missing description.
    for (std::string bad : {"", "{", "not json", "\xEF\xBB\xBF{\"version\": \"8.2.0\"}", "{\"version\": \"\xC3\x28\"}",
                            "{\"files\": 1} trailing"}) {
        // In the samples, \xC3 opens a two-byte UTF-8 sequence that \x28 cannot continue, and the
        // last one shows that text after a complete object spoils the whole input.
        PackageDescription d = parse_package_description(bad);
        EXPECT_EQ(d.version, "") << bad;
        EXPECT_EQ(d.sha256, "") << bad;
        EXPECT_EQ(d.files, 0) << bad;
        EXPECT_EQ(d.unpacked_bytes, 0) << bad;
    }
    // Valid JSON that is not an object is a broken build, not a missing file.
    for (const char* doc : {"[]", "null", "\"x\"", "12"}) EXPECT_THROW(parse_package_description(doc), std::runtime_error) << doc;
}

TEST(ParsePayloadJson, TextForms) {
    // Null reads as empty text and a number becomes its shortest text, so 8 gives "8" and not
    // "8.0".
    EXPECT_EQ(parse_package_description("{\"version\": null}").version, "");
    EXPECT_EQ(parse_package_description("{\"version\": 8.25}").version, "8.25");
    EXPECT_EQ(parse_package_description("{\"version\": 8}").version, "8");
    EXPECT_EQ(parse_package_description("{\"sha256\": \" ab \"}").sha256, " ab ");  // kept as written
}

TEST(ParsePayloadJson, WholeNumbers) {
    struct Case {
        const char* value;
        std::int64_t files;
    };
    // Null, false, empty text and empty containers count as 0. A JSON number loses its fraction
    // toward zero, so -3.9 gives -3. Text must hold a whole number, but may have blanks around it,
    // a sign, and single underscores between digits.
    const Case cases[] = {
        {"null", 0}, {"0", 0},      {"false", 0},       {"\"\"", 0},         {"[]", 0},
        {"{}", 0},   {"true", 1},   {"7", 7},           {"3.9", 3},          {"-3.9", -3},
        {"\"12\"", 12}, {"\" 12 \"", 12}, {"\"+5\"", 5}, {"\"-4\"", -4},      {"\"1_000\"", 1000},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"\"-9223372036854775808\"", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        // The value is pasted in unquoted, so a case meant as JSON text carries its own quotes.
        // Both fields get it because they follow the same rules.
        std::string doc = std::string("{\"files\": ") + c.value + ", \"unpacked_bytes\": " + c.value + "}";
        PackageDescription p = parse_package_description(doc);
        EXPECT_EQ(p.files, c.files) << c.value;
        EXPECT_EQ(p.unpacked_bytes, c.files) << c.value;
    }
    // Text is stricter than a number: "1.5" is refused although a bare 3.9 is cut to 3.
    // 9223372036854775808 is one above the largest signed 64-bit value and must throw, not wrap to
    // a negative count.
    for (const char* bad : {"\"abc\"", "\"1.5\"", "\"1__0\"", "\"_1\"", "\"1_\"", "\"-\"", "\" \"", "[1]",
                            "{\"a\": 1}", "1e30", "9223372036854775808", "\"9223372036854775808\""}) {
        EXPECT_THROW(parse_package_description(std::string("{\"files\": ") + bad + "}"), std::runtime_error) << bad;
        EXPECT_THROW(parse_package_description(std::string("{\"unpacked_bytes\": ") + bad + "}"), std::runtime_error) << bad;
    }
}

TEST(PayloadNeedBytes, Table) {
    constexpr std::uint64_t MiB16 = 16777216;
    struct Case {
        std::int64_t unpacked;
        std::uint64_t uninstaller;
        std::uint64_t need;
    };
    // The need is the unpacked size plus a tenth, cut to a whole number, plus the uninstaller and
    // a fixed 16777216: 9 gives 9.9, hence 9. The last row exceeds 64 bits and stays at the
    // maximum, since a wrapped sum would pass for a small need.
    const Case cases[] = {
        {0, 0, MiB16},
        {100, 0, 110 + MiB16},
        {100, 512, 110 + 512 + MiB16},
        {105, 0, 115 + MiB16},  // 115.5 cut to a whole number
        {9, 0, 9 + MiB16},
        {-100, 0, MiB16},       // a broken count never shrinks the margin
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
         std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(package_need_bytes(c.unpacked, c.uninstaller), c.need) << c.unpacked;
}

#ifdef _WIN32

// Digest of the three bytes "abc", which serve as the archive below: verify hashes a plain archive
// without parsing it as a zip.
constexpr const char* ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The extra text is spliced in after the files member, so it must begin with a comma.
void write_description(const std::string& dir, const std::string& sha, const std::string& extra = "") {
    win::write_file(join_path(dir, "payload.json"),
                    "{\"version\": \"8.2.0\", \"sha256\": \"" + sha + "\", \"files\": 2" + extra + "}");
}

// Answers -1 when verify returns normally. An exception other than SetupError passes through and
// fails the calling test.
int payload_error_code(const Package& p) {
    try {
        p.verify();
    } catch (const SetupError& e) {
        return e.code;
    }
    return -1;
}

TEST(PayloadOnDisk, MissingDescription) {
    testing::TempDir t;
    Package p = Package::load(t.root());
    EXPECT_EQ(p.zip_path, join_path(t.root(), "payload.zip"));
    EXPECT_EQ(p.version, "");
    EXPECT_EQ(p.sha256, "");
    EXPECT_EQ(p.files, 0);
    EXPECT_EQ(p.unpacked_bytes, 0);
    // With no description the digest is empty, and verify refuses on that before it looks for the
    // archive.
    EXPECT_EQ(payload_error_code(p), EXIT_PAYLOAD);
    EXPECT_EQ(p.need_bytes(), 16777216u);

    win::write_file(join_path(t.root(), "uninstall.exe"), std::string(512, 'x'));
    EXPECT_EQ(p.need_bytes(), 16777216u + 512);  // computed anew at every use
}

TEST(PayloadOnDisk, LoadsAndVerifies) {
    testing::TempDir t;
    win::write_file(join_path(t.root(), "payload.zip"), "abc");
    write_description(t.root(), ABC_SHA256, ", \"unpacked_bytes\": 100");
    // Declared after t and so destroyed first, which closes the archive handle that verify leaves
    // open in the package.
    Package p = Package::load(t.root());
    EXPECT_EQ(p.version, "8.2.0");
    EXPECT_EQ(p.files, 2);
    EXPECT_EQ(p.need_bytes(), 110u + 16777216);
    EXPECT_NO_THROW(p.verify());

    std::string upper = ABC_SHA256;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    p.sha256 = upper;
    EXPECT_NO_THROW(p.verify());

    // A blank, a line break, a missing first digit and a well-formed digest of other bytes must
    // all fail: only letter case is evened out before comparing.
    for (std::string bad : {std::string(ABC_SHA256) + " ", std::string(ABC_SHA256) + "\n", " " + std::string(ABC_SHA256),
                            std::string(ABC_SHA256).substr(1), std::string("e3b0c44298fc1c149afbf4c8996fb924"
                                                                           "27ae41e4649b934ca495991b7852b855")}) {
        p.sha256 = bad;
        EXPECT_EQ(payload_error_code(p), EXIT_PAYLOAD) << bad;
    }
}

// Each refusal is the package failure, and the log says once what was wrong.
TEST(PayloadOnDisk, DamagedOrMissingArchive) {
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> make;
        // A function and not a string, because the expected text holds the temporary folder's
        // path, known only inside the loop.
        std::function<std::string(const std::string& dir)> logged;
    };
    const auto zip_of = [](const std::string& dir) { return join_path(dir, "payload.zip"); };
    const Case cases[] = {
        {"no archive", [](const std::string&) {},
         [&](const std::string& dir) { return "arşiv yok: " + zip_of(dir); }},
        {"a folder is no archive either", [&](const std::string& dir) { win::create_dirs(zip_of(dir)); },
         [&](const std::string& dir) { return "arşiv yok: " + zip_of(dir); }},
        {"one byte differs", [&](const std::string& dir) { win::write_file(zip_of(dir), "abd"); },
         [&](const std::string& dir) {
             return zip_of(dir) + " sha256 beklenen " + ABC_SHA256 +
                    ", bulunan a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9";
         }},
        {"no digest in the description",
         [&](const std::string& dir) {
             win::write_file(zip_of(dir), "abc");
             write_description(dir, "");
         },
         [](const std::string& dir) { return "payload.json sha256 içermiyor: " + join_path(dir, "payload.json"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir t;
        testing::LogCapture log;
        // Written before make runs, so that a case can replace it, as the one without a digest
        // does.
        write_description(t.root(), ABC_SHA256);
        c.make(t.root());
        EXPECT_EQ(payload_error_code(Package::load(t.root())), EXIT_PAYLOAD);
        // Comparing the whole list also proves that load logged nothing and that verify logged its
        // reason once.
        EXPECT_EQ(log.messages(), std::vector<std::string>{"kurulum paketi bozuk: " + c.logged(t.root())});
    }
}

TEST(PayloadOnDisk, HashesLargeArchivesBlockByBlock) {
    testing::TempDir t;
    // Three full 1 MiB blocks and a last one of 17 bytes, so the short final read is covered too.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which does not divide 1 MiB, so the blocks differ and
    // one skipped, repeated or swapped would change the digest.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31 + 7) % 251);
    win::write_file(join_path(t.root(), "payload.zip"), data);
    write_description(t.root(), "e7bff00c7b67234117b8c364725cf2b41fc31f7f46674b1a4a6b3c5516b3a6ed");
    EXPECT_NO_THROW(Package::load(t.root()).verify());
}

TEST(PayloadOnDisk, UnreadableArchiveIsAnUnexpectedFailure) {
    testing::TempDir t;
    std::string zip = join_path(t.root(), "payload.zip");
    win::write_file(zip, "abc");
    write_description(t.root(), ABC_SHA256);
    // Load does not open the archive, so the exclusive handle can still be taken after it.
    Package p = Package::load(t.root());
    // Held open without sharing: reading fails, and that is not the package message.
    win::unique_file lock(::CreateFileW(win::long_path(zip).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    try {
        p.verify();
        ADD_FAILURE() << "verify passed on a locked archive";
    } catch (const SetupError&) {
        ADD_FAILURE() << "a read failure was reported as a damaged package";
    } catch (const std::exception&) {
    }
}

TEST(PayloadOnDisk, ReadersAfterTheDigestReadTheBytesItCovered) {
    // Another program replaces or rewrites the archive by its path once the
    // digest has read it: the extraction, which opens the archive afterwards
    // (once for each thread), must still read the bytes that were checked.
    testing::TempDir t;
    const std::string zip = join_path(t.root(), "payload.zip");
    win::write_file(zip, "abc");
    write_description(t.root(), ABC_SHA256);
    const Package p = Package::load(t.root());
    // This call opens the archive and keeps the handle, shared for reading only; the refusals
    // below depend on it.
    ASSERT_NO_THROW(p.verify());

    const std::string other = join_path(t.root(), "other.zip");
    win::write_file(other, "abd");
    EXPECT_FALSE(::MoveFileExW(win::long_path(other).c_str(), win::long_path(zip).c_str(), MOVEFILE_REPLACE_EXISTING))
        << "replaced after its digest";
    // This request shares everything itself, so what refuses it is the package's handle, which
    // does not share writing.
    win::unique_file writer(::CreateFileW(win::long_path(zip).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(writer) << "opened for writing after its digest";

    // The copy shares the open handle, so its reader does not open the path again.
    const Package copy = p;  // as the install request carries it
    const std::unique_ptr<ByteSource> reader = copy.open_archive();
    std::string bytes(3, '\0');
    reader->read_at(0, bytes.data(), bytes.size());
    EXPECT_EQ(bytes, "abc");
}

TEST(PayloadOnDisk, BrokenDescriptionFailsLoad) {
    testing::TempDir t;
    win::write_file(join_path(t.root(), "payload.json"), "{\"files\": \"many\"}");
    // The description parses as JSON but "many" is no number, and load lets that error through
    // instead of falling back to the defaults.
    EXPECT_THROW(Package::load(t.root()), std::runtime_error);
    win::write_file(join_path(t.root(), "payload.json"), "\xEF\xBB\xBF{\"files\": \"many\"}");
    EXPECT_EQ(Package::load(t.root()).files, 0);  // led by a byte-order mark: as if missing
}

#endif

}  // namespace
}  // namespace kes
