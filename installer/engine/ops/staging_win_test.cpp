// Staging, extraction and swap on the real file system (Windows build, run
// under Wine). Links cannot be created under Wine, so is_own_sibling's refusal
// of a linked folder rests on win::is_real_dir and is not shown here.
#include "installer/engine/ops/siblings.h"
#include "installer/engine/ops/extract.h"
#include "installer/engine/ops/swap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include "installer/base/path_text.h"
#include "installer/base/error_win.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/ops/install_plan.h"
#include "installer/engine/ops/staging_steps.h"
#include "installer/engine/ops/testing/mini_install_win.h"
#include "installer/engine/archive/zip_source_win.h"
#include "tests/support/files_win.h"
#include "tests/support/pause_recorder.h"
#include "tests/support/sandbox_win.h"
#include "installer/engine/archive/testing/xz_writer.h"
#include "installer/engine/archive/testing/zip_writer.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"

namespace kes {
namespace {

using testing::hold_file;
using testing::names_in;
using testing::PauseRecorder;
using testing::read_text;
using testing::write_text;
using testing::ZipWriter;

const std::string PACKAGE_MESSAGE = "Kurulum paketi bozuk ya da eksik. Kurulum dosyasını yeniden indirin.";

// The code of the SetupError that `fn` raises, or -1 when it raises none.
template <typename Fn>
int setup_error_code(Fn fn, std::string* message = nullptr) {
    try {
        fn();
    } catch (const SetupError& e) {
        if (message) *message = e.what();
        return e.code;
    }
    return -1;
}

ZipWriter app(const std::string& version) {
    ZipWriter z;
    z.file("Kestrune.exe", "exe " + version)
        .dir("_internal/")
        .file("_internal/core.dll", "core " + version)
        .file("_internal/sub/data.bin", "data " + version);
    return z;
}

class Staging : public testing::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        set_language("tr");
        target = path("Apps\\Kestrune");
        staging = sibling(target, STAGING_SUFFIX);
        backup = sibling(target, BACKUP_SUFFIX);
    }
    std::string zip(const std::string& name, const ZipWriter& z) {
        std::string p = path(name);
        write_text(p, z.bytes());
        return p;
    }
    // The old version, installed the ordinary way.
    void install(const std::string& version) { install(version, app(version)); }
    void install(const std::string& version, const ZipWriter& z) {
        testing::mini_install(zip("payload-" + version + ".zip", z), target, version);
    }
    void make_staging(const std::string& version) {
        win::create_dirs(staging);
        write_text(join_path(staging, STAGING_TAG), APP_ID);
        extract_package(zip("new.zip", app(version)), staging, {});
        write_marker(staging, version);
    }
    void expect_version(const std::string& version) {
        EXPECT_EQ(read_text(join_path(target, "Kestrune.exe")), "exe " + version);
        EXPECT_EQ(read_text(join_path(target, "_internal\\core.dll")), "core " + version);
        EXPECT_EQ(read_text(join_path(target, "_internal\\sub\\data.bin")), "data " + version);
        auto marker = read_marker(target);
        ASSERT_TRUE(marker.has_value());
        EXPECT_EQ((*marker)["version"], version);
    }

    std::string target, staging, backup;
};

// ---- is_own_sibling / clear_sibling_for_use ----

TEST_F(Staging, IsSetupTempRecognisesOnlyTheSetupsOwnFolders) {
    write_text(path("file"), "x");
    win::create_dirs(path("empty"));
    write_text(path("foreign\\notes.txt"), "mine");
    write_text(path("tagged\\" + STAGING_TAG), APP_ID);
    write_text(path("tagged\\whatever\\x.dll"), "x");
    // A complete staged version whose tag is already gone.
    write_text(path("untagged\\Kestrune.exe"), "exe");
    write_text(path("untagged\\_internal\\a.dll"), "a");
    write_marker(path("untagged"), "2.0");
    // The same with a file of the user's that the marker does not claim.
    write_text(path("claimed\\Kestrune.exe"), "exe");
    write_marker(path("claimed"), "2.0");
    write_text(path("claimed\\letter.docx"), "mine");

    EXPECT_FALSE(is_own_sibling(path("missing")));
    EXPECT_FALSE(is_own_sibling(path("file")));
    EXPECT_TRUE(is_own_sibling(path("empty")));
    EXPECT_FALSE(is_own_sibling(path("foreign")));
    EXPECT_TRUE(is_own_sibling(path("tagged")));
    EXPECT_TRUE(is_own_sibling(path("untagged")));
    EXPECT_FALSE(is_own_sibling(path("claimed")));
}

