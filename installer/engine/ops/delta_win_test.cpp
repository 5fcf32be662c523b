// A delta applied on the real file system (Windows build, run under Wine):
// the new version built in the staging folder from the installed files and
// the patches, and the refusal of an installation that is not the base.
#include "installer/engine/ops/delta.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/path_text.h"
#include "installer/base/sha256_win.h"
#include "installer/engine/archive/lzma_patch.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/ops/fileops.h"
#include "installer/engine/ops/siblings.h"
#include "installer/foundation/setup_error.h"
#include "installer/i18n/i18n.h"
#include "tests/support/files_win.h"
#include "tests/support/sandbox_win.h"

namespace kes {
namespace {

using testing::read_text;
using testing::write_text;

// The code of the SetupError that `fn` raises, or -1 when it raises none.
template <typename Fn>
int setup_error_code(Fn fn) {
    try {
        fn();
    } catch (const SetupError& e) {
        return e.code;
    }
    return -1;
}

std::string windows_path(std::string_view member) {
    std::string p(member);
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// Bytes that differ from file to file and do not compress to nothing.
std::string content(const std::string& seed, std::size_t size) {
    std::string out;
    std::uint32_t x = 2166136261u;
    for (char c : seed) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<char>('a' + (x >> 16) % 26));
    }
    return out;
}

// Version 1.0.0 installed in Apps\Kestrune, and the delta to 1.1.0: many
// files taken as installed (one of them under a new name), two patched, one
// carried whole (already in the staging folder, as the extraction leaves it).
class Delta : public testing::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        set_language("tr");
        folder = path("Apps\\Kestrune");
        place = swap_place(folder);
        manifest.base_version = "1.0.0";
        manifest.version = "1.1.0";

        install("Kestrune.exe", content("exe", 3000));
        for (int i = 0; i < SAME_FILES; ++i) {
            const std::string name = "_internal/lib/m" + std::to_string(i) + ".dll";
            const std::string bytes = content(name, 2000 + 37 * static_cast<std::size_t>(i));
            install(name, bytes);
            add_same(name, name, bytes);
        }
        install("_internal/old_name.dat", content("renamed", 5000));
        add_same("_internal/new_name.dat", "_internal/old_name.dat", content("renamed", 5000));
        add_same("Kestrune.exe", "Kestrune.exe", content("exe", 3000));
        for (const char* name : {"_internal/core.dll", "_internal/sub/engine.bin"}) {
            std::string base = content(name, 40000);
            std::string result = base;
            result.replace(1000, 50, content("edit", 80));
            result[30000] ^= 0x55;
            install(name, base);
            add_patch(name, base, result);
        }
        write_marker(folder, "1.0.0");

