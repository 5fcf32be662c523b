// Interrupted installs through the real install procedure. A child process
// runs kes::install and is stopped hard (TerminateProcess) at a crash point,
// sometimes once more while the next install is repairing; then the install
// runs again in this process. It must succeed, keep every file of the user's
// byte for byte, leave exactly the new version (nothing of the old one, nothing
// missing) and no sibling folder.
//
// The new version brings a top-level file and a top-level folder that the old
// one did not have, and the old one had a top-level file that the new one
// drops: a mix of the two shows in the comparison of the whole tree.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/sha256_win.h"
#include "installer/engine/ops/fileops.h"
#include "installer/procedures/folder_lock.h"
#include "installer/procedures/install.h"
#include "installer/engine/core/marker.h"
#include "installer/engine/core/package.h"
#include "installer/engine/ops/siblings.h"
#include "tests/support/crash_child_win.h"
#include "tests/support/files_win.h"
#include "tests/support/hkcu_override_win.h"
#include "tests/support/pause_recorder.h"
#include "tests/support/sandbox_win.h"
#include "tests/support/scoped_env.h"
#include "installer/engine/archive/lzma_patch.h"
#include "installer/engine/archive/testing/zip_writer.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/setup_error.h"
#include "installer/windows/registry.h"

namespace kes {
namespace {

using testing::read_text;
using testing::write_text;

// ---- packages ----

struct FixturePackage {
    std::string version;
    std::vector<std::pair<std::string, std::string>> members;  // archive order; "x/" is a folder
};

const FixturePackage OLD{"1.0",
                  {{"Kestrune.exe", "exe 1.0"},
                   {"_internal/", ""},
                   {"_internal/version.txt", "1.0"},
                   {"_internal/core.dll", "core 1.0"},
                   {"_internal/old_only.dll", "old 1.0"},
                   {"_internal/sub/data.bin", "data 1.0"},
                   {"CHANGES.txt", "changes 1.0"}}};

const FixturePackage NEW{"2.0",
                  {{"Kestrune.exe", "exe 2.0"},
                   {"_internal/", ""},
                   {"_internal/version.txt", "2.0"},
                   {"_internal/core.dll", "core 2.0"},
                   {"_internal/new_only.dll", "new 2.0"},
                   {"_internal/sub/data.bin", "data 2.0"},
                   {"README.txt", "readme 2.0"},
                   {"plugins/", ""},
                   {"plugins/p.dll", "plugin 2.0"}}};

// Top-level entries the installed version owns and the swap moves: the
// package's own, uninstall.exe and the marker.
int owned_count(const FixturePackage& p) {
    std::vector<std::string> top;
    for (const auto& [name, content] : p.members) {
        std::string first = name.substr(0, name.find('/'));
        if (std::find(top.begin(), top.end(), first) == top.end()) top.push_back(first);
    }
    return static_cast<int>(top.size()) + 2;
}

const int NEW_MEMBERS = static_cast<int>(NEW.members.size());

// payload.zip and payload.json in `folder`, as the setup carries them.
void write_package(const std::string& folder, const FixturePackage& p) {
    testing::ZipWriter zip;
    std::int64_t files = 0, bytes = 0;
    for (const auto& [name, content] : p.members) {
        if (name.back() == '/') {
            zip.dir(name);
        } else {
            zip.file(name, content);
            ++files;
            bytes += static_cast<std::int64_t>(content.size());
        }
    }
    const std::string archive = zip.bytes();
    write_text(join_path(folder, "payload.zip"), archive);
    nlohmann::json info = {{"version", p.version}, {"sha256", win::sha256_hex(archive)}, {"files", files},
                           {"unpacked_bytes", bytes}};
    write_text(join_path(folder, "payload.json"), info.dump());
}

// ---- what a folder holds ----

using Tree = std::map<std::string, std::string>;  // relative path -> content, "<dir>" for a folder
const std::string DIR = "<dir>";

void add_file(Tree& tree, const std::string& rel, const std::string& content) {
    for (auto slash = rel.find('\\'); slash != std::string::npos; slash = rel.find('\\', slash + 1))
        tree[rel.substr(0, slash)] = DIR;
    tree[rel] = content;
}

void walk(const std::string& root, const std::string& rel, Tree& out) {
    for (const std::string& name : win::list_dir(rel.empty() ? root : join_path(root, rel))) {
        const std::string r = rel.empty() ? name : rel + "\\" + name;
        const std::string full = join_path(root, r);
        if (win::is_real_dir(full)) {
            out[r] = DIR;
            walk(root, r, out);
        } else {
            out[r] = read_text(full);
        }
    }
}

// Everything below `folder` except the marker at its top.
Tree tree_of(const std::string& folder) {
    Tree t;
    walk(folder, "", t);
    t.erase(MARKER_NAME);
    return t;
}

// The program files of an installation of `p`.
Tree program_tree(const FixturePackage& p) {
    Tree t;
    for (const auto& [name, content] : p.members) {
        std::string rel = name;
        for (char& c : rel)
            if (c == '/') c = '\\';
        if (rel.back() == '\\') {
            rel.pop_back();
            add_file(t, rel, DIR);
        } else {
            add_file(t, rel, content);
        }
    }
    t[UNINSTALL_EXE] = "uninstaller " + p.version;
    return t;
}

// ---- the crash cases ----

enum class Start { absent, empty, installed };
// What else stands in the way of the interrupted install.
enum class Trouble {
    none,
    held_marker,   // the old marker held open: moving it out fails, the swap rolls back
    users_readme,  // the user keeps a README.txt: moving the new one in fails, the swap rolls back
};

struct Case {
    std::string name;
    Start start;
    std::vector<std::string> stops;  // one child run per point, each stopped there
    Trouble trouble = Trouble::none;
    bool registry = false;
    bool completes = false;  // the last child run is not stopped: its point does not come
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
    std::vector<Case> out;
    auto add = [&](Start start, std::vector<std::string> stops, Trouble trouble = Trouble::none) {
        std::string name = start == Start::absent ? "fresh" : start == Start::empty ? "fresh_empty" : "update";
        if (trouble == Trouble::held_marker) name += "_held";
        if (trouble == Trouble::users_readme) name += "_clash";
        for (const auto& s : stops) name += "_" + s;
        out.push_back({name, start, std::move(stops), trouble});
    };
    auto n = [](const char* point, int i) { return std::string(point) + ":" + std::to_string(i); };