TEST_F(Staging, ClearSetupTempRemovesOwnFoldersAndRefusesForeignOnes) {
    clear_sibling_for_use(staging);  // nothing there: nothing happens

    write_text(staging, "a file where the staging folder belongs");
    std::string message;
    EXPECT_EQ(setup_error_code([&] { clear_sibling_for_use(staging); }, &message), EXIT_BAD_ARGS);
    EXPECT_EQ(message, "Geçici kurulum klasörü bu kuruluma ait görünmüyor: " + staging +
                           ". Klasörü başka bir yere taşıyın ya da silin, sonra yeniden deneyin.");
    EXPECT_TRUE(win::is_file(staging));
    DeleteFileW(win::long_path(staging).c_str());

    write_text(backup + "\\notes.txt", "mine");
    EXPECT_EQ(setup_error_code([&] { clear_sibling_for_use(backup); }), EXIT_BAD_ARGS);
    EXPECT_EQ(read_text(backup + "\\notes.txt"), "mine");

    write_text(join_path(staging, STAGING_TAG), APP_ID);
    write_text(staging + "\\_internal\\a.dll", "a");
    clear_sibling_for_use(staging);
    EXPECT_FALSE(win::exists(staging));
}

// The running uninstaller waits beside the installation, in a folder of the
// setup's own that the next run recognises and removes; a folder of the
// user's at that name is never used or touched.
TEST_F(Staging, ParkBesideMovesIntoATaggedSiblingThatLeftoverCleanupRemoves) {
    install("1.0");
    write_text(join_path(target, "uninstall.exe"), "MZ uninstaller");
    const std::string park = sibling(target, PARKED_SUFFIX);
    write_text(join_path(park, "uninstall.exe"), "MZ older");  // left by an earlier run
    write_text(join_path(park, STAGING_TAG), APP_ID);

    const std::string parked = park_beside(target, "uninstall.exe");
    EXPECT_EQ(parked, join_path(park, "uninstall.exe"));
    EXPECT_EQ(read_text(parked), "MZ uninstaller");
    EXPECT_FALSE(win::exists(join_path(target, "uninstall.exe")));
    EXPECT_TRUE(is_own_sibling(park));
    remove_own_siblings_beside(target);
    EXPECT_FALSE(win::exists(park));

    write_text(join_path(target, "uninstall.exe"), "MZ uninstaller");
    write_text(join_path(park, "notes.txt"), "mine");
    EXPECT_THROW(park_beside(target, "uninstall.exe"), win::OsError);
    EXPECT_EQ(read_text(join_path(target, "uninstall.exe")), "MZ uninstaller");
    EXPECT_EQ(testing::names_in(park), std::vector<std::string>{"notes.txt"});
    remove_own_siblings_beside(target);
    EXPECT_EQ(read_text(join_path(park, "notes.txt")), "mine");
}

TEST_F(Staging, LeftoverThatResistsStopsTheInstallAndStaysTagged) {
    for (int bulk : {0, 300}) {  // a large leftover is emptied on several threads first
        SCOPED_TRACE(bulk);
        PauseRecorder rec;
        write_text(join_path(staging, STAGING_TAG), APP_ID);
        write_text(staging + "\\Kestrune.exe", "exe");
        write_text(staging + "\\_internal\\held.dll", "h");
        for (int i = 0; i < bulk; ++i)
            write_text(staging + "\\_internal\\d" + std::to_string(i % 9) + "\\f" + std::to_string(i), "x");
        {
            auto held = hold_file(staging + "\\_internal\\held.dll");
            std::string message;
            EXPECT_EQ(setup_error_code([&] { clear_sibling_for_use(staging); }, &message), EXIT_ERROR);
            EXPECT_EQ(message, "Kurulum klasörü hazırlanamadı: " + staging);
            EXPECT_EQ(rec.pauses.size(), 2u);  // 3 tries
            // The tag outlives everything else, so the next run still knows the folder.
            EXPECT_EQ(names_in(staging), (std::vector<std::string>{STAGING_TAG, "_internal"}));
            EXPECT_EQ(names_in(staging + "\\_internal"), std::vector<std::string>{"held.dll"});
        }
        clear_sibling_for_use(staging);
        EXPECT_FALSE(win::exists(staging));
    }
}

// A marker that cannot be deleted keeps the whole folder: a leftover that holds
// its marker never lacks an entry through a removal cut short.
TEST_F(Staging, LeftoverWhoseMarkerIsHeldIsKeptWhole) {
    PauseRecorder rec;
    make_staging("2.0");
    const auto before = names_in(staging);
    {
        auto held = hold_file(join_path(staging, MARKER_NAME));
        EXPECT_FALSE(remove_own_sibling(staging, 2));
        EXPECT_EQ(names_in(staging), before);
        EXPECT_EQ(read_text(staging + "\\_internal\\core.dll"), "core 2.0");
    }
    EXPECT_TRUE(remove_own_sibling(staging, 1));
    EXPECT_FALSE(win::exists(staging));
}

// ---- extract_package ----

struct ProgressCase {
    int members;
    std::vector<std::pair<double, std::string>> reports;
};