        win::create_dirs(join_path(place.staging, "_internal\\sub"));
        win::create_dirs(join_path(place.staging, "_internal\\lib"));
        const std::string whole = content("whole", 700);
        write_text(join_path(place.staging, "_internal\\added.json"), whole);
        add_file("_internal/added.json", whole, DeltaSource::whole);
    }

    void install(const std::string& member, const std::string& bytes) {
        write_text(join_path(folder, windows_path(member)), bytes);
    }
    // The new version's file `name` with `bytes`, made as `from` says.
    DeltaFile& add_file(const std::string& name, const std::string& bytes, DeltaSource from) {
        DeltaFile& f = manifest.files.emplace_back();
        f.name = name;
        f.size = bytes.size();
        f.sha256 = win::sha256_hex(bytes);
        f.from = from;
        expected[name] = bytes;
        return f;
    }
    void add_same(const std::string& name, const std::string& base, const std::string& bytes) {
        DeltaFile& f = add_file(name, bytes, DeltaSource::same);
        f.base = base;
        f.base_size = bytes.size();
        f.base_sha256 = f.sha256;
    }
    void add_patch(const std::string& name, const std::string& base, const std::string& result) {
        const std::string patch = lzma_patch_header(base.size(), win::sha256(base), result.size(), win::sha256(result)) +
                                  encode_lzma_patch(base, result);
        DeltaFile& f = add_file(name, result, DeltaSource::patch);
        f.base = name;
        f.base_size = base.size();
        f.base_sha256 = win::sha256_hex(base);
        f.patch_offset = patches.size();
        f.patch_size = patch.size();
        patches += patch;
    }

    // The installation's files and their bytes.
    std::map<std::string, std::string> installed() const {
        std::map<std::string, std::string> out;
        std::vector<std::string> todo{""};
        while (!todo.empty()) {
            const std::string rel = todo.back();
            todo.pop_back();
            for (const std::string& name : win::list_dir(join_path(folder, rel))) {
                const std::string child = rel.empty() ? name : rel + "\\" + name;
                const std::string full = join_path(folder, child);
                if (win::is_real_dir(full)) {
                    todo.push_back(child);
                } else {
                    out[child] = read_text(full);
                }
            }
        }
        return out;
    }

    int assemble(const Progress& progress = {}) { return assemble_delta(manifest, patches, place, progress, 0.3, 0.85); }

    static constexpr int SAME_FILES = 60;
    std::string folder;
    SwapPlace place;
    DeltaManifest manifest;
    std::string patches;
    std::map<std::string, std::string> expected;  // member name -> bytes of the new version
};

TEST_F(Delta, BuildsTheNewVersionInTheStagingFolder) {
    const auto before = installed();
    EXPECT_EQ(assemble(), SAME_FILES + 2 + 2);
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(read_text(join_path(place.staging, windows_path(name))), bytes) << name;
    // The files taken as installed are the installed ones, not copies.
    win::unique_file h(CreateFileW(win::long_path(join_path(place.staging, "_internal\\lib\\m7.dll")).c_str(),
                                   GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(static_cast<bool>(h));
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h.get(), &info));
    EXPECT_EQ(info.nNumberOfLinks, 2u);
    EXPECT_EQ(installed(), before);
}

TEST_F(Delta, ReportsProgressOnTheCallingThreadOnly) {
    struct Report {
        double fraction;
        std::thread::id thread;
    };
    std::vector<Report> reports;
    std::mutex lock;
    assemble([&](double fraction, const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        reports.push_back({fraction, std::this_thread::get_id()});
        EXPECT_FALSE(text.empty());
    });
    ASSERT_GE(reports.size(), 2u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].thread, std::this_thread::get_id()) << "report " << i;
        EXPECT_GE(reports[i].fraction, 0.3);
        if (i > 0) {
            EXPECT_GE(reports[i].fraction, reports[i - 1].fraction) << "report " << i;
        }
    }
    EXPECT_DOUBLE_EQ(reports.back().fraction, 0.85);
}

TEST_F(Delta, APatchThatDoesNotDecodeIsThePackageFailure) {
    const DeltaFile& patched = *std::find_if(manifest.files.begin(), manifest.files.end(),
                                             [](const DeltaFile& f) { return f.from == DeltaSource::patch; });
    patches[patched.patch_offset + patched.patch_size - 3] ^= 0x40;
    EXPECT_EQ(setup_error_code([&] { assemble(); }), EXIT_PAYLOAD);
}

// An installed file the delta needs, changed by one byte (its size kept): the
// refusal of the base, whichever thread finds it, naming the file in the log,
// and nothing installed changed.
class DeltaChangedByte : public Delta, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeltaChangedByte, IsRefusedAndNothingInstalledChanges) {
    const std::string member = GetParam();
    const std::string file = join_path(folder, windows_path(member));
    std::string bytes = read_text(file);
    bytes[bytes.size() / 2] ^= 1;
    write_text(file, bytes);
    const auto before = installed();
    EXPECT_EQ(setup_error_code([&] { assemble(); }), EXIT_DELTA_BASE);
    EXPECT_EQ(installed(), before);
    EXPECT_NE(log_text().find("delta tabanı uymuyor: taban dosyası değişmiş: " + member), std::string::npos)
        << log_text();
}