    // A fresh install: the staging folder is filled, then becomes the target.
    for (int i : {1, NEW_MEMBERS / 2, NEW_MEMBERS}) add(Start::absent, {n("extract.member", i)});
    for (Start s : {Start::absent, Start::empty}) {
        add(s, {"swap.fresh_untagged"});
        add(s, {"swap.fresh_renamed"});
    }

    // The package hashed while it is unpacked: stopped with the staging
    // folder complete, before and after the digest is known.
    for (Start s : {Start::absent, Start::installed}) {
        add(s, {"install.staged_unverified"});
        add(s, {"install.verified"});
    }

    // An update over the old version, at every step of the swap.
    for (int i : {1, NEW_MEMBERS / 2, NEW_MEMBERS}) add(Start::installed, {n("extract.member", i)});
    add(Start::installed, {"swap.backup_created"});
    for (int i = 1; i <= owned_count(OLD); ++i) add(Start::installed, {n("swap.moved_out", i)});
    for (int i = 1; i <= owned_count(NEW); ++i) add(Start::installed, {n("swap.moved_in", i)});
    add(Start::installed, {"swap.done"});
    add(Start::installed, {"swap.backup_removed"});

    // A swap that fails and is rolled back, stopped during the rollback.
    for (int i = 1; i < owned_count(OLD); ++i)
        add(Start::installed, {n("rollback.returned_out", i)}, Trouble::held_marker);
    add(Start::installed, {"rollback.returned_in:1"}, Trouble::users_readme);
    for (int i = 1; i <= owned_count(OLD); ++i)
        add(Start::installed, {n("rollback.returned_out", i)}, Trouble::users_readme);