TEST_F(Staging, ExtractionReportsAfterEvery25thMemberAndTheLast) {
    const ProgressCase cases[] = {
        {60,
         {{0.4125, "Dosyalar çıkarılıyor… (25/60)"},
          {0.725, "Dosyalar çıkarılıyor… (50/60)"},
          {0.85, "Dosyalar çıkarılıyor… (60/60)"}}},
        {24, {{0.85, "Dosyalar çıkarılıyor… (24/24)"}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        ZipWriter z;
        for (int i = 0; i < c.members; ++i) z.file("f" + std::to_string(i) + ".txt", std::to_string(i));
        const std::string dir = path("x" + std::to_string(c.members));
        win::create_dirs(dir);
        std::vector<std::pair<double, std::string>> got;
        int files = extract_package(zip("p.zip", z), dir, [&](double f, const std::string& t) {
            got.emplace_back(f, t);
        });
        EXPECT_EQ(files, c.members);
        ASSERT_EQ(got.size(), c.reports.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.reports[i].first, 1e-9);
            EXPECT_EQ(got[i].second, c.reports[i].second);
        }
    }
}

TEST_F(Staging, ExtractionWritesEveryMemberAndCountsOnlyFiles) {
    std::string big(700 * 1024 + 17, '\0');  // several reader blocks
    std::mt19937 rng(7);
    for (char& ch : big) ch = static_cast<char>(rng());
    ZipWriter z;
    z.dir("_internal/").dir("_internal/empty/").file("_internal/big.bin", big).file("Kestrune.exe", "exe");
    z.file("ağaç/şükür.txt", "ünïcode").file("deep/a/b/c.txt", "c");
    win::create_dirs(path("out"));
    std::vector<double> fractions;
    int files = extract_package(zip("p.zip", z), path("out"), [&](double f, const std::string&) {
        fractions.push_back(f);
    }, 0.2, 0.6);
    EXPECT_EQ(files, 4);
    EXPECT_EQ(fractions, std::vector<double>{0.6});  // 6 members: only the last reports
    EXPECT_EQ(read_text(path("out\\_internal\\big.bin")), big);
    EXPECT_EQ(read_text(path("out\\ağaç\\şükür.txt")), "ünïcode");
    EXPECT_EQ(read_text(path("out\\deep\\a\\b\\c.txt")), "c");
    EXPECT_TRUE(win::is_real_dir(path("out\\_internal\\empty")));
}

// The setup reads its package archive where it lies in the executable, through
// the handle it holds from the start: another program moving the file away
// and putting a different one at its path changes nothing it reads.
TEST_F(Staging, AnArchiveInsideAnotherFileIsReadThroughTheHandleHeldNotThePath) {
    std::string big(300 * 1024 + 5, '\0');  // several reader blocks
    std::mt19937 rng(11);
    for (char& ch : big) ch = static_cast<char>(rng());
    ZipWriter z;
    z.file("Kestrune.exe", "exe").file("_internal/big.bin", big);
    const std::string archive = z.bytes();
    const std::string head(4096 + 3, 'H'), tail(77, 'T');
    const std::string carrier = path("setup.exe");
    std::string content = head;
    content.append(archive).append(tail);
    write_text(carrier, content);
    win::unique_file held(CreateFileW(win::long_path(carrier).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    ASSERT_TRUE(MoveFileW(win::long_path(carrier).c_str(), win::long_path(path("moved.exe")).c_str()));
    write_text(carrier, std::string(content.size(), 'X'));

    win::create_dirs(path("out"));
    const ArchiveOpener in_place = [&] { return open_archive_span(held.get(), head.size(), archive.size(), carrier); };
    EXPECT_EQ(extract_package(in_place, path("out"), {}), 2);
    EXPECT_EQ(read_text(path("out\\_internal\\big.bin")), big);
    EXPECT_EQ(read_text(path("out\\Kestrune.exe")), "exe");

    // A span that runs past the end of its file is a damaged package.
    const ArchiveOpener past_the_end = [&] {
        return open_archive_span(held.get(), head.size(), archive.size() + tail.size() + 1, carrier);
    };
    win::create_dirs(path("out2"));
    EXPECT_EQ(setup_error_code([&] { extract_package(past_the_end, path("out2"), {}); }), EXIT_PAYLOAD);
    EXPECT_TRUE(names_in(path("out2")).empty());
}

// Many members of mixed sizes in nested folders, the folder members listed
// after their files: unpacked on several workers, every member lands whole at
// its own path, and progress climbs in order to the end of its range.
TEST_F(Staging, ManyMembersOnSeveralWorkersLandWholeWithProgressInOrder) {
    std::mt19937 rng(11);
    ZipWriter z;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 240; ++i) {
        std::string content(i % 40 == 0 ? 300 * 1024 + i : 1 + rng() % 3000, '\0');
        for (char& ch : content) ch = static_cast<char>(rng());
        std::string name = "_internal/g" + std::to_string(i % 6) + "/s" + std::to_string(i % 4) + "/m" +
                           std::to_string(i) + ".bin";
        z.file(name, content);
        files.emplace_back(std::move(name), std::move(content));
    }
    for (int g = 0; g < 6; ++g) z.dir("_internal/g" + std::to_string(g) + "/");
    z.dir("_internal/").dir("_internal/empty/");
    win::create_dirs(path("out"));
    std::vector<std::pair<double, std::string>> got;
    const int count = extract_package(zip("p.zip", z), path("out"), [&](double f, const std::string& t) {
        got.emplace_back(f, t);
    });
    EXPECT_EQ(count, 240);
    for (const auto& [name, content] : files) {
        std::string rel = name;
        std::replace(rel.begin(), rel.end(), '/', '\\');
        ASSERT_EQ(read_text(path("out\\" + rel)), content) << name;
    }
    EXPECT_TRUE(win::is_real_dir(path("out\\_internal\\empty")));
    // 248 members: a report at 25, 50, ..., 225 and at the last.
    ASSERT_EQ(got.size(), 10u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const int done = i + 1 < got.size() ? 25 * static_cast<int>(i + 1) : 248;
        EXPECT_NEAR(got[i].first, 0.1 + 0.75 * done / 248.0, 1e-9);
        EXPECT_EQ(got[i].second, "Dosyalar çıkarılıyor… (" + std::to_string(done) + "/248)");
    }
}

// A compressed package: blocks cut at member starts (every fifth member) and
// before the central directory, unpacked by several workers, and the bytes
// they decode reach the digest whole and in order.
struct CompressedFixture {
    std::string zip, xz;
    explicit CompressedFixture(const ZipWriter& z, std::size_t every = 5)
        : zip(z.bytes()), xz(testing::xz_package_of(zip, every)) {}
    PackageOpener opener(const std::string& xz_path, std::uint64_t unpacked_limit, DigestSink* digest = nullptr) const {
        return [=, this] {
            return xz_package([xz_path] { return open_archive_file(xz_path); }, zip.size(), unpacked_limit, digest);
        };
    }
};

struct CollectDigest : DigestSink {
    std::mutex m;
    std::string bytes;
    void update(const void* d, std::size_t n) override {
        std::lock_guard<std::mutex> lock(m);
        bytes.append(static_cast<const char*>(d), n);
    }
};

TEST_F(Staging, ACompressedPackageUnpacksOnSeveralWorkersAndFeedsItsDigestInOrder) {
    std::mt19937 rng(5);
    ZipWriter z;
    z.file("Kestrune.exe", "exe").dir("_internal/");
    std::vector<std::pair<std::string, std::string>> files;
    std::uint64_t unpacked = 3;
    for (int i = 0; i < 60; ++i) {
        std::string content(i % 10 == 0 ? 200 * 1024 + i : 1 + rng() % 5000, '\0');
        for (char& ch : content) ch = static_cast<char>('a' + rng() % 4);  // compressible
        std::string name = "_internal/d" + std::to_string(i % 3) + "/m" + std::to_string(i) + ".txt";
        z.file(name, content);
        unpacked += content.size();
        files.emplace_back(std::move(name), std::move(content));
    }
    const CompressedFixture f(z);
    write_text(path("p.zip.xz"), f.xz);
    win::create_dirs(path("out"));
    CollectDigest digest;
    EXPECT_EQ(extract_package(f.opener(path("p.zip.xz"), unpacked, &digest), path("out"), {}), 61);
    for (const auto& [name, content] : files) {
        std::string rel = name;
        std::replace(rel.begin(), rel.end(), '/', '\\');
        ASSERT_EQ(read_text(path("out\\" + rel)), content) << name;
    }
    EXPECT_EQ(read_text(path("out\\Kestrune.exe")), "exe");
    EXPECT_TRUE(digest.bytes == f.zip);
}

// A member whose data is damaged, among many sound ones: the package message,
// and every worker has let go of its files once extract_package has returned,
// so the staging folder can be deleted at once.
TEST_F(Staging, ADamagedMemberAmongManyStopsEveryWorker) {
    ZipWriter z;
    for (int i = 0; i < 200; ++i) z.file("f" + std::to_string(i) + ".txt", "member " + std::to_string(i) + " body");
    std::string bytes = z.bytes();
    const std::size_t at = bytes.find("member 57 body");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x01;  // CRC-32 mismatch
    write_text(path("bad.zip"), bytes);
    win::create_dirs(path("out"));
    std::string message;
    EXPECT_EQ(setup_error_code([&] { extract_package(path("bad.zip"), path("out"), {}); }, &message), EXIT_PAYLOAD);
    EXPECT_EQ(message, PACKAGE_MESSAGE);
    EXPECT_TRUE(remove_tree(path("out")));
}

// Every refused package: exit code 4 with the package message, and nothing
// outside the staging folder (the sandbox holds nothing but it).
class HostilePackages : public Staging {
protected:
    void expect_refused(const std::string& zip_path, const std::string& what) {
        expect_refused_by([&](const std::string& stage) { extract_package(zip_path, stage, {}); }, what);
    }
    void expect_refused(const PackageOpener& open, const std::string& what) {
        expect_refused_by([&](const std::string& stage) { extract_package(open, stage, {}); }, what);
    }
    void expect_refused_by(const std::function<void(const std::string&)>& extract, const std::string& what) {
        SCOPED_TRACE(what);
        const std::string box = path("box");
        const std::string stage = box + "\\stage";
        remove_tree(box);
        win::create_dirs(stage);
        std::string message;
        EXPECT_EQ(setup_error_code([&] { extract(stage); }, &message), EXIT_PAYLOAD);
        expect_nothing_outside(box, message);
    }
    void expect_nothing_outside(const std::string& box, const std::string& message) {
        EXPECT_EQ(message, PACKAGE_MESSAGE);
        EXPECT_EQ(names_in(box), std::vector<std::string>{"stage"});
        for (const std::string& escaped : {path("escaped.txt"), root + "\\..\\escaped.txt",
                                           std::string("C:\\escaped.txt"), std::string("C:\\escaped")})
            EXPECT_FALSE(win::exists(escaped)) << escaped;
    }
};

TEST_F(HostilePackages, NamesThatWouldLeaveTheFolderOrAliasAnotherAreRefused) {
    const char* names[] = {"../escaped.txt",         "..\\escaped.txt",     "../../escaped.txt",
                           "a/../../escaped.txt",    "/escaped.txt",        "\\escaped.txt",
                           "C:escaped.txt",          "C:/escaped.txt",      "C:\\escaped.txt",
                           "//server/share/escaped", "\\\\?\\C:\\escaped.txt", "escaped.txt:stream",
                           "CON",                    "_internal/aux.dll",   "escaped.",
                           "escaped ",               "a/./escaped.txt",     "bad\x01name"};
    for (const char* name : names) {
        ZipWriter z;
        z.file("Kestrune.exe", "written before the bad member").file(name, "payload");
        expect_refused(zip("hostile.zip", z), name);
    }
    // Two members for one file (names differ only in letter case), and a
    // file whose name a folder needs.
    expect_refused(zip("dup.zip", ZipWriter().file("a.txt", "1").file("A.TXT", "2")), "duplicate");
    expect_refused(zip("clash.zip", ZipWriter().file("a", "file").file("a/b.txt", "x")), "file then folder");
    expect_refused(zip("clash2.zip", ZipWriter().dir("a/").file("a", "x")), "folder then file");
}

TEST_F(HostilePackages, DamagedArchivesAreRefused) {
    const char* src = std::getenv("KES_SOURCE_DIR");
    ASSERT_TRUE(src && *src) << "KES_SOURCE_DIR is set by CTest";
    std::string dir = std::string(src[0] == '/' ? "Z:" : "") + src + "/installer/engine/archive/testdata/zip/hostile";
    std::vector<std::string> names = win::list_dir(dir);
    ASSERT_GT(names.size(), 20u);
    for (const std::string& name : names) expect_refused(dir + "\\" + name, name);
}

// Hostile compressed packages: cut short, a bit flipped in a block, a block
// that holds more than the package says it unpacks to, an index that lies
// about a block's size, a name that would leave the folder (judged before
// anything is written, though its block is the first).
TEST_F(HostilePackages, DamagedCompressedPackagesAreRefused) {
    ZipWriter z;
    for (int i = 0; i < 12; ++i) z.file("f" + std::to_string(i) + ".txt", std::string(3000 + i, 'a' + i));
    const CompressedFixture f(z, 4);
    const std::uint64_t unpacked = 12 * 3000 + 66;
    auto saved = [&](const std::string& name, const std::string& bytes) {
        write_text(path(name), bytes);
        return path(name);
    };
    std::string flipped = f.xz;
    flipped[12 + 24] ^= 0x04;  // in the first block's compressed data
    const std::size_t first_cut = f.xz.find(std::string("\xFD" "7zXZ", 6), 1);
    ASSERT_NE(first_cut, std::string::npos);
    MemorySource src(f.zip);
    const std::size_t second_member = static_cast<std::size_t>(ZipReader(src).entries()[4].local_header_offset);
    const std::string lying = testing::xz_stream(f.zip.substr(0, second_member), second_member + 10) +
                              f.xz.substr(first_cut);
    ZipWriter escaping;
    escaping.file("../escaped.txt", "x").file("f1.txt", std::string(5000, 'b'));
    const CompressedFixture e(escaping, 1);

    expect_refused(f.opener(saved("cut.xz", f.xz.substr(0, f.xz.size() - 9)), unpacked), "cut short at the end");
    expect_refused(f.opener(saved("cut2.xz", f.xz.substr(0, f.xz.size() / 2)), unpacked), "cut in half");
    expect_refused(f.opener(saved("flip.xz", flipped), unpacked), "bit flipped in a block");
    expect_refused(f.opener(saved("bomb.xz", f.xz), unpacked - 1), "members hold more than unpacked_bytes");
    expect_refused(f.opener(saved("lies.xz", lying), unpacked), "the index lies about a block's size");
    expect_refused(e.opener(saved("esc.xz", e.xz), 5001), "a name that leaves the folder");
}

TEST_F(Staging, UnreadableArchiveIsNotReportedAsADamagedPackage) {
    win::create_dirs(path("out"));
    EXPECT_THROW(extract_package(path("missing.zip"), path("out"), {}), win::OsError);
}

// ---- swap_into_place ----

TEST_F(Staging, FreshSwapIsOneRenameIntoAnAbsentOrEmptyFolder) {
    for (bool existing_empty : {false, true}) {
        SCOPED_TRACE(existing_empty);
        remove_tree(target);
        if (existing_empty) win::create_dirs(target);
        make_staging("2.0");
        swap_into_place(staging, target, backup);
        expect_version("2.0");
        EXPECT_FALSE(win::exists(join_path(target, STAGING_TAG)));
        EXPECT_FALSE(win::exists(staging));
        EXPECT_FALSE(win::exists(backup));
    }
}

TEST_F(Staging, UpdateReplacesOwnedEntriesAndKeepsTheUsersFiles) {
    install("1.0", app("1.0").file("old_only.dll", "gone in 2.0"));
    write_text(target + "\\notes.txt", "mine");
    write_text(target + "\\_internal_user\\x", "mine too");

    make_staging("2.0");
    swap_into_place(staging, target, backup);

    expect_version("2.0");
    EXPECT_EQ(read_text(target + "\\notes.txt"), "mine");
    EXPECT_EQ(read_text(target + "\\_internal_user\\x"), "mine too");
    EXPECT_FALSE(win::exists(target + "\\old_only.dll"));
    EXPECT_FALSE(win::exists(target + "\\" + STAGING_TAG));
    EXPECT_FALSE(win::exists(staging));
    EXPECT_FALSE(win::exists(backup));
}

// Windows refuses to rename a folder that holds an open file; Wine allows it.
// So the held entry is a top-level file, which both refuse to move.
TEST_F(Staging, OldEntryHeldOpenFailsAfterSixTriesAndTheOldVersionStaysWhole) {
    install("1.0");
    make_staging("2.0");
    PauseRecorder rec;
    {
        // The marker is the last old entry to move: the executable and
        // _internal are in the backup by then and must come back.
        auto held = hold_file(target + "\\" + MARKER_NAME);
        std::string message;
        EXPECT_EQ(setup_error_code([&] { swap_into_place(staging, target, backup); }, &message), EXIT_RUNNING);
        EXPECT_NE(message.find(win::error_text(ERROR_SHARING_VIOLATION)), std::string::npos) << message;
    }
    EXPECT_EQ(rec.pauses, std::vector<double>(6, 0.5));
    expect_version("1.0");
    EXPECT_FALSE(win::exists(backup));
    EXPECT_EQ(read_text(staging + "\\Kestrune.exe"), "exe 2.0");
}

// A removal after the swap that fails (the staging folder's tag held open
// without delete sharing) leaves the update standing and reaches the log with
// the step, the folder, and the call, the path and the code that failed.
TEST_F(Staging, AStagingFolderThatCannotBeRemovedAfterTheSwapIsLogged) {
    install("1.0");
    make_staging("2.0");
    PauseRecorder rec;
    const std::string tag = join_path(staging, STAGING_TAG);
    {
        auto held = hold_file(tag);
        swap_into_place(staging, target, backup);
    }
    expect_version("2.0");
    EXPECT_FALSE(win::exists(backup));
    EXPECT_TRUE(win::is_file(tag)) << "the folder that stays keeps its tag";
    std::vector<std::string> lines = log_messages();
    std::erase_if(lines, [](const std::string& line) { return line.find("silinemedi") == std::string::npos; });
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log_messages());
    EXPECT_EQ(lines[0], "hazırlık klasörü silinemedi: " + staging + " [adım: remove staging; çağrı: NtCreateFile; yol: " +
                            tag + "; kod: " + std::to_string(ERROR_SHARING_VIOLATION) + "]");
}

TEST_F(Staging, InstallAndUpdateWorkBeyond260Characters) {
    std::string deep = path("deep");
    while (deep.size() < 250) deep += "\\abcdefghijklmnopqrstuvwxyz0123456789";
    target = deep + "\\Kestrune";
    staging = sibling(target, STAGING_SUFFIX);
    backup = sibling(target, BACKUP_SUFFIX);
    install("1.0");
    install("2.0");
    expect_version("2.0");
    EXPECT_GT((target + "\\_internal\\sub\\data.bin").size(), 260u);
    EXPECT_FALSE(win::exists(staging));
    EXPECT_FALSE(win::exists(backup));
}

// ---- bind_install_step ----

// The procedure's work, recorded by the name of the step that asks for it.
struct RecordedWork final : ProcedureWork {
    std::vector<std::string> done;
    void copy_uninstaller() override { done.push_back("uninstaller"); }
    void await_digest() override { done.push_back("await digest"); }
    void create_shortcuts() override { done.push_back("shortcuts"); }
    void write_registration() override { done.push_back("registration"); }
    void remove_previous() override { done.push_back("remove previous"); }
    void preseed_language() override { done.push_back("language"); }
    void write_consent() override { done.push_back("consent"); }
    void write_map_services() override { done.push_back("map services"); }
};

// Every step that any situation's plan holds binds to work, under its own
// name (the log and the crash points know it by that): a step of the
// procedure to the procedure's work for that step, any other to the staging
// part's own. Everything after the swap is best-effort with a log text of its
// own, so nothing after it takes the new version back. Without a procedure the
// staging part alone binds (what the crash tests run), and no step of the
// procedure's work does.
TEST_F(Staging, EveryStepOfEveryPlanIsBoundToItsWork) {
    StagingRun run{swap_place(target), {}, "2.0", {}};
    std::set<std::string> seen;
    for (int bits = 0; bits < 128; ++bits) {
        const InstallSituation situation{.overlapped = (bits & 1) != 0,
                                         .delta = (bits & 64) != 0,
                                         .with_steps_after_swap = (bits & 2) != 0,
                                         .shortcuts = (bits & 4) != 0,
                                         .registry = (bits & 8) != 0,
                                         .previous = (bits & 16) != 0,
                                         .map_services = (bits & 32) != 0};
        bool swapped = false;
        for (InstallStep step : plan_install(situation)) {
            const std::string name(step_name(step));
            SCOPED_TRACE("situation " + std::to_string(bits) + ", step " + name);
            seen.insert(name);
            RecordedWork work;
            Step bound;
            ASSERT_NO_THROW(bound = bind_install_step(step, run, &work)) << "unbound";
            EXPECT_EQ(bound.name, name);
            ASSERT_TRUE(bound.act) << "bound to no work";
            EXPECT_EQ(bound.best_effort, swapped);
            EXPECT_EQ(bound.failure_log.empty(), !swapped);
            bool staging_part = true;
            try {
                (void)bind_install_step(step, run, nullptr);
            } catch (const std::logic_error&) {
                staging_part = false;
            }
            if (!staging_part) {
                bound.act();
                EXPECT_EQ(work.done, std::vector<std::string>{name}) << "bound to another step's work";
            }
            swapped = swapped || step == InstallStep::swap;
        }
        EXPECT_TRUE(swapped);
    }
    // The crash tests' helper binds the staging part alone, without a procedure.
    for (InstallStep step : plan_install({})) EXPECT_NO_THROW((void)bind_install_step(step, run, nullptr)) << step_name(step);
    // Every value of InstallStep (they count from 0; step_name has no name
    // for the first number past them) is in some plan.
    std::set<std::string> all;
    for (int v = 0; step_name(static_cast<InstallStep>(v)) != "?"; ++v)
        all.insert(std::string(step_name(static_cast<InstallStep>(v))));
    EXPECT_EQ(seen, all);
}

// ---- recover_backup ----

TEST_F(Staging, RecoverBackupPutsTheProgramBackOnlyWhenTheTargetLacksIt) {
    auto make_backup = [&] {
        remove_tree(backup);
        write_text(join_path(backup, STAGING_TAG), APP_ID);
        write_text(backup + "\\_internal\\core.dll", "old core");
        write_text(backup + "\\uninstall.exe", "old uninstaller");
    };

    // Only a file of the user's in the target: both entries come back.
    write_text(target + "\\notes.txt", "mine");
    make_backup();
    EXPECT_TRUE(recover_backup(target, backup));
    EXPECT_EQ(read_text(target + "\\_internal\\core.dll"), "old core");
    EXPECT_EQ(read_text(target + "\\uninstall.exe"), "old uninstaller");
    EXPECT_EQ(names_in(backup), std::vector<std::string>{STAGING_TAG});
    EXPECT_NE(log_text().find("yarım kalmış kurulumun yedeği geri kondu: 2 öğe ← " + backup), std::string::npos);

    // The program is in place: the backup is stale and nothing moves.
    write_text(target + "\\Kestrune.exe", "exe");
    make_backup();
    EXPECT_FALSE(recover_backup(target, backup));
    EXPECT_EQ(names_in(backup), (std::vector<std::string>{STAGING_TAG, "_internal", "uninstall.exe"}));

    // A taken name stays in the backup; a missing target folder is created.
    remove_tree(target);
    write_text(target + "\\uninstall.exe", "newer");
    make_backup();
    EXPECT_TRUE(recover_backup(target, backup));
    EXPECT_EQ(read_text(target + "\\uninstall.exe"), "newer");
    EXPECT_EQ(names_in(backup), (std::vector<std::string>{STAGING_TAG, "uninstall.exe"}));
    remove_tree(target);
    make_backup();
    EXPECT_TRUE(recover_backup(target, backup));
    EXPECT_TRUE(win::is_dir(target + "\\_internal"));
}

TEST_F(Staging, RecoverBackupLeavesForeignAndProgramlessBackupsAlone) {
    write_text(backup + "\\_internal\\core.dll", "not tagged");
    EXPECT_FALSE(recover_backup(target, backup));
    EXPECT_FALSE(win::exists(target));

    remove_tree(backup);
    write_text(join_path(backup, STAGING_TAG), APP_ID);
    write_text(backup + "\\uninstall.exe", "only the uninstaller");
    EXPECT_FALSE(recover_backup(target, backup));
    EXPECT_FALSE(win::exists(target));
    EXPECT_TRUE(log_text().empty());
}

// ---- recover_staging ----

// What an update cut short while moving the new entries in leaves: the old
// version's own entries in the backup, the first new entries (in name order)
// in the installation folder, the rest and the new marker in the staging folder.
TEST_F(Staging, RecoverStagingTakesBackWhatACutShortSwapMovedIn) {
    install("1.0");
    write_text(target + "\\notes.txt", "mine");
    write_text(target + "\\Extras\\x.txt", "mine too");
    write_text(join_path(backup, STAGING_TAG), APP_ID);
    for (const std::string& name : owned_entries(target))
        if (win::exists(join_path(target, name))) rename_once(join_path(target, name), join_path(backup, name));
    win::create_dirs(staging);
    write_text(join_path(staging, STAGING_TAG), APP_ID);
    extract_package(zip("new.zip", app("2.0").file("README.txt", "readme 2.0")), staging, {});
    write_marker(staging, "2.0");
    for (const char* name : {"Kestrune.exe", "README.txt"})
        rename_once(join_path(staging, name), join_path(target, name));

    EXPECT_TRUE(recover_staging(target, staging, backup));
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"Extras", "notes.txt"}));
    EXPECT_EQ(read_text(staging + "\\Kestrune.exe"), "exe 2.0");
    EXPECT_EQ(read_text(staging + "\\README.txt"), "readme 2.0");
    EXPECT_NE(log_text().find("yarım kalmış kurulumun yeni öğeleri geri alındı: 2 öğe → " + staging),
              std::string::npos);
    EXPECT_FALSE(recover_staging(target, staging, backup));  // nothing left to take back

    // The folder is as before the swap, so the ordinary repair and install follow.
    EXPECT_TRUE(recover_backup(target, backup));
    expect_version("1.0");
    install("2.0", app("2.0").file("README.txt", "readme 2.0"));
    expect_version("2.0");
    EXPECT_EQ(read_text(target + "\\README.txt"), "readme 2.0");
    EXPECT_EQ(read_text(target + "\\notes.txt"), "mine");
    EXPECT_EQ(read_text(target + "\\Extras\\x.txt"), "mine too");
}

