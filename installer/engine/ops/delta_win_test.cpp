// A delta's base checked and its new version built in the staging folder, on
// real folders: what is made, and that every base that does not fit and every
// patch that lies is refused before the installed version changes.
#include "installer/engine/ops/delta.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/path_text.h"
#include "installer/base/sha256_win.h"
#include "installer/engine/archive/lzma_patch.h"
#include "installer/engine/core/marker.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"
#include "tests/support/files_win.h"
#include "tests/support/pause_recorder.h"
#include "tests/support/sandbox_win.h"
#include "tests/support/temp_dir.h"

namespace kes {
namespace {

using testing::read_text;
using testing::write_text;

const std::string OLD_EXE = "program 1.0 " + std::string(3000, 'x') + " end of 1.0";
const std::string NEW_EXE = "program 2.0 " + std::string(3000, 'x') + " end of 2.0 and more";

DeltaFile same(const std::string& name, const std::string& base, const std::string& bytes) {
    return {.name = name, .size = bytes.size(), .sha256 = win::sha256_hex(bytes), .from = DeltaSource::same,
            .base = base, .base_size = bytes.size(), .base_sha256 = win::sha256_hex(bytes)};
}

std::string patch_of(const std::string& base, const std::string& result) {
    return lzma_patch_header(base.size(), win::sha256(base), result.size(), win::sha256(result)) +
           encode_lzma_patch(base, result);
}

int code_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const SetupError& e) {
        return e.code;
    }
    return -1;
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const std::string& name : win::list_dir(dir)) {
        const std::string p = join_path(dir, name);
        if (win::is_real_dir(p)) {
            for (auto& [k, v] : tree(p)) out[name + "\\" + k] = v;
            out[name + "\\"] = "";
        } else {
            out[name] = read_text(p);
        }
    }
    return out;
}

class Delta : public testing::SandboxTest {
public:
    void SetUp() override {
        SandboxTest::SetUp();
        set_language("en");
        place = swap_place(path("Apps\\Kestrune"));
        write_text(join_path(place.folder, "Kestrune.exe"), OLD_EXE);
        write_text(join_path(place.folder, "_internal\\core.dll"), "core, unchanged");
        write_text(join_path(place.folder, "README.txt"), "read me");
        write_marker(place.folder, "1.0.0");

        patches = patch_of(OLD_EXE, NEW_EXE);
        manifest.base_version = "1.0.0";
        manifest.version = "2.0.0";
        manifest.files = {
            {.name = "Kestrune.exe", .size = NEW_EXE.size(), .sha256 = win::sha256_hex(NEW_EXE),
             .from = DeltaSource::patch, .base = "Kestrune.exe", .base_size = OLD_EXE.size(),
             .base_sha256 = win::sha256_hex(OLD_EXE), .patch_offset = 0, .patch_size = patches.size()},
            same("_internal/core.dll", "_internal/core.dll", "core, unchanged"),
            same("_internal/docs/README.txt", "README.txt", "read me"),  // moved
            {.name = "_internal/new.txt", .size = 3, .sha256 = win::sha256_hex("new"), .from = DeltaSource::whole},
        };
    }

    // The staging folder as the extraction leaves it: the files that travel whole.
    void unpack_whole_files() { write_text(join_path(place.staging, "_internal\\new.txt"), "new"); }

    int assemble() { return assemble_delta(manifest, patches, place, {}, 0.3, 0.85); }

    SwapPlace place;
    DeltaManifest manifest;
    std::string patches;
};