    // The next install stopped too, while it repairs what the first one left.
    add(Start::installed, {"swap.moved_out:2", "recover.moved:1"});
    add(Start::installed, {n("swap.moved_out", owned_count(OLD)), "recover.moved:1"});
    add(Start::installed, {n("swap.moved_out", owned_count(OLD)), n("recover.moved", owned_count(OLD) - 1)});
    add(Start::installed, {"swap.moved_in:2", "recover.staged:1"});
    add(Start::installed, {"swap.moved_in:3", "recover.moved:1"});
    add(Start::installed, {n("swap.moved_in", owned_count(NEW) - 1), "recover.staged:3"});
    add(Start::installed,
        {n("swap.moved_in", owned_count(NEW) - 1), n("recover.staged", owned_count(NEW) - 2), "recover.moved:2"});

    // The points above are all there are: one step further, the child completes.
    for (auto [start, point] : {std::pair{Start::absent, n("extract.member", NEW_MEMBERS + 1)},
                                std::pair{Start::installed, n("swap.moved_out", owned_count(OLD) + 1)},
                                std::pair{Start::installed, n("swap.moved_in", owned_count(NEW) + 1)}}) {
        add(start, {point});
        out.back().completes = true;
    }

    // With the uninstall entry written (HKEY_CURRENT_USER redirected).
    add(Start::absent, {"swap.fresh_untagged"});
    add(Start::installed, {"swap.moved_in:2"});
    for (auto it = out.end() - 2; it != out.end(); ++it) {
        it->registry = true;
        it->name = "registered_" + it->name;
    }

    for (Case& c : out)
        for (char& ch : c.name)
            if (ch == '.' || ch == ':') ch = '_';
    return out;
}

class InstallHarness : public testing::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        hkcu.emplace();
        ASSERT_TRUE(hkcu->isolated());
        env.emplace();
        env->set("KES_TEST_HKCU", hkcu->key_path());  // the child redirects to the same key

        target = path("Apps\\Kestrune");
        staging = sibling(target, STAGING_SUFFIX);
        backup = sibling(target, BACKUP_SUFFIX);
        for (const FixturePackage* p : {&OLD, &NEW}) {
            write_package(package_dir(*p), *p);
            write_text(uninstaller(*p), "uninstaller " + p->version);
        }
    }
    void TearDown() override {
        env.reset();
        hkcu.reset();
        SandboxTest::TearDown();
    }

    std::string package_dir(const FixturePackage& p) const { return path("package-" + p.version); }
    std::string uninstaller(const FixturePackage& p) const { return path("uninstaller-" + p.version + ".exe"); }

    InstallRequest request(bool registry, const std::string& package, const std::string& self) const {
        InstallRequest r;
        r.quiet = true;
        r.no_shortcuts = true;
        r.no_registry = !registry;
        r.install_dir = target;
        r.payload = Package::load(package);
        r.lang = "tr";
        r.self_path = self;
        return r;
    }
    void install_here(const FixturePackage& p, bool registry) {
        install(request(registry, package_dir(p), uninstaller(p)));
    }

    // The install of the new version (from `package`, by default the new
    // version's own) in a child process stopped at `crash_at` (never when it
    // is empty); its exit code. `checked`: the child checks the folder first,
    // as the quiet road does.
    DWORD run_child(const std::string& crash_at, bool registry, std::string package = {}, bool checked = false) {
        if (package.empty()) package = package_dir(NEW);
        const std::string exe = join_path(parent_path(win::module_path()), "procedures_install_crash_child.exe");
        return testing::run_crash_child("\"" + exe + "\" \"" + package + "\" \"" + target + "\" \"" +
                                             uninstaller(NEW) + "\" " + (registry ? "registry" : "no-registry") +
                                             (checked ? " checked" : ""),
                                         crash_at);
    }

    // Exactly one installation of `p` beside the user's files, and nothing else.
    void expect_installed(const FixturePackage& p, const Tree& users) {
        Tree want = program_tree(p);
        want.insert(users.begin(), users.end());
        EXPECT_EQ(tree_of(target), want);
        const auto marker = read_marker(target);
        ASSERT_TRUE(marker.has_value());
        EXPECT_EQ((*marker)["version"], p.version);
        std::vector<std::string> named = (*marker)["entries"].get<std::vector<std::string>>();
        std::vector<std::string> top;
        for (const auto& [rel, content] : program_tree(p))
            if (rel.find('\\') == std::string::npos) top.push_back(rel);
        top.push_back(MARKER_NAME);
        std::sort(named.begin(), named.end());
        std::sort(top.begin(), top.end());
        EXPECT_EQ(named, top);
        EXPECT_FALSE(win::exists(staging));
        EXPECT_FALSE(win::exists(backup));
    }

