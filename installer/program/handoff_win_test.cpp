#include "installer/program/handoff_win.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <sstream>

#include "installer/base/env.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/engine/core/marker.h"
#include "installer/i18n/i18n.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/setup_error.h"
#include "installer/procedures/folder_lock.h"
#include "installer/procedures/uninstall.h"
#include "installer/program/handoff_text.h"
#include "tests/support/files_win.h"
#include "tests/support/sandbox_win.h"
#include "tests/support/scoped_env.h"

namespace kes {
namespace {

using Clock = std::chrono::steady_clock;
using testing::read_text;
using testing::write_text;

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::vector<std::string> split_by_windows(const std::string& command_line) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(widen(command_line).c_str(), &argc);
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
    LocalFree(argv);
    return out;
}

// Each argument arrives alone and unchanged, also the one after it.
TEST(QuoteArgWindows, CommandLineToArgvWGivesItBack) {
    const std::vector<std::string> cases = {
        "plain",
        "",
        "with blank",
        "--dir=C:\\Program Files\\Kestrune",
        "--dir=C:\\Program Files\\Kestrune\\",
        "--dir=C:\\Program Files\\Kestrune\\\\",
        "C:\\no\\blank\\",
        "\\\\server\\share\\a b\\",
        "quote\"inside",
        "\"quoted at both ends\"",
        "back\\\"slash quote",
        "trailing quote\"",
        "tab\there",
        "line\nbreak",
        "--dir=C:\\Users\\Ayşe Yılmaz\\Kestrune",
        "   ",
        "\\",
        "\\\\",
    };
    for (const std::string& arg : cases) {
        const std::string line = join_command_line({"C:\\Temp Dir\\Kestrune-uninstall-1.exe", arg, "--next"});
        const auto back = split_by_windows(line);
        ASSERT_EQ(back.size(), 3u) << line;
        EXPECT_EQ(back[0], "C:\\Temp Dir\\Kestrune-uninstall-1.exe") << line;
        EXPECT_EQ(back[1], arg) << line;
        EXPECT_EQ(back[2], "--next") << line;
    }
}

class HandoffTest : public testing::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        set_language("tr");
        temp = root + "\\temp";
        env_scope.emplace();
    }
    void TearDown() override {
        for (ChildProcess& c : children)
            if (c.handle()) TerminateProcess(c.handle(), 99);
        children.clear();
        env_scope.reset();  // before the fixture restores the user's folders
        SandboxTest::TearDown();
    }

    // A folder that looks installed, whose uninstall.exe is the test child.
    std::string make_install_like(const std::string& rel) {
        const std::string dir = path(rel);
        write_text(dir + "\\Kestrune.exe", "MZ");
        write_text(dir + "\\_internal\\lib.dll", "MZ");
        EXPECT_TRUE(CopyFileW(win::long_path(child_exe()).c_str(), win::long_path(dir + "\\uninstall.exe").c_str(), FALSE));
        return dir;
    }

    // A unique process id for result-file names: this process remembers every
    // result file it wrote, for the whole run.
    static unsigned long fresh_id() {
        static unsigned long next = 900000;
        return next++;
    }

    // The test child, with its environment variables set for this start.
    ChildProcess& start_child(const std::vector<std::pair<std::string, std::string>>& vars,
                              const std::string& result_file = {}) {
        for (const auto& [k, v] : vars) env_scope->set(k, v);
        std::wstring cmd = widen(join_command_line({child_exe(), "--result-file=" + result_file}));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        children.emplace_back(pi.hProcess, pi.dwProcessId);
        return children.back();
    }

    // A result file in a copy's folder of its own, as a hand-off makes them.
    std::string fresh_result_file() {
        const unsigned long id = fresh_id();
        const std::string dir = temp + "\\Kestrune-uninstall-" + std::to_string(id) + "-t" + std::to_string(id);
        win::create_dirs(dir);
        return result_file_in(dir, id);
    }

    static std::string child_exe() { return join_path(parent_path(win::module_path()), KES_HANDOFF_TEST_CHILD); }

    void set_age(const std::string& path, double age_seconds) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t;
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart -= static_cast<ULONGLONG>(age_seconds * 1e7);
        FILETIME ft{t.LowPart, t.HighPart};
        win::unique_file h(CreateFileW(win::long_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(static_cast<bool>(h)) << path;
        ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &ft)) << path;
    }

    // The entries of the temporary folder whose names start with the hand-off's prefix.
    std::vector<std::string> handoff_entries() const {
        std::vector<std::string> out;
        for (const std::string& name : win::list_dir(temp))
            if (name.rfind("Kestrune-uninstall-", 0) == 0) out.push_back(name);
        return out;
    }

    std::string temp;
    std::vector<ChildProcess> children;
    std::optional<testing::ScopedEnv> env_scope;
};

