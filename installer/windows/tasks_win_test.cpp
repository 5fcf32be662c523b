// The Task Scheduler adapter, as far as Wine's scheduler goes. Every test
// works in a folder of its own, never in the application's.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include <gtest/gtest.h>

#include "installer/base/utf.h"
#include "installer/base/error_win.h"
#include "installer/base/handle_win.h"
#include "installer/windows/task_scheduler.h"
#include "tests/support/sandbox_win.h"

namespace kes {
namespace {

using testing::Sandbox;

// Wine's ntdll exports wine_get_version and Windows' does not, so the lookup gives null on
// Windows.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The process id keeps test processes running side by side apart, and the counter keeps calls
// within one process apart: in process 4120 a first call with "ours" gives "KesTest-ours-4120-0".
std::string unique_folder(const char* what) {
    static int counter = 0;
    return "KesTest-" + std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
}

// The command goes into the XML unescaped, so it must not contain characters such as & or <.
std::string exec_xml(const std::string& command) {
    return "<Exec><Command>" + command + "</Command></Exec>";
}

// Several exec_xml() results may be joined in `actions` to give one task several programs. The
// task is registered disabled, so no trigger or start request runs its programs during a test. The
// declared UTF-16 matches the wide string that register_task() hands over.
std::string task_xml(const std::string& actions, bool hidden) {
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
           "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
           "<RegistrationInfo><Description>kes test</Description></RegistrationInfo>"
           "<Settings><Enabled>false</Enabled><Hidden>" +
           std::string(hidden ? "true" : "false") +
           "</Hidden></Settings>"
           "<Actions Context=\"Author\">" +
           actions + "</Actions></Task>";
}

// Registers tasks by XML in a folder of the test's own, and removes whatever
// is left of it at the end.
class TestSchedulerFolder {
public:
    // A failure is not thrown but leaves service_ empty; folder() then gives an empty pointer, and
    // create() and register_task() report failure. Tests ask connected() or check create().
    explicit TestSchedulerFolder(std::string name) : name_(std::move(name)) {
        VARIANT none;
        VariantInit(&none);
        if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskService),
                                    service_.put_void())) ||
            FAILED(service_->Connect(none, none, none, none)))
            service_.reset();
    }
    // Tasks go before the folder, which cannot be deleted while it holds any. Results are ignored,
    // because a passing test has often deleted both already.
    ~TestSchedulerFolder() {
        if (auto f = folder()) {
            for (const auto& task : registered_) {
                win::unique_bstr n(widen(task).c_str());
                f->DeleteTask(n.get(), 0);
            }
        }
        if (auto root = folder("\\")) {
            win::unique_bstr n(widen(name_).c_str());
            root->DeleteFolder(n.get(), 0);
        }
    }
    bool connected() const { return static_cast<bool>(service_); }
    const std::string& name() const { return name_; }

    bool create() {
        auto root = folder("\\");
        if (!root) return false;
        win::com_ptr<ITaskFolder> created;
        win::unique_bstr n(widen("\\" + name_).c_str());
        VARIANT none;
        VariantInit(&none);
        return SUCCEEDED(root->CreateFolder(n.get(), none, created.put()));
    }

    // Only successful registrations are remembered for the destructor. Registering the same name
    // again replaces the task and records the name twice, which merely makes the second deletion
    // fail unnoticed. The interactive token logon needs no stored password, so user and password
    // stay empty.
    HRESULT register_task(const std::string& task, const std::string& xml) {
        auto f = folder();
        if (!f) return E_FAIL;
        win::unique_bstr n(widen(task).c_str());
        win::unique_bstr text(widen(xml).c_str());
        VARIANT none;
        VariantInit(&none);
        win::com_ptr<IRegisteredTask> out;
        HRESULT hr = f->RegisterTask(n.get(), text.get(), TASK_CREATE_OR_UPDATE, none, none,
                                     TASK_LOGON_INTERACTIVE_TOKEN, none, out.put());
        if (SUCCEEDED(hr)) registered_.push_back(task);
        return hr;
    }

    // An empty path means the test's own folder, and "\" the root. The result is empty when the
    // folder cannot be opened, which is how the tests check that it has gone.
    win::com_ptr<ITaskFolder> folder(const std::string& path = {}) {
        win::com_ptr<ITaskFolder> out;
        if (!service_) return out;
        win::unique_bstr p(widen(path.empty() ? "\\" + name_ : path).c_str());
        if (FAILED(service_->GetFolder(p.get(), out.put()))) out.reset();
        return out;
    }

private:
    std::string name_;
    win::com_ptr<ITaskService> service_;
    std::vector<std::string> registered_;
};