    std::string registered_version() const {
        wchar_t buf[64];
        DWORD size = sizeof buf;
        if (RegGetValueW(HKEY_CURRENT_USER, widen(UNINSTALL_KEY).c_str(), L"DisplayVersion", RRF_RT_REG_SZ,
                         nullptr, buf, &size) != ERROR_SUCCESS)
            return {};
        return narrow(buf);
    }

    std::string target, staging, backup;
    std::optional<testing::HkcuOverride> hkcu;
    std::optional<testing::ScopedEnv> env;
};

class InstallCrash : public InstallHarness, public ::testing::WithParamInterface<Case> {};

TEST_P(InstallCrash, NextInstallSucceedsWithTheNewVersionAndTheUsersFiles) {
    const Case& c = GetParam();
    Tree users;
    if (c.start == Start::empty) win::create_dirs(target);
    if (c.start == Start::installed) {
        install_here(OLD, c.registry);
        add_file(users, "notes.txt", "mine");
        add_file(users, "Data\\user.db", std::string("\x00\x01\xff\xfe user db\r\n", 14));
        if (c.trouble == Trouble::users_readme) add_file(users, "README.txt", "the user's own readme");
        for (const auto& [rel, content] : users)
            if (content != DIR) write_text(join_path(target, rel), content);
    }

    {
        win::unique_file held;
        if (c.trouble == Trouble::held_marker) held = testing::hold_file(join_path(target, MARKER_NAME));
        for (std::size_t i = 0; i < c.stops.size(); ++i) {
            const bool last = i + 1 == c.stops.size();
            ASSERT_EQ(run_child(c.stops[i], c.registry), last && c.completes ? 0u : 99u) << c.stops[i];
        }
    }
    // The stopped run held the folder's lock: its end let go of it.
    EXPECT_TRUE(try_lock_folder(target, 0).held()) << "a stopped install blocks the next run";

    testing::PauseRecorder no_waiting;
    if (c.trouble == Trouble::users_readme) {
        // The user's file still holds the new entry's name: the install fails
        // again, cleanly, with the old version whole. The user moves it aside.
        int code = -1;
        try {
            install_here(NEW, c.registry);
        } catch (const SetupError& e) {
            code = e.code;
        }
        EXPECT_EQ(code, EXIT_RUNNING);
        expect_installed(OLD, users);
        rename_once(join_path(target, "README.txt"), join_path(target, "README (mine).txt"));
        users.erase("README.txt");
        add_file(users, "README (mine).txt", "the user's own readme");
    }

    const InstallResult result = [&] {
        try {
            return install(request(c.registry, package_dir(NEW), uninstaller(NEW)));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the install after the crash failed: " << e.what();
            return InstallResult{};
        }
    }();
    EXPECT_EQ(result.install_dir, target);
    expect_installed(NEW, users);
    if (c.registry) {
        EXPECT_TRUE(result.registry);
        EXPECT_EQ(registered_install_dir(), target);
        EXPECT_EQ(registered_version(), NEW.version);
    }
}