TEST_F(HandoffTest, TempCopyPaths) {
    const auto [copy, result] = temp_copy_paths(4242);
    EXPECT_EQ(copy, temp + "\\Kestrune-uninstall-4242.exe");
    EXPECT_EQ(result, temp + "\\Kestrune-uninstall-4242.result");
    const std::string own = std::to_string(GetCurrentProcessId());
    EXPECT_EQ(temp_copy_paths().first, temp + "\\Kestrune-uninstall-" + own + ".exe");
    EXPECT_EQ(temp_copy_paths(0).second, temp + "\\Kestrune-uninstall-" + own + ".result");
}

TEST_F(HandoffTest, IsResultFile) {
    const std::string copy = temp + "\\Kestrune-uninstall-7-abc123";
    for (const std::string& dir : {copy, path("elsewhere\\Kestrune-uninstall-7-abc123"), temp + "\\sub",
                                   temp + "\\sub\\Kestrune-uninstall-7-abc123", temp + "\\Kestrune-uninstall-7"})
        win::create_dirs(dir);
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {copy + "\\Kestrune-uninstall-7.result", true},
        {copy + "\\KESTRUNE-uninstall-7.RESULT", true},
        {temp + "\\sub\\..\\Kestrune-uninstall-7-abc123\\Kestrune-uninstall-7.result", true},
        // Only inside a copy's folder: a name in the temporary folder itself
        // could have been planted there.
        {temp + "\\Kestrune-uninstall-7.result", false},
        {temp + "\\Kestrune-uninstall-7\\Kestrune-uninstall-7.result", false},
        {temp + "\\Kestrune-uninstall-7-missing\\Kestrune-uninstall-7.result", false},
        {path("elsewhere\\Kestrune-uninstall-7-abc123\\Kestrune-uninstall-7.result"), false},
        {temp + "\\sub\\Kestrune-uninstall-7-abc123\\Kestrune-uninstall-7.result", false},
        {copy + "\\Other-7.result", false},
        {copy + "\\Kestrune-uninstall-1.txt", false},
        {copy + "\\Kestrune-uninstall-1.result.tmp", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_result_file(c.path), c.ok) << c.path;
}

TEST_F(HandoffTest, WriteResultWritesOnceAndOnlyItsOwnFile) {
    const std::string file = fresh_result_file();
    ASSERT_TRUE(write_result(file, 3));
    EXPECT_EQ(read_text(file), "3");  // the code and nothing else
    EXPECT_FALSE(win::exists(file + ".tmp"));
    // Read and deleted by the waiting uninstaller: never written again.
    DeleteFileW(win::long_path(file).c_str());
    EXPECT_FALSE(write_result(file, 0));
    EXPECT_FALSE(win::exists(file));

    // A file that is there already (another process's) is left alone.
    const std::string theirs = fresh_result_file();
    write_text(theirs, "5");
    EXPECT_FALSE(write_result(theirs, 0));
    EXPECT_EQ(read_text(theirs), "5");

    // Outside a copy's folder, or another name: nothing is written.
    win::create_dirs(path("elsewhere"));
    for (const std::string& outside : {path("elsewhere\\Kestrune-uninstall-1.result"),
                                       temp + "\\Kestrune-uninstall-1.result"}) {
        EXPECT_FALSE(write_result(outside, 0));
        EXPECT_FALSE(win::exists(outside));
    }
    const std::string other = parent_path(file) + "\\Kestrune-uninstall-1.txt";
    EXPECT_FALSE(write_result(other, 0));
    EXPECT_FALSE(win::exists(other));
    EXPECT_FALSE(write_result("", 0));

    const std::string negative = fresh_result_file();
    ASSERT_TRUE(write_result(negative, -1));
    EXPECT_EQ(read_text(negative), "-1");
}