INSTANTIATE_TEST_SUITE_P(Files, DeltaChangedByte,
                         ::testing::Values("_internal/lib/m0.dll",      // taken as installed, the first one
                                           "_internal/lib/m59.dll",     // taken as installed, the last one
                                           "_internal/old_name.dat",    // taken as installed under a new name
                                           "_internal/sub/engine.bin"   // the base of a patch
                                           ));

// A folder where a file taken as installed was (made after the check, say):
// the base's refusal, not a failure to open it.
TEST_F(Delta, AFolderWhereABaseFileWasIsRefused) {
    const std::string file = join_path(folder, "_internal\\lib\\m5.dll");
    ASSERT_TRUE(DeleteFileW(win::long_path(file).c_str()));
    win::create_dirs(file);
    EXPECT_EQ(setup_error_code([&] { assemble(); }), EXIT_DELTA_BASE);
}

// The check before anything is made: names, sizes, the version and the
// folders of a run cut short.
struct BaseChange {
    const char* what;
    void (*change)(const std::string& folder, const SwapPlace& place);
};

class DeltaBase : public Delta, public ::testing::WithParamInterface<BaseChange> {};

TEST_F(Delta, TheBaseAsInstalledFits) {
    remove_tree(place.staging);
    EXPECT_NO_THROW(check_delta_base(manifest, place));
}

// Names are compared as Windows compares them: the letter case of an
// installed name does not matter.
TEST_F(Delta, TheBaseFitsWhateverTheLetterCaseOfItsNames) {
    remove_tree(place.staging);
    ASSERT_TRUE(MoveFileW(win::long_path(join_path(folder, "_internal\\lib\\m3.dll")).c_str(),
                          win::long_path(join_path(folder, "_internal\\lib\\M3.DLL")).c_str()));
    ASSERT_TRUE(MoveFileW(win::long_path(join_path(folder, "_internal\\sub")).c_str(),
                          win::long_path(join_path(folder, "_internal\\Sub")).c_str()));
    EXPECT_NO_THROW(check_delta_base(manifest, place));
}

TEST_P(DeltaBase, IsRefusedAndNothingInstalledChanges) {
    remove_tree(place.staging);
    GetParam().change(folder, place);
    const auto before = installed();
    EXPECT_EQ(setup_error_code([&] { check_delta_base(manifest, place); }), EXIT_DELTA_BASE);
    EXPECT_EQ(installed(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DeltaBase,
    ::testing::Values(
        BaseChange{"a file one byte longer",
                   [](const std::string& folder, const SwapPlace&) {
                       write_text(join_path(folder, "_internal\\lib\\m3.dll"),
                                  content("_internal/lib/m3.dll", 2000 + 3 * 37 + 1));
                   }},
        BaseChange{"a file missing",
                   [](const std::string& folder, const SwapPlace&) {
                       ASSERT_TRUE(DeleteFileW(win::long_path(join_path(folder, "_internal\\core.dll")).c_str()));
                   }},
        BaseChange{"a folder of base files missing",
                   [](const std::string& folder, const SwapPlace&) {
                       remove_tree(join_path(folder, "_internal\\sub"));
                   }},
        BaseChange{"a folder where a file was",
                   [](const std::string& folder, const SwapPlace&) {
                       const std::string file = join_path(folder, "_internal\\old_name.dat");
                       ASSERT_TRUE(DeleteFileW(win::long_path(file).c_str()));
                       win::create_dirs(file);
                   }},
        BaseChange{"another version installed",
                   [](const std::string& folder, const SwapPlace&) { write_marker(folder, "1.0.1"); }},
        BaseChange{"the staging folder of a run cut short",
                   [](const std::string&, const SwapPlace& place) { win::create_dirs(place.staging); }}),
    [](const ::testing::TestParamInfo<BaseChange>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace kes