INSTANTIATE_TEST_SUITE_P(Points, InstallCrash, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// An update stopped once the first new entry moved in leaves the installation
// folder with the new Kestrune.exe alone (no marker, no _internal), with or
// without the user's files, and the old version in the tagged backup beside
// it. The next run, which checks the folder first as the quiet road does,
// takes the folder for the installation it is, repairs it and completes.
TEST_F(InstallHarness, StoppedAtTheFirstMoveInTheNextRunPassesTheFolderCheckAndCompletes) {
    for (const bool with_users_files : {false, true}) {
        SCOPED_TRACE(with_users_files ? "with the user's files" : "the program alone");
        remove_tree(path("Apps"), 1, 0);
        install_here(OLD, false);
        Tree users;
        if (with_users_files) add_file(users, "notes.txt", "mine");
        for (const auto& [rel, content] : users) write_text(join_path(target, rel), content);

        ASSERT_EQ(run_child("swap.moved_in:1", false, {}, true), 99u);
        Tree left = users;
        add_file(left, EXE_NAME, "exe 2.0");
        ASSERT_EQ(tree_of(target), left);
        ASSERT_FALSE(read_marker(target).has_value());
        ASSERT_TRUE(is_own_sibling(backup));

        EXPECT_EQ(run_child("", false, {}, true), 0u) << "the next run refused the folder or failed";
        expect_installed(NEW, users);
    }
}

// ---- the delta road ----

// The new version as a delta against OLD makes it: CHANGES.txt kept as it
// was (taken from the installation), the changed files as patches, the new
// ones carried whole.
const FixturePackage DELTA_NEW = [] {
    FixturePackage p = NEW;
    p.members.push_back({"CHANGES.txt", "changes 1.0"});
    return p;
}();

// A delta setup's package folder: payload.zip with the folders and the new
// files, payload.json naming the base, delta.json and delta.bin.
void write_delta_package(const std::string& folder, const FixturePackage& base, const FixturePackage& to) {
    std::map<std::string, std::string> old;
    for (const auto& [name, content] : base.members) old[name] = content;
    testing::ZipWriter zip;
    nlohmann::json files = nlohmann::json::array();
    std::string patches;
    std::int64_t count = 0, bytes = 0;
    for (const auto& [name, content] : to.members) {
        if (name.back() == '/') {
            zip.dir(name);
            continue;
        }
        ++count;
        bytes += static_cast<std::int64_t>(content.size());
        nlohmann::json f = {{"name", name}, {"size", content.size()}, {"sha256", win::sha256_hex(content)}};
        const auto it = old.find(name);
        if (it == old.end()) {
            f["from"] = "whole";
            zip.file(name, content);
        } else {
            f["from"] = it->second == content ? "same" : "patch";
            f["base"] = name;
            f["base_size"] = it->second.size();
            f["base_sha256"] = win::sha256_hex(it->second);
            if (it->second != content) {
                const std::string patch = lzma_patch_header(it->second.size(), win::sha256(it->second),
                                                            content.size(), win::sha256(content)) +
                                          encode_lzma_patch(it->second, content);
                f["patch_offset"] = patches.size();
                f["patch_size"] = patch.size();
                patches += patch;
            }
        }
        files.push_back(f);
    }
    const std::string archive = zip.bytes();
    write_text(join_path(folder, "payload.zip"), archive);
    write_text(join_path(folder, "payload.json"),
               nlohmann::json{{"version", to.version}, {"sha256", win::sha256_hex(archive)}, {"files", count},
                              {"unpacked_bytes", bytes}, {"base_version", base.version}}
                   .dump());
    write_text(join_path(folder, "delta.json"),
               nlohmann::json{{"format", 1}, {"base_version", base.version}, {"version", to.version}, {"files", files}}
                   .dump());
    write_text(join_path(folder, "delta.bin"), patches);
}

class DeltaCrash : public InstallHarness, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        InstallHarness::SetUp();
        write_delta_package(delta_dir(), OLD, DELTA_NEW);
        write_package(package_dir(DELTA_NEW), DELTA_NEW);  // its full setup
    }
    std::string delta_dir() const { return path("package-delta"); }
    std::string full_dir() const { return package_dir(DELTA_NEW); }
    // The folder, its siblings and nothing else.
    Tree watched() const {
        Tree t;
        for (const std::string* dir : {&target, &staging, &backup}) {
            Tree one;
            if (win::exists(*dir)) walk(*dir, "", one);
            for (auto& [rel, content] : one) t[*dir + "\\" + rel] = content;
            t[*dir] = win::exists(*dir) ? DIR : "";
        }
        return t;
    }
    // The files made from the installation: each file the old version has too.
    static int files_made() {
        int made = 0;
        for (const auto& [name, content] : DELTA_NEW.members)
            for (const auto& [old_name, old_content] : OLD.members)
                if (name.back() != '/' && name == old_name) ++made;
        return made;
    }
    static std::string made(int n) { return "delta.made:" + std::to_string(n); }
};