// The write file gets a new, unguessable name: a file planted (and held) at
// the name it once had is neither written through nor in the way.
TEST_F(HandoffTest, WriteResultNeverUsesAFilePlantedAtTheWriteFilesName) {
    const std::string file = fresh_result_file();
    write_text(file + ".tmp", "planted");
    {
        auto held = testing::hold_file(file + ".tmp");
        EXPECT_TRUE(write_result(file, 1));
    }
    EXPECT_EQ(read_text(file), "1");
    EXPECT_EQ(read_text(file + ".tmp"), "planted");
    for (const std::string& name : win::list_dir(parent_path(file)))
        EXPECT_TRUE(name == base_name(file) || name == base_name(file) + ".tmp") << name << " left behind";
}

TEST_F(HandoffTest, ReadResult) {
    struct Case {
        std::string content;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"0", 0}, {"3\r\n", 3}, {"-1", -1}, {"", std::nullopt}, {"abc", std::nullopt}, {"--1", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = temp + "\\Kestrune-uninstall-r" + std::to_string(n++) + ".result";
        write_text(file, c.content);
        EXPECT_EQ(read_result(file), c.value) << c.content;
    }
    EXPECT_EQ(read_result(temp + "\\Kestrune-uninstall-missing.result"), std::nullopt);
    win::create_dirs(temp + "\\Kestrune-uninstall-dir.result");
    EXPECT_EQ(read_result(temp + "\\Kestrune-uninstall-dir.result"), std::nullopt);
}

TEST_F(HandoffTest, CleanupDeletesOnlyOldFilesOfTheHandoff) {
    struct Entry {
        std::string name;
        double age;
        bool deleted;
    };
    const std::vector<Entry> entries = {
        {"Kestrune-uninstall-11.exe", 601, true},
        {"Kestrune-uninstall-12.result", 3600, true},
        {"Kestrune-uninstall-13.result.tmp", 700, true},
        {"kestrune-uninstall-14.EXE", 700, true},
        {"Kestrune-uninstall-15.exe", 590, false},     // younger than 600 s
        {"Kestrune-uninstall-16.result", 10, false},
        {"Kestrune-uninstall-17.log", 7200, false},    // not a file of the hand-off
        {"Kestrune-Setup.log", 7200, false},
        {"Other-uninstall-18.exe", 7200, false},
        {"Kestrune-uninstall-19.exe", 7200, false},    // the running program itself
    };
    for (const auto& e : entries) {
        write_text(temp + "\\" + e.name, "x");
        set_age(temp + "\\" + e.name, e.age);
    }
    win::create_dirs(temp + "\\Kestrune-uninstall-20.exe");  // a folder is never touched
    set_age(temp + "\\Kestrune-uninstall-20.exe", 7200);

    // Copies in folders of their own: a folder goes with its old copy when
    // nothing else is in it; what is not ours stays.
    struct Folder {
        std::string name;
        std::string content;  // files in it, ';'-separated
        double age;
        bool folder_gone;
    };
    const std::vector<Folder> folders = {
        {"Kestrune-uninstall-30-k3j9a0qz1m", "Kestrune-uninstall-30.exe", 700, true},
        {"Kestrune-uninstall-31-a1b2c3d4e5", "Kestrune-uninstall-31.exe", 30, false},        // young copy
        {"Kestrune-uninstall-32-zz99zz99zz", "Kestrune-uninstall-32.exe;notes.txt", 700, false},
        {"Kestrune-uninstall-33-abc", "", 700, true},                                      // empty, old
        {"Kestrune-uninstall-34-abc", "", 30, false},                                      // empty, just made
        {"Kestrune-uninstall-x-abcdefghij", "Kestrune-uninstall-x.exe", 700, false},      // not our pattern
        {"Kestrune-uninstall-35-a.b", "Kestrune-uninstall-35.exe", 700, false},           // not our pattern
        // A quiet copy's folder: its result files and the uninstall.exe it
        // moved out of the installation go with it.
        {"Kestrune-uninstall-36-q1", "Kestrune-uninstall-36.exe;Kestrune-uninstall-36.result;"
                                     "Kestrune-uninstall-36.result.tmp;uninstall.exe", 700, true},
        {"Kestrune-uninstall-37-q1", "Kestrune-uninstall-37.exe;uninstall.exe", 30, false},  // young
    };
    for (const auto& f : folders) {
        win::create_dirs(temp + "\\" + f.name);
        for (const std::string& file : split_list(f.content)) {
            write_text(temp + "\\" + f.name + "\\" + file, "x");
            set_age(temp + "\\" + f.name + "\\" + file, f.age);
        }
        set_age(temp + "\\" + f.name, f.age);
    }

    EXPECT_EQ(cleanup_stale_temp_copies(600.0, temp + "\\KESTRUNE-UNINSTALL-19.EXE"), 7);
    for (const auto& e : entries) EXPECT_EQ(win::exists(temp + "\\" + e.name), !e.deleted) << e.name;
    EXPECT_TRUE(win::is_dir(temp + "\\Kestrune-uninstall-20.exe"));
    for (const auto& f : folders) EXPECT_EQ(win::exists(temp + "\\" + f.name), !f.folder_gone) << f.name;
    EXPECT_TRUE(win::exists(temp + "\\Kestrune-uninstall-32-zz99zz99zz\\notes.txt"));
    EXPECT_FALSE(win::exists(temp + "\\Kestrune-uninstall-32-zz99zz99zz\\Kestrune-uninstall-32.exe"));
    EXPECT_TRUE(win::exists(temp + "\\Kestrune-uninstall-x-abcdefghij\\Kestrune-uninstall-x.exe"));

    // A file in use is passed over, and the others still go.
    write_text(temp + "\\Kestrune-uninstall-21.exe", "x");
    set_age(temp + "\\Kestrune-uninstall-21.exe", 700);
    write_text(temp + "\\Kestrune-uninstall-22.exe", "x");
    set_age(temp + "\\Kestrune-uninstall-22.exe", 700);
    {
        auto held = testing::hold_file(temp + "\\Kestrune-uninstall-21.exe");
        EXPECT_EQ(cleanup_stale_temp_copies(600.0, std::nullopt), 2);  // 19 (no running program now) and 22
    }
    EXPECT_TRUE(win::exists(temp + "\\Kestrune-uninstall-21.exe"));
    EXPECT_FALSE(win::exists(temp + "\\Kestrune-uninstall-22.exe"));
}