// Only an entry that the staged marker names, that the staging folder lacks
// and that the installation folder holds is ever moved, and only when both
// siblings are the setup's own.
TEST_F(Staging, RecoverStagingMovesNothingElse) {
    struct Case {
        const char* what;
        bool backup;
        bool tagged;
        bool marker;
        bool moves;
    };
    const Case cases[] = {
        {"a cut-short swap", true, true, true, true},
        {"no backup folder", false, true, true, false},
        {"staging folder not the setup's own", true, false, true, false},
        {"staging folder without a marker", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(target);
        remove_tree(staging);
        remove_tree(backup);
        if (c.backup) write_text(join_path(backup, STAGING_TAG), APP_ID);
        make_staging("2.0");
        write_text(staging + "\\README.txt", "readme 2.0");
        if (c.marker)
            write_marker(staging, "2.0");  // names README.txt as well
        else
            DeleteFileW(win::long_path(join_path(staging, MARKER_NAME)).c_str());
        if (!c.tagged) {
            DeleteFileW(win::long_path(join_path(staging, STAGING_TAG)).c_str());
            write_text(staging + "\\letter.docx", "not claimed by the marker");
        }
        write_text(target + "\\notes.txt", "mine");
        write_text(target + "\\README.txt", "the user's own readme");  // the staging folder has its own
        rename_once(staging + "\\Kestrune.exe", target + "\\Kestrune.exe");

        EXPECT_EQ(recover_staging(target, staging, backup), c.moves);
        EXPECT_EQ(win::exists(target + "\\Kestrune.exe"), !c.moves);
        EXPECT_EQ(win::exists(staging + "\\Kestrune.exe"), c.moves);
        EXPECT_EQ(read_text(target + "\\README.txt"), "the user's own readme");
        EXPECT_EQ(read_text(staging + "\\README.txt"), "readme 2.0");
        EXPECT_EQ(read_text(target + "\\notes.txt"), "mine");
    }
}

}  // namespace
}  // namespace kes