// Stopped anywhere on the delta road, the installation recovers: stopped
// before the swap moved anything, the installed version was never touched and
// the delta applies next time; stopped later in the swap, the delta refuses
// what it finds (exit code 6, nothing changed) and the full setup puts it
// right.
TEST_P(DeltaCrash, TheDeltaOrTheFullSetupRecovers) {
    install_here(OLD, false);
    write_text(join_path(target, "notes.txt"), "mine");
    Tree users;
    add_file(users, "notes.txt", "mine");

    const std::string& point = GetParam();
    ASSERT_EQ(run_child(point, false, delta_dir()), 99u) << point;
    testing::PauseRecorder no_waiting;
    // Before the first entry moved, the installation is whole: the backup
    // made so far is stale and the delta clears it.
    const bool before_swap = point.rfind("swap.", 0) != 0 || point == "swap.backup_created";
    if (before_swap) {
        install(request(false, delta_dir(), uninstaller(NEW)));
    } else {
        const Tree left = watched();
        int code = -1;
        try {
            install(request(false, delta_dir(), uninstaller(NEW)));
        } catch (const SetupError& e) {
            code = e.code;
        }
        EXPECT_EQ(code, EXIT_DELTA_BASE);
        EXPECT_EQ(watched(), left);
        install(request(false, full_dir(), uninstaller(NEW)));
    }
    expect_installed(DELTA_NEW, users);
}

std::vector<std::string> delta_points() {
    std::vector<std::string> out{"extract.member:1", "delta.made:1", "install.staged_unverified",
                                 "install.verified", "swap.backup_created", "swap.done", "swap.backup_removed"};
    for (int i = 1; i <= owned_count(OLD); ++i) out.push_back("swap.moved_out:" + std::to_string(i));
    for (int i = 1; i <= owned_count(DELTA_NEW); ++i) out.push_back("swap.moved_in:" + std::to_string(i));
    return out;
}

INSTANTIATE_TEST_SUITE_P(Points, DeltaCrash, ::testing::ValuesIn(delta_points()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '.' || c == ':') c = '_';
    return name;
});

// Every file of the delta is made before the swap: the last one too.
TEST_F(DeltaCrash, StoppedAfterItsLastFileTheDeltaAppliesNextTime) {
    install_here(OLD, false);
    // One point further the delta completes: the last file is the last point.
    ASSERT_EQ(run_child(made(files_made() + 1), false, delta_dir()), 0u);
    remove_tree(target, 1, 0);
    install_here(OLD, false);
    ASSERT_EQ(run_child(made(files_made()), false, delta_dir()), 99u);
    ASSERT_TRUE(win::exists(staging));
    install(request(false, delta_dir(), uninstaller(NEW)));
    expect_installed(DELTA_NEW, {});
}

// ---- a package that does not match its digest ----

// How the package differs from the one its description names.
enum class Damage {
    digest,       // a sound archive, but another digest: found only once everything is unpacked
    member_data,  // a member's data changed: unpacking fails too, with the package message
    truncated,    // the archive cut short: it cannot even be opened
};