TEST_F(Delta, BuildsTheNewVersionBesideTheInstalledOneWithoutTouchingIt) {
    const auto installed = tree(place.folder);
    // A staging folder left by a run stopped before its swap, or a backup a
    // finished update could not delete, beside a whole base is no reason to
    // refuse (the install clears them first).
    win::create_dirs(place.staging);
    write_text(join_path(place.backup, "_internal\\old.dll"), "stale");
    check_delta_base(manifest, place);
    unpack_whole_files();
    EXPECT_EQ(assemble(), 3);

    EXPECT_EQ(read_text(join_path(place.staging, "Kestrune.exe")), NEW_EXE);
    EXPECT_EQ(read_text(join_path(place.staging, "_internal\\core.dll")), "core, unchanged");
    EXPECT_EQ(read_text(join_path(place.staging, "_internal\\docs\\README.txt")), "read me");
    EXPECT_EQ(read_text(join_path(place.staging, "_internal\\new.txt")), "new");
    EXPECT_EQ(tree(place.folder), installed);

    // An unchanged file is the installed file under a second name, not a copy.
    win::unique_file f(CreateFileW(win::long_path(join_path(place.staging, "_internal\\core.dll")).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
    ASSERT_TRUE(f);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(f.get(), &info));
    EXPECT_EQ(info.nNumberOfLinks, 2u);
}

// The step's own text from its start: the patches, decoded one after the
// other, are its slow part, and the step before it had another text.
TEST_F(Delta, SaysItsStepAsItBeginsAndAfterEveryPatch) {
    check_delta_base(manifest, place);
    unpack_whole_files();
    std::vector<std::pair<double, std::string>> said;
    bool patched_before_the_first_word = false;
    const Progress progress = [&](double fraction, const std::string& text) {
        if (said.empty()) patched_before_the_first_word = win::exists(join_path(place.staging, "Kestrune.exe"));
        said.emplace_back(fraction, text);
    };
    EXPECT_EQ(assemble_delta(manifest, patches, place, progress, 0.3, 0.85), 3);
    // The unchanged files are taken by other threads meanwhile: how far they
    // got when the patch is done varies, the first and the last word do not.
    ASSERT_GE(said.size(), 2u);
    EXPECT_FALSE(patched_before_the_first_word);
    EXPECT_DOUBLE_EQ(said.front().first, 0.3);
    EXPECT_EQ(said.front().second, "Preparing files… (0/3)");
    EXPECT_DOUBLE_EQ(said.back().first, 0.85);
    EXPECT_EQ(said.back().second, "Preparing files… (3/3)");
    for (std::size_t i = 1; i < said.size(); ++i) EXPECT_GE(said[i].first, said[i - 1].first);
}

// What does not fit is refused with exit code 6 (the base) or 4 (the
// package), and the installed version stays as it was.
TEST_F(Delta, RefusesWhatDoesNotFitBeforeTheInstalledVersionChanges) {
    struct Case {
        const char* what;
        std::function<void(Delta&)> make;
        bool at_check;  // refused by check_delta_base already (else by assemble_delta)
        int code;
    };
    auto installed = [](Delta& t, const char* rel) { return join_path(t.place.folder, rel); };
    const Case cases[] = {
        {"nothing installed", [](Delta& t) { testing::remove_tree(t.place.folder); }, true, EXIT_DELTA_BASE},
        {"another version", [](Delta& t) { write_marker(t.place.folder, "1.5.0"); }, true, EXIT_DELTA_BASE},
        {"no marker", [&](Delta& t) { DeleteFileW(win::long_path(installed(t, MARKER_NAME.c_str())).c_str()); },
         true, EXIT_DELTA_BASE},
        {"a base file missing", [&](Delta& t) { DeleteFileW(win::long_path(installed(t, "README.txt")).c_str()); },
         true, EXIT_DELTA_BASE},
        {"a base file of another size", [&](Delta& t) { write_text(installed(t, "README.txt"), "read me!"); }, true,
         EXIT_DELTA_BASE},
        {"a folder where a base file was",
         [&](Delta& t) {
             DeleteFileW(win::long_path(installed(t, "README.txt")).c_str());
             win::create_dirs(installed(t, "README.txt"));
         },
         true, EXIT_DELTA_BASE},
        {"an update cut short after its first move",
         [&](Delta& t) {
             win::create_dirs(t.place.backup);
             MoveFileW(win::long_path(installed(t, "Kestrune.exe")).c_str(),
                       win::long_path(join_path(t.place.backup, "Kestrune.exe")).c_str());
         },
         true, EXIT_DELTA_BASE},
        {"an unchanged file changed in one byte",
         [&](Delta& t) { write_text(installed(t, "_internal\\core.dll"), "core, unchangeD"); }, false,
         EXIT_DELTA_BASE},
        {"a patched file's base changed in one byte",
         [&](Delta& t) {
             std::string b = OLD_EXE;
             b[100] = 'y';
             write_text(installed(t, "Kestrune.exe"), b);
         },
         false, EXIT_DELTA_BASE},
        {"a patch that decodes to other bytes",
         [](Delta& t) {
             std::string other = NEW_EXE;
             other[50] = '!';
             const std::string forged = patch_of(OLD_EXE, other);
             t.patches = patch_of(OLD_EXE, NEW_EXE).substr(0, LZMA_PATCH_HEADER_SIZE) +
                         forged.substr(LZMA_PATCH_HEADER_SIZE);
             t.manifest.files[0].patch_size = t.patches.size();
         },
         false, EXIT_PAYLOAD},
        {"a patch whose header names another result",
         [](Delta& t) {
             std::string other = NEW_EXE;
             other[50] = '!';
             t.patches = patch_of(OLD_EXE, other);
             t.manifest.files[0].patch_size = t.patches.size();
         },
         false, EXIT_PAYLOAD},
        {"a cut-short patch", [](Delta& t) { t.manifest.files[0].patch_size -= 10; }, false, EXIT_PAYLOAD},
        {"a patch held in memory declared larger than memory allows",
         [](Delta& t) {
             const std::uint64_t huge = DELTA_PATCH_FILE_LIMIT;
             t.patches = lzma_patch_header(OLD_EXE.size(), win::sha256(OLD_EXE), huge, std::string(32, 'h')) +
                         encode_lzma_patch(OLD_EXE, NEW_EXE);
             t.manifest.files[0].size = huge;
             t.manifest.files[0].sha256 = win::digest_hex(std::string(32, 'h'));
             t.manifest.files[0].patch_size = t.patches.size();
         },
         false, EXIT_PAYLOAD},
        {"a file that travels whole missing from the package", [](Delta& t) { t.manifest.files[3].name = "gone.txt"; },
         false, EXIT_PAYLOAD},
        {"a file that travels whole other than described",
         [](Delta& t) { t.manifest.files[3].sha256 = win::sha256_hex("old"); }, false, EXIT_PAYLOAD},
        {"a file that travels whole of another size", [](Delta& t) { t.manifest.files[3].size = 1ull << 45; }, false,
         EXIT_PAYLOAD},
        {"the package carrying a file made from the installation",
         [](Delta& t) { write_text(join_path(t.place.staging, "_internal\\core.dll"), "planted"); },
         false, EXIT_PAYLOAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.make(*this);
        const auto installed_before = win::is_dir(place.folder) ? tree(place.folder) : decltype(tree("")){};
        const int checked = code_of([&] { check_delta_base(manifest, place); });
        if (c.at_check) {
            EXPECT_EQ(checked, c.code);
        } else {
            EXPECT_EQ(checked, -1);
            unpack_whole_files();
            EXPECT_EQ(code_of([&] { assemble(); }), c.code);
        }
        EXPECT_EQ(win::is_dir(place.folder) ? tree(place.folder) : decltype(tree("")){}, installed_before);
        const std::string log = log_text();
        EXPECT_NE(log.find(c.code == EXIT_DELTA_BASE ? "delta tabanı uymuyor: " : "delta "), std::string::npos) << log;
    }
}

// A file too large to hold with its base in memory comes from a windowed
// patch, a segment at a time against the installed file; segments that
// decode to other bytes than the patch's header names are the package's
// failure, with the installed version untouched.
TEST_F(Delta, AWindowedPatchMakesItsFileSegmentBySegment) {
    std::string old_big;
    for (int i = 0; old_big.size() < 300000; ++i) old_big += "record " + std::to_string(i * 7919 % 100003) + ";";
    std::string new_big = old_big;
    new_big.insert(1000, "inserted early, shifting the rest");
    new_big.replace(200000, 5, "CHANG");
    auto windowed = [&](const std::string& decodes_to) {
        return lzma_patch_header(old_big.size(), win::sha256(old_big), new_big.size(), win::sha256(new_big), true) +
               encode_windowed_lzma_patch(old_big, decodes_to, LZMA_WINDOW_MIN, LZMA_WINDOW_MIN);
    };
    std::string lying = new_big;
    lying[250000] ^= 1;
    for (const auto& [decodes_to, code] : {std::pair{new_big, 0}, std::pair{lying, EXIT_PAYLOAD}}) {
        TearDown();
        SetUp();
        write_text(join_path(place.folder, "_internal\\big.dat"), old_big);
        const std::string patch = windowed(decodes_to);
        manifest.files.push_back({.name = "_internal/big.dat", .size = new_big.size(),
                                  .sha256 = win::sha256_hex(new_big), .from = DeltaSource::patch,
                                  .base = "_internal/big.dat", .base_size = old_big.size(),
                                  .base_sha256 = win::sha256_hex(old_big), .patch_offset = patches.size(),
                                  .patch_size = patch.size()});
        patches += patch;
        const auto installed = tree(place.folder);
        check_delta_base(manifest, place);
        unpack_whole_files();
        if (code == 0) {
            EXPECT_EQ(assemble(), 4);
            EXPECT_EQ(read_text(join_path(place.staging, "_internal\\big.dat")), new_big);
        } else {
            EXPECT_EQ(code_of([&] { assemble(); }), code);
            EXPECT_NE(log_text().find("delta yaması uygulanamadı: _internal/big.dat"), std::string::npos);
        }
        EXPECT_EQ(tree(place.folder), installed);
    }
}

// A program that keeps a base file open for writing (a sync client, a
// scanner) is waited for within the bound of the swap's tries; then the run
// ends as with a file in use, the installation untouched.
TEST_F(Delta, ABaseFileAnotherProgramWritesIsWaitedForThenInUse) {
    auto hold_for_writing = [&] {
        return win::unique_file(CreateFileW(win::long_path(join_path(place.folder, "_internal\\core.dll")).c_str(),
                                            GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    };
    {
        testing::PauseRecorder pauses;
        win::unique_file held = hold_for_writing();
        ASSERT_TRUE(held);
        const auto installed = tree(place.folder);
        check_delta_base(manifest, place);  // names and sizes: the holder is met where the file is read
        unpack_whole_files();
        EXPECT_EQ(code_of([&] { assemble(); }), EXIT_RUNNING);
        EXPECT_EQ(pauses.pauses.size(), 5u);
        EXPECT_EQ(tree(place.folder), installed);
        testing::remove_tree(place.staging);
    }
    {
        // Let go of while the run waits: the run goes on.
        testing::PauseRecorder pauses;
        win::unique_file held = hold_for_writing();
        pauses.on_pause = [&](int n) {
            if (n == 2) held.reset();
        };
        unpack_whole_files();
        EXPECT_EQ(assemble(), 3);
        EXPECT_EQ(read_text(join_path(place.staging, "_internal\\core.dll")), "core, unchanged");
    }
}

TEST_F(Delta, TheRefusalNamesBothVersionsAndTheFullSetup) {
    write_marker(place.folder, "1.5.0");
    try {
        check_delta_base(manifest, place);
        FAIL() << "no refusal";
    } catch (const SetupError& e) {
        EXPECT_EQ(e.code, EXIT_DELTA_BASE);
        EXPECT_EQ(std::string(e.what()),
                  "This update applies only to an unchanged installation of Kestrune 1.0.0; installed on this "
                  "computer: 1.5.0. Use the full setup of version 2.0.0 instead.");
    }
    EXPECT_NE(log_text().find("delta tabanı uymuyor: kurulu sürüm başka: " + place.folder +
                              " (kurulu: 1.5.0, gereken: 1.0.0)"),
              std::string::npos);
}

}  // namespace
}  // namespace kes