class TasksWin : public ::testing::Test {
protected:
    Sandbox box;
    // As a fixture member it is set up before the test body and torn down after it, so the stores
    // and folders local to a test release their interfaces while COM is still initialised.
    win::com_scope com;
    std::string dir = box.make_dir("Programs\\Kestrune");
};

// A folder that was never created is an ordinary case: the reading methods answer nullopt instead
// of throwing, and the removal finds nothing to do without logging a failure.
TEST_F(TasksWin, MissingFolderGivesNothingAndNoLogLine) {
    const std::string name = unique_folder("missing");
    TaskSchedulerStore store(name);
    EXPECT_EQ(store.list_tasks(), std::nullopt);
    EXPECT_EQ(store.get_task("any"), std::nullopt);
    EXPECT_TRUE(remove_scheduled_tasks(dir, name).empty());
    EXPECT_TRUE(box.log_messages().empty());
}

// Wine's scheduler reads no actions from a task's definition and cannot count
// the tasks of a folder, so there the whole run must end in one log line
// without deleting anything; on Windows the task and then the folder go.
TEST_F(TasksWin, HiddenTaskOfThisInstallation) {
    TestSchedulerFolder sched(unique_folder("ours"));
    ASSERT_TRUE(sched.connected());
    ASSERT_TRUE(sched.create());
    // The quotes are part of the command, so the removal has to recognise a quoted path. Only the
    // second of the two actions lies in the installation folder, which shows that one matching
    // action is enough.
    const std::string quoted = "\"" + dir + "\\Kestrune.exe\"";
    ASSERT_HRESULT_SUCCEEDED(sched.register_task(
        "Tarama 1", task_xml(exec_xml("C:\\Windows\\notepad.exe") + exec_xml(quoted), /*hidden=*/true)));

    TaskSchedulerStore store(sched.name());
    const auto task = store.get_task("Tarama 1");
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->name, "Tarama 1");

    const auto removed = remove_scheduled_tasks(dir, sched.name());
    if (under_wine()) {
        EXPECT_EQ(task->exec_paths, std::nullopt);
        EXPECT_TRUE(removed.empty());
        // The task must still be there, as the run failed before deleting anything.
        EXPECT_TRUE(store.get_task("Tarama 1").has_value());
        const auto log = box.log_messages();
        ASSERT_EQ(log.size(), 1u);
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means that the line begins with this prefix.
        EXPECT_EQ(log[0].rfind("zamanlanmış görevler atlandı: ", 0), 0u) << log[0];
    } else {
        // The paths come back in the order of the actions, with the quotes intact.
        EXPECT_EQ(task->exec_paths, (std::vector<std::string>{"C:\\Windows\\notepad.exe", quoted}));
        EXPECT_EQ(removed, std::vector<std::string>{"Tarama 1"});
        EXPECT_FALSE(sched.folder());
        EXPECT_TRUE(box.log_messages().empty());
    }
}

// On Windows an empty folder is removed although no task name is reported. Under Wine the failed
// count ends the run, so the folder stays and one line is logged.
TEST_F(TasksWin, EmptyFolder) {
    TestSchedulerFolder sched(unique_folder("empty"));
    ASSERT_TRUE(sched.create());
    EXPECT_TRUE(remove_scheduled_tasks(dir, sched.name()).empty());
    if (under_wine()) {
        EXPECT_TRUE(sched.folder());
        EXPECT_EQ(box.log_messages().size(), 1u);
    } else {
        EXPECT_FALSE(sched.folder());
        EXPECT_TRUE(box.log_messages().empty());
    }
}

// Needs no branch for Wine, because tasks are reached by name only and list_tasks() is called once
// the folder is gone, where it returns before counting.
TEST_F(TasksWin, DeletesTaskAndFolderByName) {
    TestSchedulerFolder sched(unique_folder("delete"));
    ASSERT_TRUE(sched.create());
    ASSERT_HRESULT_SUCCEEDED(sched.register_task("Tarama 2", task_xml(exec_xml(dir + "\\Kestrune.exe"), false)));
    TaskSchedulerStore store(sched.name());
    store.delete_task("Tarama 2");
    EXPECT_EQ(store.get_task("Tarama 2"), std::nullopt);
    // The folder still exists here, so the exception comes from deleting the task and not from
    // opening the folder.
    EXPECT_THROW(store.delete_task("Tarama 2"), win::OsError);
    store.delete_folder();
    EXPECT_FALSE(sched.folder());
    EXPECT_EQ(store.list_tasks(), std::nullopt);
    EXPECT_THROW(store.delete_folder(), win::OsError);
}

}  // namespace
}  // namespace kes