struct DamageCase {
    std::string name;
    Start start;
    Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedPackage : public InstallHarness {
protected:
    // The new version's package in its own folder, damaged as asked.
    std::string damaged_package(Damage damage) {
        const std::string dir = path("package-damaged");
        write_package(dir, NEW);
        const std::string zip = join_path(dir, "payload.zip");
        std::string bytes = read_text(zip);
        if (damage == Damage::digest) {
            nlohmann::json info = nlohmann::json::parse(read_text(join_path(dir, "payload.json")));
            info["sha256"] = win::sha256_hex(bytes + "x");
            write_text(join_path(dir, "payload.json"), info.dump());
        } else if (damage == Damage::member_data) {
            const std::size_t at = bytes.find("core 2.0");  // stored member data
            EXPECT_NE(at, std::string::npos);
            bytes[at] ^= 0x20;
            write_text(zip, bytes);
        } else {
            write_text(zip, bytes.substr(0, bytes.size() / 2));
        }
        return dir;
    }

    // Everything in the test's folder but the temporary folder (the log).
    Tree everything() {
        Tree t;
        walk(root, "", t);
        for (auto it = t.begin(); it != t.end();)
            it = it->first == "temp" || it->first.rfind("temp\\", 0) == 0 ? t.erase(it) : std::next(it);
        return t;
    }

    void start_as(Start start) {
        if (start == Start::empty) win::create_dirs(target);
        if (start == Start::installed) {
            install_here(OLD, false);
            write_text(join_path(target, "notes.txt"), "mine");
        }
    }
};

class DamagedPackageCases : public DamagedPackage, public ::testing::WithParamInterface<DamageCase> {};

// Whether the package is hashed before unpacking or while it is unpacked, a
// package that does not match ends with the package failure and leaves the
// disk as it was: no staging folder, not even the target's parent folders.
TEST_P(DamagedPackageCases, EndsWithThePackageFailureAndChangesNothing) {
    const DamageCase& c = GetParam();
    start_as(c.start);
    const std::string package = damaged_package(c.damage);
    const Tree before = everything();
    int code = -1;
    try {
        install(request(false, package, uninstaller(NEW)));
    } catch (const SetupError& e) {
        code = e.code;
        EXPECT_EQ(e.what(), tr("Kurulum paketi bozuk ya da eksik. Kurulum dosyasını yeniden indirin."));
    }
    EXPECT_EQ(code, EXIT_PAYLOAD);
    EXPECT_EQ(everything(), before);
    // The log says once why: the digest the description names and the one
    // the archive has.
    const std::string zip = join_path(package, "payload.zip");
    const std::string described =
        nlohmann::json::parse(read_text(join_path(package, "payload.json")))["sha256"].get<std::string>();
    std::vector<std::string> refused = log_messages();
    std::erase_if(refused, [](const std::string& m) { return m.rfind("kurulum paketi bozuk: ", 0) != 0; });
    EXPECT_EQ(refused, std::vector<std::string>{"kurulum paketi bozuk: " + zip + " sha256 beklenen " + described +
                                                ", bulunan " + win::sha256_hex(read_text(zip))});
}

std::vector<DamageCase> damage_cases() {
    std::vector<DamageCase> out;
    for (auto [start, s] : {std::pair{Start::absent, "fresh"}, std::pair{Start::installed, "update"}})
        for (auto [damage, d] : {std::pair{Damage::digest, "digest"}, std::pair{Damage::member_data, "member_data"},
                                 std::pair{Damage::truncated, "truncated"}})
            out.push_back({std::string(s) + "_" + d, start, damage});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedPackageCases, ::testing::ValuesIn(damage_cases()),
                         [](const auto& info) { return info.param.name; });

// A leftover staging folder means the package is checked before anything is
// touched: the leftover stays until a sound package comes.
TEST_F(DamagedPackage, WithALeftoverTheDigestIsCheckedFirst) {
    start_as(Start::installed);
    ASSERT_EQ(run_child("extract.member:2", false), 99u);
    ASSERT_TRUE(win::exists(staging));
    const std::string package = damaged_package(Damage::digest);
    const Tree before = everything();
    EXPECT_THROW(install(request(false, package, uninstaller(NEW))), SetupError);
    EXPECT_EQ(everything(), before);
    std::vector<std::string> refused = log_messages();
    std::erase_if(refused, [](const std::string& m) { return m.find(" sha256 beklenen ") == std::string::npos; });
    EXPECT_EQ(refused.size(), 1u) << log_text();
}

// Stopped after the bad digest was found, between deleting the staging folder
// and the folders above the target: the next install with a sound package
// goes through.
TEST_F(DamagedPackage, StoppedWhileUndoingTheNextInstallSucceeds) {
    for (Start start : {Start::absent, Start::installed}) {
        SCOPED_TRACE(start == Start::absent ? "fresh" : "update");
        remove_tree(path("Apps"), 1, 0);
        start_as(start);
        EXPECT_EQ(run_child("install.rejected", false, damaged_package(Damage::digest)), 99u);
        EXPECT_FALSE(win::exists(staging));
        install_here(NEW, false);
        Tree users;
        if (start == Start::installed) add_file(users, "notes.txt", "mine");
        expect_installed(NEW, users);
    }
}

}  // namespace
}  // namespace kes
