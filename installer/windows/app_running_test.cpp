/*
 * Tests app_running on two levels. A table drives the decision through a fake probe on every
 * platform; on Windows the real probes then run against a mutex and against helper processes
 * started from copies in a temporary folder. Other builds check instead that nothing is reported
 * as running.
 */
#include "installer/windows/app_running.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>

#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "installer/foundation/locations.h"
#endif

namespace kes {
namespace {

// Gives preset answers and counts the calls, so a test can check which probes were asked as well
// as the result. The list starts as nullopt, meaning that no list could be taken.
struct FakeProbe : RunningProbe {
    bool mutex = false;
    bool exists = true;
    ProcessList list;
    int mutex_calls = 0;
    int list_calls = 0;

    bool mutex_exists() override {
        ++mutex_calls;
        return mutex;
    }
    bool dir_exists(const std::string&) override { return exists; }
    ProcessList processes_under(const std::string&) override {
        ++list_calls;
        return list;
    }
};

TEST(AppRunningDecision, Table) {
    // The decision only looks at whether the list is empty; pid and image serve the log line.
    const std::vector<FoundProcess> one{{4242, "C:\\Apps\\Kestrune\\_internal\\helper.exe"}};
    struct Case {
        const char* what;
        bool exists;
        ProcessList list;
        bool mutex;
        bool running;
    };
    const Case cases[] = {
        // A folder that does not exist is never searched, whatever the mutex says.
        {"no folder, mutex held elsewhere", false, one, true, false},
        {"no folder, no mutex", false, one, false, false},
        {"no list, mutex", true, std::nullopt, true, true},
        {"no list, no mutex", true, std::nullopt, false, false},
        {"processes, no mutex", true, one, false, true},
        {"processes, mutex", true, one, true, true},
        {"empty list, mutex held by a copy elsewhere", true, std::vector<FoundProcess>{}, true, false},
        {"empty list, no mutex", true, std::vector<FoundProcess>{}, false, false},
    };
    for (const auto& c : cases) {
        // A new probe for each case starts the call counters at zero again.
        FakeProbe probe;
        probe.exists = c.exists;
        probe.list = c.list;
        probe.mutex = c.mutex;
        EXPECT_EQ(app_running("C:\\Apps\\Kestrune", probe), c.running) << c.what;
        EXPECT_EQ(probe.mutex_calls, 1) << c.what;  // always probed
        EXPECT_EQ(probe.list_calls, c.exists ? 1 : 0) << c.what;
    }
}

#ifndef _WIN32

TEST(AppRunningNative, NothingEverRuns) {
    EXPECT_FALSE(mutex_exists());
    // False here means nullopt, no list at all, which differs from an empty list.
    EXPECT_FALSE(processes_under("/"));
    EXPECT_FALSE(app_running("/"));
}

#else

// A copy of the helper started from `exe`; ended when the test is done.
class Child {
public:
    Child(const std::string& exe, const std::string& mutex_name) {
        // The path is quoted because it may contain spaces. The command line is kept in a local
        // string since CreateProcessW needs a buffer it may write to.
        std::wstring cmd = L"\"" + widen(exe) + L"\" " + widen(mutex_name);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ok_ = ::CreateProcessW(widen(exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &si, &pi) != 0;
        // Read before any other system call can replace the error code.
        if (!ok_) error_ = ::GetLastError();
        if (ok_) {
            process_.reset(pi.hProcess);
            ::CloseHandle(pi.hThread);
            pid_ = pi.dwProcessId;
        }
    }
    // Termination is asynchronous, so this waits up to 10 seconds for the process to be gone;
    // Windows does not let a running image be deleted. After a failed start process_ is empty and
    // there is nothing to end.
    ~Child() {
        if (process_) {
            ::TerminateProcess(process_.get(), 0);
            ::WaitForSingleObject(process_.get(), 10000);
        }
    }
    bool ok() const { return ok_; }
    DWORD error() const { return error_; }
    std::uint32_t pid() const { return pid_; }

private:
    bool ok_ = false;
    DWORD error_ = 0;
    std::uint32_t pid_ = 0;
    win::unique_handle process_;
};

std::string helper_exe() { return join_path(parent_path(win::module_path()), "app_running_helper.exe"); }

// The process id keeps test runs that overlap from seeing each other's mutexes.
std::string unique_mutex(const char* what) {
    return "Local\\kes-app-running-test-" + std::to_string(::GetCurrentProcessId()) + "-" + what;
}

// Polls 200 times at 50 ms, so it gives up after about 10 seconds.
bool wait_for_mutex(const std::string& name) {
    for (int i = 0; i < 200; ++i) {
        if (mutex_exists(name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Returns the target path so that the call can be passed straight to Child.
std::string copy_helper(const std::string& to) {
    win::create_dirs(parent_path(to));
    win::write_file(to, win::read_file(helper_exe()));
    return to;
}

TEST(AppRunningWindows, MutexProbe) {
    std::string name = unique_mutex("probe");
    EXPECT_FALSE(mutex_exists(name));
    win::unique_handle m(::CreateMutexW(nullptr, FALSE, widen(name).c_str()));
    ASSERT_TRUE(m);
    EXPECT_TRUE(mutex_exists(name));
    // Closes the only handle, and a named mutex disappears with its last handle.
    m.reset();
    EXPECT_FALSE(mutex_exists(name));
}

TEST(AppRunningWindows, ProcessesUnderTheFolderOnly) {
    testing::TempDir t;
    testing::ScopedEnv env;
    // Both variables are redirected before the first app_running call, so the log read further
    // down is the one in this test's folder. As t is declared before the children, it is destroyed
    // after they have ended.
    env.set("TEMP", t.root());
    env.set("TMP", t.root());
    std::string dir = t.make_dir("Apps\\Kestrune");

    // An existing folder that nothing runs from: an empty list, not "unavailable".
    ProcessList none = processes_under(dir);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(app_running(dir));

    // (Not "aux.exe": AUX is a device name.)
    Child aux(copy_helper(join_path(dir, "_internal\\helper.exe")), unique_mutex("aux"));
    // This folder and the next begin with the same text as dir but are different folders, so a
    // bare prefix comparison would wrongly count them.
    Child sibling(copy_helper(join_path(t.root(), "Apps\\Kestrune.~kesetup-new\\Kestrune.exe")), unique_mutex("sib"));
    Child prefix(copy_helper(join_path(t.root(), "Apps\\Kestrune2\\Kestrune.exe")), unique_mutex("prefix"));
    // Lies inside dir, yet the list below is expected to leave it out.
    Child uninstaller(copy_helper(join_path(dir, "uninstall.exe")), unique_mutex("uninst"));
    for (const Child* c : {&aux, &sibling, &prefix, &uninstaller}) ASSERT_TRUE(c->ok()) << "CreateProcessW: " << c->error();
    // All four helpers have to be up before the list is taken; otherwise one could be absent
    // because it started late, not because it was filtered out.
    for (const char* what : {"aux", "sib", "prefix", "uninst"}) ASSERT_TRUE(wait_for_mutex(unique_mutex(what))) << what;

    // Folded case and a trailing backslash check that another spelling of the same folder finds
    // the same processes.
    ProcessList found = processes_under(fold_case(dir) + "\\");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().pid, aux.pid());
    EXPECT_TRUE(same_text_ci(found->front().image, join_path(dir, "_internal\\helper.exe"))) << found->front().image;

    EXPECT_TRUE(app_running(dir));
    std::string log_text = win::read_file(log_path());
    EXPECT_NE(log_text.find("çalışan süreç(ler): ['" + std::to_string(aux.pid()) + " "), std::string::npos) << log_text;
    // The text stops before the mutex value, which depends on the application's own mutex and not
    // on the names given to the helpers.
    EXPECT_NE(log_text.find("helper.exe'] · mutex="), std::string::npos) << log_text;

    // A folder that does not exist is never searched.
    EXPECT_FALSE(app_running(join_path(t.root(), "Apps\\Missing")));
}

#endif

}  // namespace
}  // namespace kes