// The copy is the file just written, in a folder just made, and nobody can
// change or delete it while it is held; dropped, it leaves nothing behind.
TEST_F(HandoffTest, TemporaryCopyIsOursAndHeld) {
    write_text(temp + "\\Kestrune-uninstall-77.exe", "planted");  // the former name
    const std::string bytes = "MZ copy";
    std::unique_ptr<TempCopy> copy = make_temp_copy(bytes, 77);
    EXPECT_TRUE(is_temp_copy_folder_name(base_name(copy->dir))) << copy->dir;
    EXPECT_EQ(parent_path(copy->dir), temp);
    EXPECT_EQ(copy->exe, copy->dir + "\\Kestrune-uninstall-77.exe");
    EXPECT_EQ(read_text(copy->exe), bytes);
    EXPECT_EQ(read_text(temp + "\\Kestrune-uninstall-77.exe"), "planted");

    const struct {
        const char* label;
        DWORD access, share;
        bool opens;
    } opens[] = {
        {"read, as a process start does", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, true},
        {"write", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
        {"delete", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
    };
    for (const auto& o : opens) {
        win::unique_file h(CreateFileW(win::long_path(copy->exe).c_str(), o.access, o.share, nullptr, OPEN_EXISTING,
                                       0, nullptr));
        EXPECT_EQ(static_cast<bool>(h), o.opens) << o.label;
    }
    EXPECT_FALSE(DeleteFileW(win::long_path(copy->exe).c_str()));

    const std::string dir = copy->dir;
    copy.reset();
    EXPECT_FALSE(win::exists(dir));
}

TEST_F(HandoffTest, CleanupWithoutTemporaryFolderDeletesNothing) {
    env_scope->set("TEMP", path("missing"));
    env_scope->set("TMP", path("missing"));
    EXPECT_EQ(cleanup_stale_temp_copies(), 0);
}

TEST_F(HandoffTest, NoHandoffWhenNotNeeded) {
    const std::string dir = make_install_like("Kestrune");
    const std::string exe = dir + "\\uninstall.exe";
    Options o;
    EXPECT_FALSE(relaunch_from_temp(o, dir, std::nullopt));            // not a packaged run
    EXPECT_FALSE(relaunch_from_temp(o, path("Other"), exe));           // runs from outside the folder
    EXPECT_FALSE(relaunch_from_temp(o, path("Kestrune2"), exe));       // a sibling is not inside
    o.from_temp = true;
    EXPECT_FALSE(relaunch_from_temp(o, dir, exe));                     // the copy never hands over again
    EXPECT_EQ(handoff_entries(), std::vector<std::string>{});           // nothing was copied
}

TEST_F(HandoffTest, QuietHandoffStartsTheCopyAsMeantAndReportsItsCode) {
    // A folder with blanks, non-ASCII letters and a trailing backslash.
    const std::string dir = make_install_like("My Apps\\Kestrune Şğ");
    const std::string exe = dir + "\\uninstall.exe";
    const std::string report = path("report.txt");
    env_scope->set("KES_CHILD_REPORT", report);
    env_scope->set("KES_CHILD_RESULT", "4");
    env_scope->set("KES_CHILD_STAY_MS", "20000");
    set_language("de");
    const auto [former_copy, former_result] = temp_copy_paths();
    // Something planted at the names the copy and its result file once had in
    // the temporary folder is neither run, read, changed nor in the way.
    win::create_dirs(former_result);
    write_text(former_copy, "planted");
    write_text(former_result + ".tmp", "planted");
    Options o;
    o.quiet = true;
    o.no_tasks = true;
    o.delete_user_data = true;

    std::optional<HandOff> handoff = relaunch_from_temp(o, dir + "\\", exe);
    ASSERT_TRUE(handoff);
    const ChildProcess* child = &handoff->process;
    const std::string result_file = handoff->result_file;
    EXPECT_NE(child->pid(), 0u);
    const auto t0 = Clock::now();
    EXPECT_EQ(wait_for_result(*child, result_file), 4);
    EXPECT_LT(seconds_since(t0), 15.0) << "the code counts as soon as it is there, while the copy still runs";
    EXPECT_FALSE(win::exists(result_file));
    EXPECT_EQ(WaitForSingleObject(child->handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(child->handle(), 0);

    std::ostringstream expected;
    expected << "cwd=" << temp << "\n"
             << "arg=--uninstall\narg=--from-temp\narg=--dir=" << dir << "\\\n"
             << "arg=--wait-pid=" << GetCurrentProcessId() << "\n"
             << "arg=--lang=de\narg=--result-file=" << result_file << "\n"
             << "arg=--quiet\narg=--no-tasks\narg=--delete-user-data\n";
    std::string got = read_text(report);
    // The working folder may come back with a trailing backslash.
    if (got.rfind("cwd=" + temp + "\\\n", 0) == 0) got.erase(4 + temp.size(), 1);
    EXPECT_EQ(got, expected.str());
    EXPECT_EQ(read_text(former_copy), "planted");
    EXPECT_EQ(read_text(former_result + ".tmp"), "planted");
    EXPECT_TRUE(win::is_dir(former_result));
    // The copy runs from a new folder of its own, under the copy's file name,
    // and answers in that folder.
    std::string copy;
    for (const std::string& name : handoff_entries())
        if (is_temp_copy_folder_name(name)) copy = temp + "\\" + name + "\\" + base_name(former_copy);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(result_file, parent_path(copy) + "\\" + base_name(former_result));
    // The copy is a new file: its age counts from the hand-off.
    WIN32_FILE_ATTRIBUTE_DATA d;
    ASSERT_TRUE(GetFileAttributesExW(win::long_path(copy).c_str(), GetFileExInfoStandard, &d));
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](FILETIME f) { return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    EXPECT_LT((ticks(now) - ticks(d.ftLastWriteTime)) / 1e7, 60.0);
    EXPECT_NE(log_text().find("kaldırma %TEMP% kopyasına devredildi: " + copy + " (pid " +
                              std::to_string(child->pid()) + ")"),
              std::string::npos)
        << log_text();
}

TEST_F(HandoffTest, WindowedHandoffPassesNoResultFile) {
    const std::string dir = make_install_like("Kestrune");
    const std::string report = path("report.txt");
    env_scope->set("KES_CHILD_REPORT", report);
    set_language("en");
    Options o;
    std::optional<HandOff> handoff = relaunch_from_temp(o, dir, dir + "\\uninstall.exe");
    ASSERT_TRUE(handoff);
    ASSERT_EQ(WaitForSingleObject(handoff->process.handle(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    const std::string got = read_text(report);
    EXPECT_NE(got.find("arg=--dir=" + dir + "\narg=--wait-pid=" + std::to_string(GetCurrentProcessId()) +
                       "\narg=--lang=en\n"),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find("--result-file"), std::string::npos) << got;
    EXPECT_EQ(got.find("--quiet"), std::string::npos) << got;
}

// Without a copy the uninstall could not delete its own file: the run stops
// before anything has changed, with a clear message, in both modes.
TEST_F(HandoffTest, CopyThatCannotBeSetUpStopsTheRun) {
    const std::string dir = make_install_like("Kestrune");
    write_text(path("Broken\\uninstall.exe"), "not a program");
    const struct {
        std::string install_dir, self, line;
    } cases[] = {
        // The running program cannot be read (here: it is not there).
        {dir, dir + "\\gone.exe", "%TEMP% kopyası alınamadı: "},
        {path("Broken"), path("Broken\\uninstall.exe"), "%TEMP% kopyası başlatılamadı: "},
    };
    for (bool quiet : {true, false}) {
        for (const auto& c : cases) {
            Options o;
            o.quiet = quiet;
            int code = -1;
            try {
                relaunch_from_temp(o, c.install_dir, c.self);
            } catch (const SetupError& e) {
                code = e.code;
                EXPECT_STREQ(e.what(), "Kaldırıcı geçici klasöre kopyalanıp başlatılamadı; hiçbir şey değiştirilmedi.");
            }
            EXPECT_EQ(code, EXIT_ERROR) << c.self;
            EXPECT_NE(log_text().find(c.line), std::string::npos) << log_text();
            EXPECT_EQ(handoff_entries(), std::vector<std::string>{}) << "the copy and its folder are gone";
        }
    }
    EXPECT_TRUE(win::is_file(dir + "\\uninstall.exe"));
}

// The quiet copy takes uninstall.exe out of the installation into its own
// folder, also while something holds it for a moment, and never anywhere else.
TEST_F(HandoffTest, MoveUninstallerAside) {
    const std::string copy_dir = temp + "\\Kestrune-uninstall-5-abc";
    const std::string self = copy_dir + "\\Kestrune-uninstall-5.exe";
    write_text(self, "MZ copy");
    const std::string dir = path("Kestrune");
    write_text(dir + "\\uninstall.exe", "MZ uninstaller");
    {
        auto held = testing::hold_file(dir + "\\uninstall.exe");
        std::thread release([&held] {
            Sleep(700);
            held.reset();
        });
        const UninstallerAside aside = move_uninstaller_aside(dir, self);
        EXPECT_TRUE(aside.left);
        EXPECT_EQ(aside.parked, copy_dir + "\\uninstall.exe");
        release.join();
    }
    EXPECT_FALSE(win::exists(dir + "\\uninstall.exe"));
    EXPECT_EQ(read_text(copy_dir + "\\uninstall.exe"), "MZ uninstaller");
    const UninstallerAside again = move_uninstaller_aside(dir, self);
    EXPECT_TRUE(again.left) << "nothing to move";
    EXPECT_EQ(again.parked, "");

    // A program that is not a copy in its own folder moves nothing.
    write_text(dir + "\\uninstall.exe", "MZ uninstaller");
    EXPECT_FALSE(move_uninstaller_aside(dir, path("Other\\Kestrune-uninstall-5.exe")).left);
    EXPECT_FALSE(move_uninstaller_aside(dir, std::nullopt).left);
    EXPECT_TRUE(win::is_file(dir + "\\uninstall.exe"));
}

// The copy stopped hard after moving uninstall.exe aside, before the final
// stage, while it held the folder's lock: the lock went with it, the marker
// keeps the folder recognisable, and the next uninstall finishes the job.
TEST_F(HandoffTest, CopyStoppedBeforeItsFinalStageLeavesAResumableFolder) {
    const std::string dir = make_install_like("Kestrune");
    write_marker(dir, "1.0");
    const std::string copy_dir = temp + "\\Kestrune-uninstall-9-crash";
    const std::string self = copy_dir + "\\Kestrune-uninstall-9.exe";
    write_text(self, "MZ copy");
    const std::string child = join_path(parent_path(win::module_path()), KES_UNINSTALL_CRASH_CHILD);
    std::wstring cmd = widen(join_command_line({child, dir, self}));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    win::unique_handle process(pi.hProcess), thread(pi.hThread);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    ASSERT_EQ(code, 99u) << log_text();

    EXPECT_EQ(win::list_dir(dir), std::vector<std::string>{MARKER_NAME});
    EXPECT_TRUE(win::is_file(copy_dir + "\\uninstall.exe"));
    EXPECT_TRUE(try_lock_folder(dir, 0).held()) << "a stopped copy blocks the next run";
    UninstallRequest again;
    again.no_shortcuts = again.no_tasks = again.no_registry = true;
    const UninstallResult r = uninstall(again, dir);
    EXPECT_TRUE(r.program_removed);
    EXPECT_TRUE(r.removed_dir);
}

TEST_F(HandoffTest, WaitForResultTakesTheCopysExitCodeWhenItDoesNotReport) {
    const std::string result_file = temp_copy_paths(fresh_id()).second;
    ChildProcess& child = start_child({{"KES_CHILD_EXIT", "5"}}, "");
    EXPECT_EQ(wait_for_result(child, result_file), 5);
    EXPECT_FALSE(win::exists(result_file));
    // Success comes only through the result file: a copy ended from outside
    // (which may leave any code, 0 too) did not finish.
    ChildProcess& stopped = start_child({{"KES_CHILD_EXIT", "0"}}, "");
    EXPECT_EQ(wait_for_result(stopped, result_file), EXIT_ERROR);
}

TEST_F(HandoffTest, WaitForResultReadsALateReportOfACopyThatEnded) {
    const std::string result_file = temp_copy_paths(fresh_id()).second;
    ChildProcess& child = start_child({{"KES_CHILD_RESULT", "2"}, {"KES_CHILD_EXIT", "7"}}, result_file);
    EXPECT_EQ(wait_for_result(child, result_file), 2);
    EXPECT_FALSE(win::exists(result_file));
}

TEST_F(HandoffTest, WaitForResultTimesOut) {
    const std::string result_file = temp_copy_paths(fresh_id()).second;
    ChildProcess& child = start_child({{"KES_CHILD_STAY_MS", "30000"}}, "");
    write_text(result_file, "not a code");
    const auto t0 = Clock::now();
    EXPECT_EQ(wait_for_result(child, result_file, 1.0), 1);
    EXPECT_GE(seconds_since(t0), 0.9);
    EXPECT_LT(seconds_since(t0), 10.0);
    EXPECT_FALSE(win::exists(result_file));
    EXPECT_NE(log_text().find("kaldırma kopyası zaman aşımına uğradı"), std::string::npos);
}

TEST_F(HandoffTest, WaitForPid) {
    auto t0 = Clock::now();
    wait_for_pid(0, 5.0);
    wait_for_pid(GetCurrentProcessId(), 5.0);
    wait_for_pids({0, GetCurrentProcessId(), GetCurrentProcessId()}, 5.0);
    EXPECT_LT(seconds_since(t0), 1.0) << "0 and the own id return at once";

    ChildProcess& quick = start_child({{"KES_CHILD_STAY_MS", "1500"}});
    t0 = Clock::now();
    wait_for_pids({quick.pid(), quick.pid()}, 20.0);
    EXPECT_EQ(WaitForSingleObject(quick.handle(), 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "waited for its end";
    EXPECT_LT(seconds_since(t0), 10.0) << "a repeated id is waited for once, and only until it ends";

    ChildProcess& slow = start_child({{"KES_CHILD_STAY_MS", "30000"}});
    t0 = Clock::now();
    wait_for_pid(slow.pid(), 1.0);
    EXPECT_GE(seconds_since(t0), 0.9);
    EXPECT_LT(seconds_since(t0), 10.0) << "a time-out is no error";
}

}  // namespace
}  // namespace kes
